#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/vrel/commands.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace {
constexpr double kBenchRate = 44100.0;
}

int runBench(const BenchOptions& options) {
    if (options.block < 1 || options.block > 1 << 20)
        throw ToolError(kExitUsage, "--block must be from 1 to 1048576 frames");
    if (!(options.seconds > 0.0 && options.seconds <= 3600.0))
        throw ToolError(kExitUsage, "--seconds must be more than 0 and at most 3600");
    HostedPlugin plugin(options.plugin.empty() ? defaultPluginPath() : options.plugin);
    plugin.dispatch(effOpen);
    plugin.setSampleRate(static_cast<float>(kBenchRate));
    plugin.setBlockSize(options.block);
    plugin.dispatch(effMainsChanged, 0, 1);

    // One second of a decaying stereo tone with noise, played in a loop.
    const auto period = static_cast<std::size_t>(kBenchRate);
    std::vector<float> left(period + options.block), right(period + options.block);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < left.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i % period) / kBenchRate;
        const double noise = static_cast<std::int32_t>(seed) / 2147483648.0;
        left[i] = static_cast<float>(0.8 * std::exp(-3 * t) * std::sin(2 * M_PI * 220 * t) + 0.05 * noise);
        right[i] = static_cast<float>(0.8 * std::exp(-3 * t) * std::sin(2 * M_PI * 330 * t) - 0.05 * noise);
    }
    std::vector<float> outL(options.block), outR(options.block);
    float* outputs[2] = {outL.data(), outR.data()};

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto budget = std::chrono::duration<double>(options.seconds);
    std::size_t frames = 0, position = 0;
    while (Clock::now() - start < budget) {
        for (int repeat = 0; repeat < 64; ++repeat) {
            float* inputs[2] = {left.data() + position, right.data() + position};
            plugin.render(inputs, outputs, options.block);
            frames += options.block;
            position = (position + options.block) % period;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.close();

    const double nsPerFrame = elapsed * 1e9 / frames;
    std::printf("plug-in          %s\n", plugin.path().c_str());
    std::printf("block            %d frames, stereo\n", options.block);
    std::printf("processed        %zu frames in %.3f s\n", frames, elapsed);
    std::printf("time per frame   %.2f ns\n", nsPerFrame);
    std::printf("real-time factor %.1fx at 44.1 kHz (one core)\n", (frames / kBenchRate) / elapsed);
    return kExitOk;
}

}  // namespace vrel::cli
