// Many instances opened, used and closed, in turns and interleaved: nothing
// leaks (LeakSanitizer in the sanitizer builds) and the heap does not grow.
#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <iostream>
#include <random>
#include <vector>

#include "tests/integration/plugin_host.h"

namespace vrel::test {
namespace {

constexpr int kInstances = 10000;

VstIntPtr VREL_CALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Opens an effect and uses it: a block of audio, a parameter change, a display.
AEffect* openAndUse(int i) {
    AEffect* e = pluginMain()(&quietHost);
    if (!e) return nullptr;
    float in[64], outL[64], outR[64];
    for (int k = 0; k < 64; ++k) in[k] = static_cast<float>((k * 37 + i) % 64) / 64.0f - 0.5f;
    float* ins[2] = {in, in};
    float* outs[2] = {outL, outR};
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    e->processReplacing(e, ins, outs, 64);
    e->setParameter(e, i % 5, static_cast<float>(i % 100) / 100.0f);
    char text[32] = {};
    e->dispatcher(e, effGetParamDisplay, i % 5, 0, text, 0.0f);
    return e;
}

void close(AEffect* e) { e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f); }

// Bytes the C library's heap has handed out (0 where it does not say).
std::size_t heapInUse() {
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

TEST(Lifecycle, TenThousandInstancesInTurnsAndInterleaved) {
    // Warm up once so one-time allocations (stdio, locale) are not counted.
    close(openAndUse(0));
    const std::size_t before = heapInUse();
    int opened = 0;
    for (int i = 0; i < kInstances; ++i) {
        AEffect* e = openAndUse(i);
        ASSERT_NE(e, nullptr);
        close(e);
        ++opened;
    }
    const std::size_t afterTurns = heapInUse();

    // Interleaved: up to 200 alive at once, closed in random order.
    std::mt19937 rng(42);
    std::vector<AEffect*> alive;
    alive.reserve(256);
    for (int i = 0; i < kInstances; ++i) {
        AEffect* e = openAndUse(i);
        ASSERT_NE(e, nullptr);
        alive.push_back(e);
        ++opened;
        if (alive.size() >= 200 || rng() % 3 == 0) {
            const std::size_t k = rng() % alive.size();
            close(alive[k]);
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    for (AEffect* e : alive) close(e);
    alive.clear();
    alive.shrink_to_fit();
    const std::size_t afterInterleaved = heapInUse();
    std::cout << "instances cycled: " << opened << "\n";
    // The allocator keeps a few freed blocks cached as "in use"; a leak of
    // even one byte per instance would show as many kilobytes.
    const auto growth = [&](std::size_t after) {
        return static_cast<long>(after) - static_cast<long>(before);
    };
    std::cout << "heap growth: " << growth(afterTurns) << " bytes after turns, "
              << growth(afterInterleaved) << " bytes after interleaving\n";
    EXPECT_LT(growth(afterTurns), kInstances / 2);
    EXPECT_LT(growth(afterInterleaved), kInstances / 2);
}

}  // namespace
}  // namespace vrel::test
