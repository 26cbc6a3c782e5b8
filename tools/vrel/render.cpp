// vrel render and vrel demo: audio streamed through the plug-in, chunk by
// chunk, from a file, standard input or the built-in demo, into outputs that
// appear only when complete.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "tools/vrel/commands.h"
#include "tools/vrel/demo_signal.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/settings.h"
#include "tools/vrel/svg_plot.h"
#include "tools/vrel/text.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunkFrames = 8192;  // read and written at a time (about)

// One input and what is written from it.
struct Job {
    std::string input;  // empty for the demo
    std::string output;
    std::string dry;  // the demo's dry copy, or empty
};

std::string shown(const std::string& path) {
    return path == "-" ? "standard output" : fs::absolute(path).lexically_normal().string();
}

// Where the dry signal of the demo goes: "out.wav" gives "out-dry.wav".
std::string dryPathFor(const std::string& output) {
    const fs::path p(output);
    return (p.parent_path() / (p.stem().string() + "-dry" + p.extension().string())).string();
}

void printParameters(HostedPlugin& plugin, FILE* to) {
    std::fprintf(to, "%-5s %-16s %-10s %s\n", "index", "parameter", "value", "display");
    for (int i = 0; i < plugin.numParams(); ++i) {
        const std::string display = plugin.paramDisplay(i) + " " + plugin.paramLabel(i);
        std::fprintf(to, "%-5d %-16s %-10.6f %s\n", i, plugin.paramName(i).c_str(),
                     static_cast<double>(plugin.getParameter(i)), display.c_str());
    }
}

// A progress line on stderr, only on a terminal, at most ten times a second.
class Progress {
public:
    Progress(bool enabled, std::string label, std::int64_t total, int rate)
        : enabled_(enabled && ::isatty(STDERR_FILENO)),
          label_(std::move(label)),
          total_(total),
          rate_(rate) {}
    void update(std::int64_t done) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (total_ > 0) {
            const double share = std::min(1.0, static_cast<double>(done) / total_);
            const double left = share > 0 ? elapsed * (1 - share) / share : 0;
            std::fprintf(stderr, "\r%s %3d%%, %.0f s left ", label_.c_str(),
                         static_cast<int>(100 * share), left);
        } else {
            std::fprintf(stderr, "\r%s %.1f s of audio ", label_.c_str(),
                         static_cast<double>(done) / rate_);
        }
    }
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    std::string label_;
    std::int64_t total_;
    int rate_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

// One input through one plug-in instance into its outputs.
class JobRunner {
public:
    JobRunner(const RenderOptions& options, const std::vector<SettingText>& settings, FILE* talk)
        : options_(options), settings_(settings), talk_(talk) {}

