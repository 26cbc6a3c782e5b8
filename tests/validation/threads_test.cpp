// One thread processes audio while two others change and read parameters and
// ask for displays, as hosts do from their audio and UI threads.
// ThreadSanitizer reports any data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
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

// Two threads rename the program while a third reads the name, through the
// dispatcher: every name read is one that was written, whole (31 of one
// letter, or 5 of another), never a mix; ThreadSanitizer reports a race.
TEST(Threads, ProgramNameRenamedWhileRead) {
    Instance fx;
    AEffect* e = fx.record();
    std::atomic<bool> done{false};
    std::atomic<int> writersRunning{0};
    auto writer = [&](char letter, int length) {
        char name[40];
        std::memset(name, letter, sizeof name);
        name[length] = '\0';
        ++writersRunning;
        while (!done) e->dispatcher(e, effSetProgramName, 0, 0, name, 0.0f);
    };
    std::thread a(writer, 'a', 31), b(writer, 'b', 5);
    while (writersRunning < 2) std::this_thread::yield();
    int mixed = 0;
    for (int k = 0; k < 20000; ++k) {
        char name[64];
        std::memset(name, '#', sizeof name);
        e->dispatcher(e, effGetProgramName, 0, 0, name, 0.0f);
        const std::string got(name);
        const bool whole =
            got == "Default" || got == std::string(31, 'a') || got == std::string(5, 'b');
        mixed += !whole || name[32] != '#';
    }
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(mixed, 0) << "names read mixed from two writes";
}

}  // namespace
}  // namespace vrel::test
