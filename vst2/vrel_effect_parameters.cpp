// Vrel's five parameters and its program name, as a VST 2 host sees them.
// The mappings themselves live in parameters.cpp, shared with every format.
#include <cstring>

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
    if (text && vrel::isParam(index)) std::strcpy(text, vrel::kParams[index].name);
}

void VrelEffect::getParamLabel(VstInt32 index, char* label) noexcept {
    if (label && vrel::isParam(index)) std::strcpy(label, vrel::kParams[index].label);
}

void VrelEffect::getParamDisplay(VstInt32 index, char* text) noexcept {
    if (!text || !vrel::isParam(index)) return;
    const float k = engine_.coefficient(index);
    if (vrel::kParams[index].display == vrel::Display::Decibels)
        dbToText(k, text);
    else
        floatToText(k, text);
}

// ---------------------------------------------------------------------------
// Program name
// ---------------------------------------------------------------------------

void VrelEffect::setProgramName(char* name) noexcept {
    if (!name) return;
    // A longer name keeps its first 31 characters.
    std::size_t length = 0;
    while (length < kProgramNameSize - 1 && name[length] != '\0') ++length;
    std::memcpy(programName, name, length);
    programName[length] = '\0';
}

void VrelEffect::getProgramName(char* name) noexcept {
    if (name) std::memcpy(name, programName, std::strlen(programName) + 1);
}
