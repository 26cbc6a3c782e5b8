/*
 * Hands the host a new effect, or null if allocation fails.
 */
#include <new>

#include "effect/vrel_effect.h"
#include "host/entry.h"

EffectBase* createEffect(audioMasterCallback host) noexcept {
    return new (std::nothrow) VrelEffect(host);
}
