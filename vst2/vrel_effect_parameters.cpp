// Vrel's five parameters and its program name, as a VST 2 host sees them.
// The mappings and the display texts are the engine's (parameters.cpp,
// display_text.h), shared with every format.
#include <cstring>

#include "engine/display_text.h"
#include "engine/fp_state.h"
#include "vst2/vrel_effect.h"

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

// The mappings run in Vrel's floating-point state too, whatever the calling
// thread's (engine/fp_state.h): a coefficient is the same bits from any host.
void VrelEffect::setParameter(VstInt32 index, float value) noexcept {
    const vrel::ScopedFpState fpState;
    engine_.setParameter(index, value);
}

float VrelEffect::getParameter(VstInt32 index) noexcept {
    const vrel::ScopedFpState fpState;
    return engine_.getParameter(index);
}

// ---------------------------------------------------------------------------
// Texts. An index outside 0 to 4, or a null buffer, leaves the buffer alone.
// ---------------------------------------------------------------------------

void VrelEffect::getParamName(VstInt32 index, char* text) noexcept {
    vrel::parameterName(index, text);
}

void VrelEffect::getParamLabel(VstInt32 index, char* label) noexcept {
    vrel::parameterLabel(index, label);
}

// The engine's choice of text per parameter, written through this effect's
// own floatToText and dbToText, so that a change to either shows here too.
void VrelEffect::getParamDisplay(VstInt32 index, char* text) noexcept {
    const vrel::ScopedFpState fpState;
    vrel::coefficientText(
        index, engine_.coefficient(index), text,
        [this](float value, char* t) { floatToText(value, t); },
        [this](float gain, char* t) { dbToText(gain, t); });
}

// ---------------------------------------------------------------------------
// Program name
// ---------------------------------------------------------------------------

void VrelEffect::setProgramName(char* name) noexcept {
    // A longer name keeps its first 31 characters.
    if (name) programName.set(name);
}

void VrelEffect::getProgramName(char* name) noexcept {
    if (name) programName.get(name);
}
