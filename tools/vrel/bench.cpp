#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "tools/vrel/commands.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/settings.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

int runBench(const BenchOptions& options) {
    std::vector<SettingText> texts;
    for (const auto& s : options.settings) texts.push_back(parseSetOption(s));
    HostedPlugin plugin(pluginPath(options.plugin));
    checkNames(plugin, texts);
    plugin.start(options.rate, options.block);
    for (const Setting& s : resolveSettings(plugin, texts)) plugin.setParameter(s.index, s.value);

    // One second of a decaying stereo tone with noise, played in a loop.
    const auto period = static_cast<std::size_t>(options.rate);
    const std::size_t block = static_cast<std::size_t>(options.block);
    std::vector<float> left(period + block), right(period + block);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < left.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i % period) / options.rate;
        const double noise = static_cast<std::int32_t>(seed) / 2147483648.0;
        const double decay = 0.8 * std::exp(-3 * t);
        left[i] =
            static_cast<float>(decay * std::sin(2 * std::numbers::pi * 220 * t) + 0.05 * noise);
        right[i] =
            static_cast<float>(decay * std::sin(2 * std::numbers::pi * 330 * t) - 0.05 * noise);
    }
    std::vector<float> outL(block), outR(block);
    float* outputs[2] = {outL.data(), outR.data()};

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto budget = std::chrono::duration<double>(options.seconds);
    std::size_t frames = 0, position = 0;
    while (Clock::now() - start < budget) {
        for (int repeat = 0; repeat < 64; ++repeat) {
            float* inputs[2] = {left.data() + position, right.data() + position};
            plugin.render(inputs, outputs, options.block);
            frames += block;
            position = (position + block) % period;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    plugin.stop();

    const double nsPerFrame = elapsed * 1e9 / static_cast<double>(frames);
    std::printf("plug-in          %s\n", plugin.path().c_str());
    std::printf("settings         %s\n", settingsSummary(plugin).c_str());
    std::printf("block            %d frames, stereo, at %.0f Hz\n", options.block, options.rate);
    std::printf("processed        %zu frames in %.3f s\n", frames, elapsed);
    std::printf("time per frame   %.2f ns\n", nsPerFrame);
    std::printf("real-time factor %.1fx at %.0f Hz (one core)\n",
                (static_cast<double>(frames) / options.rate) / elapsed, options.rate);
    return kExitOk;
}

}  // namespace vrel::cli
