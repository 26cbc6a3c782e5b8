// The value-to-text conversions as operations of the effect. The digits are
// the engine's (engine/display_text.h); what stays here is what a VST 2
// effect adds: the sample rate behind hzToText and msToText, and the chaining
// through the virtual floatToText, so that an effect that overrides it
// changes dbToText, hzToText and msToText too.
#include "engine/display_text.h"
#include "vst2/effect_base.h"

static_assert(kDisplayTextSize == vrel::kDisplayTextSize,
              "the engine's display texts fill a VST 2 display buffer");
static_assert(sizeof(VstInt32) == sizeof(std::int32_t));

namespace {

inline constexpr double kMillisecondsPerSecond = 1000.0;

}  // namespace

void EffectBase::floatToText(float value, char* text) noexcept { vrel::numberText(value, text); }

void EffectBase::longToText(VstInt32 value, char* text) noexcept { vrel::integerText(value, text); }

void EffectBase::dbToText(float gain, char* text) noexcept {
    vrel::decibelText(gain, text, [this](float decibels, char* t) { floatToText(decibels, t); });
}

void EffectBase::hzToText(float samples, char* text) noexcept {
    if (!text) return;
    const double rate = getSampleRate();
    if (samples == 0.0f) {
        floatToText(0.0f, text);
    } else {
        floatToText(static_cast<float>(rate / static_cast<double>(samples)), text);
    }
}

void EffectBase::msToText(float samples, char* text) noexcept {
    if (!text) return;
    const double product = static_cast<double>(samples) * kMillisecondsPerSecond;
    floatToText(static_cast<float>(product / static_cast<double>(getSampleRate())), text);
}
