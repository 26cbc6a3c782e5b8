// Loads the LV2 library and the VST 2 plug-in side by side and renders the
// same signal through both, block by block, with the same parameter values:
// every output bit must agree. Together with render_check's fixed checksums of
// the VST 2 plug-in, this shows the LV2 library gives the fixed sound on the
// system it runs on. Written for older compilers too (C++17, GCC 10).
//
//   lv2_same_bits LV2_LIBRARY LV2_BUNDLE_DIR VST_PLUGIN
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vst2/aeffect.h"

namespace {

// The minimal host callback: it reports version 2400 for audioMasterVersion and answers 0 to every
// other request.
VstIntPtr VREL_CALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Reinterprets the float's bytes through memcpy, because std::bit_cast is C++20 and this file
// targets C++17.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Noise from integers only, fading in steps, with stretches of silence.
std::vector<float> signal(std::size_t n, std::uint32_t state) {
    // Each value is a power-of-two fraction of a 24-bit integer, so it is exact in float. Both
    // plug-ins therefore see identical input regardless of the compiler's floating-point handling.
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state read as signed, divided by 2^23, give a value in [-1, 1).
        const auto noise = static_cast<float>(static_cast<std::int32_t>(state) >> 8) / 8388608.0f;
        // The exponent i % 4096 / 512 runs 0 to 7, so the overall gain noise / decay / 128 equals
        // noise / 2^k. The level halves every 512 samples, from full scale down to 1/128, and the
        // cycle repeats every 4096 samples.
        const float decay = static_cast<float>(1u << (i % 4096 / 512)) / 128.0f;
        // The last 5000 samples of every 20000 are zero.
        s[i] = (i % 20000 < 15000) ? noise / decay / 128.0f : 0.0f;
    }
    return s;
}

void* open(const char* path) {
    // RTLD_NOW makes unresolved symbols fail here rather than later. RTLD_LOCAL keeps each
    // library's symbols out of global scope, so the two plug-ins' symbols are not used to resolve
    // each other.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) std::fprintf(stderr, "lv2_same_bits: %s\n", dlerror());
    return library;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: lv2_same_bits LV2_LIBRARY LV2_BUNDLE_DIR VST_PLUGIN\n");
        return 2;
    }
    void* lv2Library = open(argv[1]);
    void* vstLibrary = open(argv[3]);
    if (!lv2Library || !vstLibrary) return 2;
    auto lv2Entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(lv2Library, "lv2_descriptor"));
    auto vstEntry = reinterpret_cast<VstPluginMainProc>(dlsym(vstLibrary, "main"));
    // Only descriptor index 0 is tested.
    const LV2_Descriptor* d = lv2Entry ? lv2Entry(0) : nullptr;
    if (!d || !vstEntry) {
        std::fprintf(stderr, "lv2_same_bits: an entry point is missing\n");
        return 2;
    }

    // Two seconds at 44.1 kHz, 88200 frames. Both plug-ins must also be created at this rate.
    const std::size_t length = 2 * 44100;
    const std::vector<float> left = signal(length, 1), right = signal(length, 2);
    // A negative value leaves the parameter as constructed.
    const float sets[][5] = {
        {-1, -1, -1, -1, -1},
        {0.8f, 0.3f, 1.0f, 0.6f, 0.9f},
        {0.1f, 0.99f, 0.05f, 0.2f, 0.5f},
        {1.0f, 0.0f, 0.5f, 1.0f, 1.0f},
    };
    // Block sizes cycle in this order, so block boundaries move relative to the signal's steps,
    // including sizes of 1 and larger than 4096.
    const int blocks[] = {1, 17, 64, 333, 512, 4097};
    long compared = 0;
    for (const auto& params : sets) {
        for (int shared = 0; shared < 2; ++shared) {  // stereo input; one buffer on both inputs
            // Each run gets fresh instances of both plug-ins, so state left by one set cannot
            // affect the next.
            AEffect* e = vstEntry(&host);
            const LV2_Feature* const features[] = {nullptr};
            LV2_Handle h = d->instantiate(d, 44100.0, argv[2], features);
            if (!e || !h) {
                std::fprintf(stderr, "lv2_same_bits: no instance\n");
                return 2;
            }
            // LV2 reads control values through the connected pointers, so controls must stay alive
            // until cleanup. Ports of skipped parameters are never connected.
            float controls[5];
            for (std::uint32_t i = 0; i < 5; ++i) {
                controls[i] = params[i];
                if (params[i] >= 0.0f) {
                    e->setParameter(e, static_cast<VstInt32>(i), params[i]);
                    d->connect_port(h, i, &controls[i]);
                }
            }
            if (d->activate) d->activate(h);
            std::vector<float> inL = left, inR = shared ? left : right;
            std::vector<float> vstL(length), vstR(length), lv2L(length), lv2R(length);
            std::size_t pos = 0;
            // In every block the VST 2 plug-in runs first, then the LV2 one on the same input
            // pointers. Ports 5–8 are reconnected at offset pos before each run.
            for (int b = 0; pos < length; ++b) {
                std::size_t n = static_cast<std::size_t>(blocks[b % 6]);
                if (n > length - pos) n = length - pos;
                float* ins[2] = {inL.data() + pos, (shared ? inL : inR).data() + pos};
                float* outs[2] = {vstL.data() + pos, vstR.data() + pos};
                e->processReplacing(e, ins, outs, static_cast<VstInt32>(n));
                d->connect_port(h, 5, ins[0]);
                d->connect_port(h, 6, ins[1]);
                d->connect_port(h, 7, lv2L.data() + pos);
                d->connect_port(h, 8, lv2R.data() + pos);
                d->run(h, static_cast<std::uint32_t>(n));
                pos += n;
            }
            if (d->deactivate) d->deactivate(h);
            d->cleanup(h);
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
            // Any differing bit fails the test, including -0 against +0. The set index comes from
            // pointer arithmetic on sets.
            for (std::size_t i = 0; i < length; ++i) {
                if (bits(vstL[i]) != bits(lv2L[i]) || bits(vstR[i]) != bits(lv2R[i])) {
                    std::fprintf(stderr,
                                 "lv2_same_bits: frame %zu differs (set %d, %s input): VST 2 "
                                 "%08x %08x, LV2 %08x %08x\n",
                                 i, static_cast<int>(&params - sets), shared ? "shared" : "stereo",
                                 bits(vstL[i]), bits(vstR[i]), bits(lv2L[i]), bits(lv2R[i]));
                    return 1;
                }
            }
            compared += static_cast<long>(length);
        }
    }
    // With all runs passing this prints 4 sets × 2 input modes × 88200 = 705600 frames.
    std::printf("LV2 and VST 2 outputs the same to the bit: %ld frames\n", compared);
    dlclose(lv2Library);
    dlclose(vstLibrary);
    return 0;
}
