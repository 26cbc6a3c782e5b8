// Vrel's five parameters and its program name, as a VST 2 host sees them.
// The mappings and the display texts are the engine's (parameters.cpp,
// display_text.h), shared with every format.
#include <cstring>

#include "engine/display_text.h"
#include "vst2/vrel_effect.h"

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void VrelEffect::setParameter(VstInt32 index, float value) noexcept {
    engine_.setParameter(index, value);
}

float VrelEffect::getParameter(VstInt32 index) noexcept { return engine_.getParameter(index); }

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
