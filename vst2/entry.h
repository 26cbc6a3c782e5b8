// The plug-in's entry point and the factory it creates effects with.
#pragma once

#include "vst2/aeffect.h"

class EffectBase;

// Creates the library's effect for a host. Defined by the effect itself;
// returns null when the object cannot be created.
EffectBase* createEffect(audioMasterCallback host) noexcept;

// What the exported `main` does: asks the host for its interface version
// (a null record and all other arguments 0), and unless the host answers 0,
// creates a new, independent effect and returns its record. A null callback,
// a 0 answer or a failed allocation give null.
AEffect* pluginEntry(audioMasterCallback host) noexcept;