    void run(HostedPlugin& plugin, const Job& job, const std::string& label) {
        std::unique_ptr<AudioSource> source =
            job.input.empty() ? memorySource(demoSignal(), kDemoRate)
                              : openAudioFile(job.input, options_.allowTruncated);
        const StreamInfo& info = source->info();
        std::vector<FileIdentity> inputs;
        for (const std::string& path : {job.input, options_.preset}) {
            FileIdentity id;
            if (!path.empty() && identify(path, id)) inputs.push_back(id);
        }
        const int format = outputFormatFor(job.output, info, options_.choice);
        const int dryFormat = job.dry.empty() ? 0 : outputFormatFor(job.dry, info, options_.choice);

        // Every output exists as a temporary file from here on, and each is
        // removed again unless it is committed.
        OutputFile out(job.output, options_.overwrite, inputs);
        std::optional<OutputFile> dry, plot, preset;
        if (!job.dry.empty()) dry.emplace(job.dry, options_.overwrite, inputs);
        if (!options_.plot.empty()) plot.emplace(options_.plot, options_.overwrite, inputs);
        if (!options_.savePreset.empty())
            preset.emplace(options_.savePreset, options_.overwrite, inputs);

        plugin.start(info.rate, options_.block);
        const std::vector<Setting> settings = resolveSettings(plugin, settings_);
        for (const Setting& s : settings) plugin.setParameter(s.index, s.value);
        if (!options_.quiet) printParameters(plugin, talk_);

        const int outChannels = plugin.record().numOutputs;
        AudioSink sink(out, format, info.rate, outChannels, info.tags, options_.choice.dither);
        std::optional<AudioSink> drySink;
        if (dry)
            drySink.emplace(*dry, dryFormat, info.rate, info.channels, info.tags,
                            options_.choice.dither);
        std::optional<PlotCollector> collector;
        if (plot) collector.emplace(info.rate, info.channels);

        const std::int64_t frames = stream(plugin, *source, sink, drySink, collector, label);
        const std::string shortNote = source->finish(frames, options_.allowTruncated);
        plugin.stop();

        sink.close();
        if (drySink) drySink->close();
        if (plot) {
            const std::string title =
                "vrel: " +
                (job.input.empty() ? std::string("the demo")
                                   : fs::path(job.input).filename().string()) +
                " through " + fs::path(plugin.path()).filename().string();
            plot->write(collector->svg(title, settingsSummary(plugin)));
            plot->commit();
        }
        if (preset) {
            preset->write(presetText(plugin, settings));
            preset->commit();
        }

        if (!options_.quiet) {
            if (!shortNote.empty()) warn(shortNote + "; rendered what was there");
            if (notFiniteIn_)
                warn(name(job) + ": " + std::to_string(notFiniteIn_) +
                     " input samples were NaN or infinite");
            if (sink.clipped())
                warn(shown(job.output) + ": " + std::to_string(sink.clipped()) +
                     " samples beyond full scale were clipped (" + describeFormat(format) + ")");
            if (sink.notFinite())
                warn(shown(job.output) + ": the plug-in gave " + std::to_string(sink.notFinite()) +
                     " NaN or infinite samples");
            if (dry) std::fprintf(talk_, "dry:       %s\n", shown(job.dry).c_str());
            std::fprintf(talk_, "processed: %s (%s)\n", shown(job.output).c_str(),
                         describeFormat(format).c_str());
            if (plot) std::fprintf(talk_, "plot:      %s\n", shown(options_.plot).c_str());
            if (preset) std::fprintf(talk_, "preset:    %s\n", shown(options_.savePreset).c_str());
        }
    }

private:
    static std::string name(const Job& job) {
        return job.input.empty() ? "demo" : job.input == "-" ? "standard input" : job.input;
    }
    static void warn(const std::string& text) {
        std::fprintf(stderr, "vrel: warning: %s\n", text.c_str());
    }

    // Reads, processes and writes chunk by chunk; the plug-in sees blocks
    // of --block frames, the last one shorter.
    std::int64_t stream(HostedPlugin& plugin, AudioSource& source, AudioSink& sink,
                        std::optional<AudioSink>& drySink, std::optional<PlotCollector>& collector,
                        const std::string& label) {
        const StreamInfo& info = source.info();
        const int inChannels = info.channels;
        const int pluginInputs = plugin.record().numInputs;
        const int outChannels = plugin.record().numOutputs;
        const auto block = static_cast<std::size_t>(options_.block);
        const std::size_t chunk = block * std::max<std::size_t>(1, kChunkFrames / block);

        std::vector<float> in(chunk * inChannels), out(chunk * outChannels), shownWet;
        std::vector<float> planarIn[2], planarOut[2];
        for (auto* planes : {planarIn, planarOut})
            for (int c = 0; c < 2; ++c) planes[c].resize(block);
        float* inPtrs[2] = {planarIn[0].data(), planarIn[1].data()};
        float* outPtrs[2] = {planarOut[0].data(), planarOut[1].data()};
        const bool stereoIn = inChannels == 2;
        if (!stereoIn || pluginInputs == 1) inPtrs[1] = inPtrs[0];  // one buffer fed to both inputs

        Progress progress(!options_.quiet, label, info.frames, info.rate);
        std::int64_t done = 0;
        for (;;) {
            const std::size_t n = source.read(in.data(), chunk);
            for (std::size_t i = 0; i < n * inChannels; ++i) notFiniteIn_ += !std::isfinite(in[i]);
            for (std::size_t start = 0; start < n; start += block) {
                const std::size_t m = std::min(block, n - start);
                const float* frame = in.data() + start * inChannels;
                for (std::size_t i = 0; i < m; ++i) {
                    if (stereoIn && pluginInputs == 2) {
                        planarIn[0][i] = frame[2 * i];
                        planarIn[1][i] = frame[2 * i + 1];
                    } else if (stereoIn) {  // a one-input plug-in gets the mix
                        planarIn[0][i] = 0.5f * (frame[2 * i] + frame[2 * i + 1]);
                    } else {
                        planarIn[0][i] = frame[i];
                    }
                }
                plugin.render(inPtrs, outPtrs, static_cast<VstInt32>(m));
                for (std::size_t i = 0; i < m; ++i)
                    for (int c = 0; c < outChannels; ++c)
                        out[(start + i) * outChannels + c] = planarOut[c][i];
            }
            if (n > 0) {
                sink.write(out.data(), n);
                if (drySink) drySink->write(in.data(), n);
                if (collector) {
                    // The picture pairs each dry channel with a processed one.
                    const float* wet = out.data();
                    if (outChannels != inChannels) {
                        shownWet.resize(n * inChannels);
                        for (std::size_t i = 0; i < n; ++i)
                            for (int c = 0; c < inChannels; ++c)
                                shownWet[i * inChannels + c] =
                                    out[i * outChannels + std::min(c, outChannels - 1)];
                        wet = shownWet.data();
                    }
                    collector->add(in.data(), wet, n);
                }
            }
            done += static_cast<std::int64_t>(n);
            progress.update(done);
            if (n < chunk) break;
        }
        return done;
    }

