// One thread processes audio while two others change and read parameters and
// ask for displays, as hosts do from their audio and UI threads.
// ThreadSanitizer reports any data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "tests/integration/plugin_host.h"

namespace vrel::test {
namespace {

TEST(Threads, ParametersChangeWhileAudioRuns) {
    Instance fx;
    AEffect* e = fx.record();
    std::atomic<bool> done{false};
    std::atomic<int> controlsRunning{0};
    std::atomic<long> blocks{0}, calls{0};

    std::thread audio([&] {
        // The audio starts once both control threads run, so that the calls
        // overlap it however the threads happen to be scheduled.
        while (controlsRunning < 2) std::this_thread::yield();
        std::vector<float> l(256), r(256), outL(256), outR(256);
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = static_cast<float>(i % 50) / 50.0f - 0.5f;
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {outL.data(), outR.data()};
        for (int k = 0; k < 3000; ++k) {
            if (k % 2)
                e->processReplacing(e, ins, outs, 256);
            else
                e->process(e, ins, outs, 256);
            ++blocks;
        }
        done = true;
    });
    auto control = [&](unsigned seed) {
        std::mt19937 rng(seed);
        ++controlsRunning;
        while (!done) {
            const auto index = static_cast<VstInt32>(rng() % 7) - 1;  // -1 to 5
            e->setParameter(e, index, static_cast<float>(rng() % 1001) / 1000.0f);
            (void)e->getParameter(e, index);
            char text[32] = {};
            e->dispatcher(e, effGetParamDisplay, index, 0, text, 0.0f);
            ASSERT_LE(std::strlen(text), 8u);
            ++calls;
        }
    };
    std::thread ui1(control, 1), ui2(control, 2);
    audio.join();
    ui1.join();
    ui2.join();
    std::cout << "audio blocks: " << blocks << ", parameter and display calls: " << calls << "\n";
    EXPECT_EQ(blocks, 3000);
    EXPECT_GT(calls, 0);
}

}  // namespace
}  // namespace vrel::test
