// Parameter cases shared by the unit and the integration tests.
#pragma once

#include <cstdint>

namespace vrel::test {

struct ReadBackCase {
    int index;
    float value;             // normalised value sent with setParameter
    std::uint32_t stored;    // bits of the coefficient stored
    std::uint32_t readBack;  // bits of what getParameter answers
};

// 0 PreCutOff, 1 Env speed, 2 PreGain, 3 PostCutOff, 4 PostGain.
inline constexpr ReadBackCase kReadBackCases[] = {
    {0, 0.25f, 0x3c800000, 0x3e800000},  // 0.015625, back to 0.25 exactly
    {3, 0.25f, 0x3c800000, 0x3e800000},   {2, 0.25f, 0x424c0000, 0x3e800000},  // 51, back to 0.25
    {4, 0.9f, 0x402ccccc, 0x3f666665},   // 2.6999998, back to 0.899999917
    {1, 0.25f, 0x3f7f1d41, 0x3e7fff9c},  // 0.99654013, back to 0.24999851
    {1, 1.0f, 0x3f7ffffe, 0x3f800000},   // 0.99999988, back to 1.0 exactly
    {1, 0.0f, 0x00000000, 0x00000000},    {2, 0.0f, 0x3f800000, 0x00000000},  // drive 1
    {2, 1.0f, 0x43490000, 0x3f800000},                                        // drive 201
    {4, 1.0f, 0x40400000, 0x3f800000},                                        // gain 3
    {0, 1.0f, 0x3f800000, 0x3f800000},     // pre-filter passes its input
    {0, 2.0f, 0x3f800000, 0x3f800000},     // outside 0 to 1: taken as 1
    {1, 1.01f, 0x3f7ffffe, 0x3f800000},    // as 1: a decay below 1
    {1, -1e-30f, 0x00000000, 0x00000000},  // as 0
    {3, -0.0f, 0x80000000, 0x00000000},    // -0 is in range: (-0)³ = -0, read back as +0
};

// getParameter of a fresh effect, indices 0 to 4.
inline constexpr std::uint32_t kInitialReadBack[] = {0x3f7fea26, 0x3f793e0f, 0x3ba3d70a, 0x3f7fea26,
                                                     0x3eaaaaab};

inline constexpr const char* kNames[] = {"PreCutOff", "Env speed", "PreGain", "PostCutOff",
                                         "PostGain"};
inline constexpr const char* kLabels[] = {"Not Hz", "dB/sample", "dB", "Not Hz", "dB"};
inline constexpr const char* kInitialDisplays[] = {"0.999000", "-0.00058", "6.020599", "0.999000",
                                                   "0.000000"};

}  // namespace vrel::test
