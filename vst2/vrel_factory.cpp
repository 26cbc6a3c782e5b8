/*
 * Nothrow new makes a failed VrelEffect allocation return null rather than throw.
 */
#include <new>

#include "vst2/entry.h"
#include "vst2/vrel_effect.h"

EffectBase* createEffect(audioMasterCallback host) noexcept {
    return new (std::nothrow) VrelEffect(host);
}
