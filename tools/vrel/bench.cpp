/*
 * Times a hosted plug-in on a generated stereo signal. runBench loads it and applies the --set
 * values, then measure renders fixed-size blocks through OversampledPlugin until a time budget
 * runs out. It reports nanoseconds per frame and the real-time factor. With oversampling, a second
 * run at factor 1 on the restarted plug-in gives the cost ratio.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "tools/vrel/commands.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/oversampling.h"
#include "tools/vrel/settings.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace {

// One second of a decaying stereo tone with noise, played in a loop, and
// `block` frames more.
void benchSignal(double rate, std::size_t block, std::vector<float>& left,
                 std::vector<float>& right) {
    const auto period = static_cast<std::size_t>(rate);
    // The extra block frames let a block starting at any position below period be read without
    // wrapping; since t uses i % period, they repeat the first frames, so the loop joins
    // seamlessly.
    left.resize(period + block);
    right.resize(period + block);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < left.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i % period) / rate;
        // The generator's state read as signed and divided by 2^31 gives noise in [-1, 1), which
        // enters the two channels with opposite signs.
        const double noise = static_cast<std::int32_t>(seed) / 2147483648.0;
        const double decay = 0.8 * std::exp(-3 * t);
        left[i] =
            static_cast<float>(decay * std::sin(2 * std::numbers::pi * 220 * t) + 0.05 * noise);
        right[i] =
            static_cast<float>(decay * std::sin(2 * std::numbers::pi * 330 * t) - 0.05 * noise);
    }
}

struct Timing {
    std::size_t frames;
    double seconds;
    // For example, 10,000,000 frames in 0.5 s gives 50 ns per frame.
    double nsPerFrame() const { return seconds * 1e9 / static_cast<double>(frames); }
};

// The plug-in (started, its parameters set) at `factor`, for `seconds`.
Timing measure(HostedPlugin& plugin, const BenchOptions& options, int factor,
               const std::vector<Setting>& settings) {
    std::vector<float> left, right;
    benchSignal(options.rate, static_cast<std::size_t>(options.block), left, right);
    const auto period = static_cast<std::size_t>(options.rate);
    const std::size_t block = static_cast<std::size_t>(options.block);
    std::vector<float> outL(block), outR(block);
    float* outputs[2] = {outL.data(), outR.data()};
    OversampledPlugin oversampled(plugin, factor, settings);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto budget = std::chrono::duration<double>(options.seconds);
    std::size_t frames = 0, position = 0;
    while (Clock::now() - start < budget) {
        // The clock is read only once every 64 blocks to keep its cost out of the measurement, so
        // a run may overshoot the budget by up to 64 blocks.
        for (int repeat = 0; repeat < 64; ++repeat) {
            float* inputs[2] = {left.data() + position, right.data() + position};
            oversampled.render(inputs, outputs, options.block);
            frames += block;
            // position stays below period, so with period + block frames per channel each block is
            // in bounds: at 48000 Hz and 512 frames, 47616 becomes 128.
            position = (position + block) % period;
        }
    }
    // elapsed is taken before restore, so restoring is left out of the timing.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    oversampled.restore();
    return {frames, elapsed};
}

}  // namespace

int runBench(const BenchOptions& options) {
    std::vector<SettingText> texts;
    for (const auto& s : options.settings) texts.push_back(parseSetOption(s));
    HostedPlugin plugin(pluginPath(options.plugin));
    checkNames(plugin, texts);
    plugin.start(options.rate, options.block);
    const std::vector<Setting> settings = resolveSettings(plugin, texts);
    for (const Setting& s : settings) plugin.setParameter(s.index, s.value);
    const std::string summary = settingsSummary(plugin);

    const Timing timing = measure(plugin, options, options.oversample, settings);
    plugin.stop();

    const double nsPerFrame = timing.nsPerFrame();
    std::printf("plug-in          %s\n", plugin.path().c_str());
    std::printf("settings         %s\n", summary.c_str());
    std::printf("block            %d frames, stereo, at %.0f Hz\n", options.block, options.rate);
    if (options.oversample > 1) std::printf("oversampling     %dx\n", options.oversample);
    std::printf("processed        %zu frames in %.3f s\n", timing.frames, timing.seconds);
    std::printf("time per frame   %.2f ns\n", nsPerFrame);
    // Seconds of audio over seconds taken: 9,600,000 frames at 48000 Hz is 200 s of audio, and
    // rendered in 2 s that gives 100x.
    std::printf("real-time factor %.1fx at %.0f Hz (one core)\n",
                (static_cast<double>(timing.frames) / options.rate) / timing.seconds, options.rate);
    if (options.oversample > 1) {
        // The exact chain, measured right after, as the reference.
        plugin.start(options.rate, options.block);
        // The reference uses the same rate, block and settings at factor 1; the printed aim is 1.5
        // times the factor, 6 for 4x.
        const Timing exact = measure(plugin, options, 1, settings);
        plugin.stop();
        std::printf(
            "without          %.2f ns per frame: %dx costs %.1f times as much (aim: "
            "at most %.0f)\n",
            exact.nsPerFrame(), options.oversample, nsPerFrame / exact.nsPerFrame(),
            1.5 * options.oversample);
    }
    return kExitOk;
}

}  // namespace vrel::cli
