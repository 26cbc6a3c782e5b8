// The keywords of the capability queries, shared by both sides of the
// interface: a host asks an effect with effCanDo, an effect asks the host with
// audioMasterCanDo, each time passing one keyword as a zero-terminated text.
#pragma once

#include <array>

// What a host may offer. (A table of keywords, kept as one.)
// clang-format off
inline constexpr std::array<const char*, 13> kHostCanDoKeywords = {
    "sendVstEvents",       "sendVstMidiEvent",   "sendVstTimeInfo",         "receiveVstEvents",
    "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges", "acceptIOChanges",
    "sizeWindow",          "asyncProcessing",    "offline",                 "supplyIdle",
    "supportShell"};

// What an effect may offer.
inline constexpr std::array<const char*, 23> kPlugCanDoKeywords = {
    "sendVstEvents",       "sendVstMidiEvent",   "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "receiveVstTimeInfo", "offline",         "plugAsChannelInsert",
    "plugAsSend",          "mixDryWet",          "noRealTime",      "multipass",
    "metapass",            "1in1out",            "1in2out",         "2in1out",
    "2in2out",             "2in4out",            "4in2out",         "4in4out",
    "4in8out",             "8in4out",            "8in8out"};
// clang-format on