    const RenderOptions& options_;
    const std::vector<SettingText>& settings_;
    FILE* talk_;
    std::uint64_t notFiniteIn_ = 0;
};

std::vector<Job> jobsFor(const RenderOptions& options) {
    if (options.demo && options.output == "-")
        throw ToolError(kExitUsage,
                        "the demo writes OUT and its dry copy beside it: give a file name");
    if (options.demo) return {{"", options.output, dryPathFor(options.output)}};
    if (options.outputDir.empty()) return {{options.inputs.at(0), options.output, ""}};
    std::error_code ec;
    if (!fs::is_directory(options.outputDir, ec))
        throw ToolError(kExitFile,
                        "output folder " + options.outputDir + " does not exist: create it first");
    std::vector<Job> jobs;
    for (const auto& input : options.inputs) {
        if (input == "-")
            throw ToolError(kExitUsage, "standard input has no name to give its output in -d " +
                                            options.outputDir +
                                            "; render it with: vrel render - OUT");
        jobs.push_back(
            {input, (fs::path(options.outputDir) / fs::path(input).filename()).string(), ""});
    }
    return jobs;
}

}  // namespace

int runRender(const RenderOptions& options) {
    if (!options.plot.empty() && lower(fs::path(options.plot).extension().string()) != ".svg")
        throw ToolError(kExitUsage, "--plot " + options.plot +
                                        ": the picture is SVG; give a name ending in .svg");
    const std::vector<Job> jobs = jobsFor(options);
    if (jobs.size() > 1 && (!options.plot.empty() || !options.savePreset.empty()))
        throw ToolError(kExitUsage, "--plot and --save-preset go with one input only");

    std::vector<SettingText> settings;
    if (!options.preset.empty()) settings = readPreset(options.preset);
    for (const auto& s : options.settings) settings.push_back(parseSetOption(s));

    // Names are checked before any file is touched.
    const std::string path = pluginPath(options.plugin);
    auto plugin = std::make_unique<HostedPlugin>(path);
    checkNames(*plugin, settings);

    // Audio on standard output: the messages go to stderr.
    FILE* talk = options.output == "-" ? stderr : stdout;
    JobRunner runner(options, settings, talk);
    int status = kExitOk;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string label = jobs.size() > 1 ? "[" + std::to_string(i + 1) + "/" +
                                                        std::to_string(jobs.size()) + "] " +
                                                        fs::path(jobs[i].input).filename().string()
                                                  : "rendering";
        if (jobs.size() == 1) {
            runner.run(*plugin, jobs[i], label);
            break;
        }
        try {  // one failure does not stop the others
            if (!plugin) plugin = std::make_unique<HostedPlugin>(path);
            runner.run(*plugin, jobs[i], label);
        } catch (const ToolError& e) {
            std::fprintf(stderr, "vrel: %s\n", e.what());
            if (status == kExitOk) status = e.code();
        }
        plugin.reset();  // every input starts from a fresh instance
    }
    if (status != kExitOk && !options.quiet)
        std::fprintf(stderr, "vrel: not every input was rendered\n");
    return status;
}

}  // namespace vrel::cli
