/*
 * Refuses to build an effect unless the host answers its version query with a nonzero value.
 */
#include "vst2/entry.h"

#include "vst2/effect_base.h"

AEffect* pluginEntry(audioMasterCallback host) noexcept {
    if (!host) return nullptr;  // nobody to ask, nobody to serve
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    EffectBase* effect = createEffect(host);
    // A null effect from createEffect passes straight through as null.
    return effect ? effect->getAeffect() : nullptr;
}
