// vrel render and vrel demo: audio streamed through the plug-in, chunk by
// chunk, from a file, standard input or the built-in demo, into outputs that
// appear only when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/vrel/batch_progress.h"
#include "tools/vrel/commands.h"
#include "tools/vrel/demo_signal.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/oversampling.h"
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

// A path as messages show it: absolute, and printable.
std::string shown(const std::string& path) {
    if (path == "-") return "standard output";
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return printable(ec ? path : absolute.lexically_normal().string());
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
        std::fprintf(to, "%-5d %-16s %-10.6f %s\n", i, printable(plugin.paramName(i)).c_str(),
                     static_cast<double>(plugin.getParameter(i)), printable(display).c_str());
    }
}

// A progress line on stderr, only on a terminal, at most ten times a second.
class Progress {
public:
    Progress(bool enabled, std::string label, std::int64_t total, int rate)
        : enabled_(enabled && ::isatty(STDERR_FILENO)),
          label_(printable(label)),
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

// Where one job's messages go: straight to the terminal, or (jobs in
// parallel) held and printed whole when the job ends.
struct Messages {
    FILE* talk;                      // the parameter table and what was written
    FILE* warn;                      // warnings and errors
    bool live = true;                // printed as it comes: a progress line may show
    BatchProgress* batch = nullptr;  // held, in a batch: its progress line
    std::size_t index = 0;           // this job's in the batch
};

// One input through one plug-in instance into its outputs.
class JobRunner {
public:
    JobRunner(const RenderOptions& options, const std::vector<SettingText>& settings,
              Messages messages)
        : options_(options),
          settings_(settings),
          talk_(messages.talk),
          warnTo_(messages.warn),
          live_(messages.live),
          batch_(messages.batch),
          index_(messages.index) {}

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
        if (info.frames == 0) refuseEmpty(job, format);

        // Every output exists as an unfinished file from here on, and each
        // goes away unless it is committed.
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
        OversampledPlugin oversampled(plugin, std::max(options_.oversample, 1), settings);
        if (!options_.quiet && oversampled.factor() > 1)
            std::fprintf(talk_, "oversampling: %dx (latency %d frames, compensated)\n",
                         oversampled.factor(), oversampled.latency());

        AudioSink sink(out, format, plugin.record().numOutputs, info, options_.choice.dither);
        std::optional<AudioSink> drySink;
        if (dry) drySink.emplace(*dry, dryFormat, info.channels, info, options_.choice.dither);
        std::optional<PlotCollector> collector;
        if (plot) collector.emplace(info.rate, info.channels);

        const std::int64_t frames =
            stream(plugin, oversampled, *source, sink, drySink, collector, label);
        const std::string shortNote = source->finish(frames, options_.allowTruncated);
        if (frames == 0) refuseEmpty(job, format);  // a stream that held nothing
        plugin.stop();
        oversampled.restore();

        sink.close();
        // Complete from here on: an interrupted batch names it even before
        // its lines are printed.
        if (batch_ && !source->keptShort()) markBatchOutput(index_, false);
        if (drySink) drySink->close();
        if (plot) {
            plot->write(collector->svg(plotTitle(job, plugin), settingsSummary(plugin)));
            plot->commit();
        }
        if (preset) {
            preset->write(presetText(plugin, settings) + oversamplingLine(options_.oversample));
            preset->commit();
        }
        report(job, format, source->keptShort() ? "" : shortNote, sink);
        if (source->keptShort())
            throw ToolError(kExitFile, shortNote + "; kept what was read in " + shown(job.output) +
                                           " (--allow-truncated makes this a warning)");
    }

private:
    static std::string name(const Job& job) {
        return job.input.empty() ? "demo" : job.input == "-" ? "standard input" : job.input;
    }
    static std::string plotTitle(const Job& job, HostedPlugin& plugin) {
        return "vrel: " +
               (job.input.empty() ? std::string("the demo")
                                  : fs::path(job.input).filename().string()) +
               " through " + fs::path(plugin.path()).filename().string();
    }
    // An input without samples cannot become a FLAC or AIFF file: refused,
    // before rendering where its length is known, and nothing is written.
    static void refuseEmpty(const Job& job, int format) {
        if (holdsNoSamples(format)) return;
        throw ToolError(kExitFile, name(job) + " holds no samples, and " + shown(job.output) +
                                       " cannot be written empty (FLAC and AIFF have no empty "
                                       "form); nothing was written (a .wav may be empty)");
    }
    void warn(const std::string& text) {
        if (!options_.noWarnings)
            std::fprintf(warnTo_, "vrel: warning: %s\n", printable(text).c_str());
    }

    void report(const Job& job, int format, const std::string& shortNote, const AudioSink& sink) {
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
        if (!sink.droppedLayout().empty())
            warn(shown(job.output) + ": the input's speakers (" + sink.droppedLayout() +
                 ") were not kept (vrel names them in a .wav of as many channels only)");
        if (!sink.dropped().empty())
            warn(shown(job.output) + ": the input's " + sink.dropped() +
                 " chunks were not kept (vrel carries them into .wav only)");
        if (options_.quiet) return;
        if (!job.dry.empty()) std::fprintf(talk_, "dry:       %s\n", shown(job.dry).c_str());
        std::fprintf(talk_, "processed: %s (%s)\n", shown(job.output).c_str(),
                     describeFormat(format).c_str());
        if (!options_.plot.empty())
            std::fprintf(talk_, "plot:      %s\n", shown(options_.plot).c_str());
        if (!options_.savePreset.empty())
            std::fprintf(talk_, "preset:    %s\n", shown(options_.savePreset).c_str());
    }

    // Reads, processes and writes chunk by chunk; the plug-in sees blocks
    // of --block frames, the last one shorter. With oversampling the
    // output is lined up with the input: its first `latency` frames are
    // dropped, and as many frames of silence after the input give its end.
    std::int64_t stream(HostedPlugin& plugin, OversampledPlugin& oversampled, AudioSource& source,
                        AudioSink& sink, std::optional<AudioSink>& drySink,
                        std::optional<PlotCollector>& collector, const std::string& label) {
        const StreamInfo& info = source.info();
        const int inChannels = info.channels;
        const int outChannels = plugin.record().numOutputs;
        const auto block = static_cast<std::size_t>(options_.block);
        const std::size_t chunk = block * std::max<std::size_t>(1, kChunkFrames / block);

        std::vector<float> in(chunk * inChannels), out(chunk * outChannels), shownWet, dryLeft;
        auto toDrop = static_cast<std::size_t>(oversampled.latency());
        std::size_t written = 0;
        // Writes the output frames of `n` processed ones that line up with
        // input, and pairs them with their input for the plot.
        auto emit = [&](const float* dry, std::size_t n) {
            const std::size_t skip = std::min(toDrop, n);
            toDrop -= skip;
            const std::size_t m = n - skip;
            if (dry) dryLeft.insert(dryLeft.end(), dry, dry + n * inChannels);
            if (m == 0) return;
            const float* wet = out.data() + skip * outChannels;
            sink.write(wet, m);
            written += m;
            if (collector) {
                // The picture pairs each dry channel with a processed one.
                if (outChannels != inChannels) {
                    shownWet.resize(m * inChannels);
                    for (std::size_t i = 0; i < m; ++i)
                        for (int c = 0; c < inChannels; ++c)
                            shownWet[i * inChannels + c] =
                                wet[i * outChannels + std::min(c, outChannels - 1)];
                    wet = shownWet.data();
                }
                collector->add(dryLeft.data(), wet, m);
            }
            dryLeft.erase(dryLeft.begin(), dryLeft.begin() + m * inChannels);
        };

        Progress progress(!options_.quiet && live_, label, info.frames, info.rate);
        std::int64_t done = 0;
        for (;;) {
            const std::size_t n = source.read(in.data(), chunk);
            for (std::size_t i = 0; i < n * inChannels; ++i) notFiniteIn_ += !std::isfinite(in[i]);
            processChunk(plugin, oversampled, in.data(), out.data(), n, inChannels);
            if (n > 0) {
                emit(in.data(), n);
                if (drySink) drySink->write(in.data(), n);
            }
            done += static_cast<std::int64_t>(n);
            progress.update(done);
            if (batch_) batch_->advanced(index_, done, info.frames);
            if (n < chunk) break;
        }
        // The end of the input, out of the samplers' delay.
        const auto missing = static_cast<std::size_t>(done) - written;
        if (missing > 0) {
            std::fill(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(missing * inChannels),
                      0.0f);
            processChunk(plugin, oversampled, in.data(), out.data(), toDrop + missing, inChannels);
            emit(nullptr, toDrop + missing);
        }
        return done;
    }

    // `n` frames of `in` through the plug-in into `out`, both interleaved,
    // in blocks of --block frames.
    void processChunk(HostedPlugin& plugin, OversampledPlugin& oversampled, const float* in,
                      float* out, std::size_t n, int inChannels) {
        const int pluginInputs = plugin.record().numInputs;
        const int outChannels = plugin.record().numOutputs;
        const auto block = static_cast<std::size_t>(options_.block);
        planarIn_[0].resize(block);
        planarIn_[1].resize(block);
        planarOut_[0].resize(block);
        planarOut_[1].resize(block);
        float* inPtrs[2] = {planarIn_[0].data(), planarIn_[1].data()};
        float* outPtrs[2] = {planarOut_[0].data(), planarOut_[1].data()};
        const bool stereoIn = inChannels == 2;
        if (!stereoIn || pluginInputs == 1) inPtrs[1] = inPtrs[0];  // one buffer fed to both inputs
        for (std::size_t start = 0; start < n; start += block) {
            const std::size_t m = std::min(block, n - start);
            const float* frame = in + start * inChannels;
            for (std::size_t i = 0; i < m; ++i) {
                if (stereoIn && pluginInputs == 2) {
                    planarIn_[0][i] = frame[2 * i];
                    planarIn_[1][i] = frame[2 * i + 1];
                } else if (stereoIn) {  // a one-input plug-in gets the mix
                    planarIn_[0][i] = 0.5f * (frame[2 * i] + frame[2 * i + 1]);
                } else {
                    planarIn_[0][i] = frame[i];
                }
            }
            oversampled.render(inPtrs, outPtrs, static_cast<int>(m));
            for (std::size_t i = 0; i < m; ++i)
                for (int c = 0; c < outChannels; ++c)
                    out[(start + i) * outChannels + c] = planarOut_[c][i];
        }
    }

    const RenderOptions& options_;
    const std::vector<SettingText>& settings_;
    FILE* talk_;
    FILE* warnTo_;
    bool live_;
    BatchProgress* batch_;
    std::size_t index_;
    std::uint64_t notFiniteIn_ = 0;
    std::vector<float> planarIn_[2], planarOut_[2];
};

// The output name in -d mode: the input's name, with the extension of
// --type, or of the nearest container vrel writes when the input's own is
// not one (W64 and RF64 give WAV, CAF and AIFC give AIFF, MP3 and the rest
// FLAC).
std::string batchOutputName(const std::string& input, const RenderOptions& options) {
    fs::path name = fs::path(input).filename();
    const std::string ext = lower(name.extension().string());
    if (options.choice.streamType != StreamType::Auto) {
        name.replace_extension(extensionFor(options.choice.streamType));
    } else if (!writableExtension(ext)) {
        const bool wavFamily = ext == ".w64" || ext == ".rf64" || ext == ".bwf";
        const bool appleFamily = ext == ".caf" || ext == ".aifc";
        name.replace_extension(wavFamily ? ".wav" : appleFamily ? ".aiff" : ".flac");
    }
    return (fs::path(options.outputDir) / name).string();
}

std::vector<Job> jobsFor(const RenderOptions& options) {
    if (options.demo && options.output == "-")
        throw ToolError(kExitUsage,
                        "the demo writes OUT and its dry copy beside it: give a file name");
    if (options.demo) return {{"", options.output, dryPathFor(options.output)}};
    if (options.outputDir.empty()) {
        if (options.choice.streamType != StreamType::Auto && options.output != "-")
            throw ToolError(kExitUsage,
                            "--type chooses the container of standard output (OUT -) "
                            "or of every output in -d mode; for " +
                                options.output + " the extension says it");
        return {{options.inputs.at(0), options.output, ""}};
    }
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
        jobs.push_back({input, batchOutputName(input, options), ""});
    }
    return jobs;
}

// How an output's folder tells names apart, where it ignores case: the
// folder (device and inode) and the name in upper case; else empty.
std::string caseKeyOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    struct stat st = {};
    if (::stat(folder.c_str(), &st) != 0 || !folderFoldsCase(folder)) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" +
           foldedName(fs::path(path).filename().string());
}

// Every output of the run against every input and every other output
// (names, links, hard links), before anything is rendered: a clash is
// refused by name, with or without --overwrite.
void checkClashes(const std::vector<Job>& jobs, const RenderOptions& options) {
    struct Named {
        std::string name;
        FileIdentity id;
        std::string caseKey = {};  // in a folder that ignores case: the folder and the folded name
    };
    std::vector<Named> inputs, outputs;
    auto addInput = [&](const std::string& path) {
        FileIdentity id;
        if (!path.empty() && identify(path, id)) inputs.push_back({path, id});
    };
    auto addOutput = [&](const std::string& path, const std::string& role) {
        if (!path.empty() && path != "-")
            outputs.push_back({path + " (" + role + ")", identifyTarget(path), caseKeyOf(path)});
    };
    addInput(options.preset);
    for (const Job& job : jobs) {
        addInput(job.input);
        addOutput(job.output, job.input.empty() ? "the demo" : "from " + job.input);
        addOutput(job.dry, "the dry copy");
    }
    addOutput(options.plot, "--plot");
    addOutput(options.savePreset, "--save-preset");
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const Named& input : inputs)
            if (sameFile(outputs[i].id, input.id))
                throw ToolError(kExitUsage, "output " + outputs[i].name +
                                                " is the same file as input " + input.name +
                                                "; refused, even with --overwrite");
        for (std::size_t j = 0; j < i; ++j) {
            if (sameFile(outputs[i].id, outputs[j].id))
                throw ToolError(kExitUsage, "two outputs of this run are the same file: " +
                                                outputs[j].name + " and " + outputs[i].name +
                                                "; give them different names or folders (nothing "
                                                "was written)");
            if (!outputs[i].caseKey.empty() && outputs[i].caseKey == outputs[j].caseKey)
                throw ToolError(kExitUsage,
                                "two outputs of this run are one file on a folder that does not "
                                "tell upper from lower case: " +
                                    outputs[j].name + " and " + outputs[i].name +
                                    "; give them different names or folders (nothing was "
                                    "written)");
        }
    }
}

// The label of a job's progress line.
std::string labelFor(const std::vector<Job>& jobs, std::size_t i) {
    if (jobs.size() == 1) return "rendering";
    return "[" + std::to_string(i + 1) + "/" + std::to_string(jobs.size()) + "] " +
           fs::path(jobs[i].input).filename().string();
}

// A job's messages, held while it runs beside others.
struct HeldMessages {
    char* talkText = nullptr;
    std::size_t talkSize = 0;
    char* warnText = nullptr;
    std::size_t warnSize = 0;
    FILE* talk = open_memstream(&talkText, &talkSize);
    FILE* warn = open_memstream(&warnText, &warnSize);
    int status = kExitOk;
    bool done = false;

    void printTo(FILE* talkTo) {
        std::fclose(talk);
        std::fclose(warn);
        talk = warn = nullptr;
        std::fwrite(talkText, 1, talkSize, talkTo);
        std::fflush(talkTo);
        std::fwrite(warnText, 1, warnSize, stderr);
        std::free(talkText);
        std::free(warnText);
    }
};

// One job of a batch, with its own plug-in instance; a failure is reported
// and does not stop the others. Returns the exit code.
int runBatchJob(const RenderOptions& options, const std::vector<SettingText>& settings,
                const std::string& pluginFile, const Job& job, const std::string& label,
                Messages messages) {
    // Loading and unloading go one at a time: the dynamic loader is shared.
    static std::mutex loading;
    struct Instance {
        std::unique_ptr<HostedPlugin> plugin;
        ~Instance() {
            std::lock_guard<std::mutex> lock(loading);
            plugin.reset();
        }
    } instance;
    try {
        {
            std::lock_guard<std::mutex> lock(loading);
            instance.plugin = std::make_unique<HostedPlugin>(pluginFile);
        }
        JobRunner(options, settings, messages).run(*instance.plugin, job, label);
        return kExitOk;
    } catch (const ToolError& e) {
        // Among many inputs each message names the one it is about.
        const std::string text = e.what();
        const bool named = text.find(job.input) != std::string::npos ||
                           text.find(fs::path(job.output).filename().string()) != std::string::npos;
        std::fprintf(messages.warn, "vrel: %s%s\n",
                     named ? "" : printable(job.input + ": ").c_str(), printable(text).c_str());
        return e.code();
    } catch (const std::exception& e) {
        std::fprintf(messages.warn, "vrel: %s: %s\n", printable(job.input).c_str(),
                     printable(e.what()).c_str());
        return kExitInternal;
    }
}

// The batch on `workers` threads; each job's messages are printed whole as
// soon as it ends, so that what is done is known even if the batch is
// stopped. Returns the exit code of the first input that failed, as one at a
// time would.
int runParallel(const RenderOptions& options, const std::vector<SettingText>& settings,
                const std::string& pluginFile, const std::vector<Job>& jobs, FILE* talk,
                unsigned workers) {
    std::vector<HeldMessages> held(jobs.size());
    std::mutex mutex;
    std::size_t next = 0;
    std::vector<std::string> names;
    for (const Job& job : jobs) names.push_back(printable(fs::path(job.input).filename().string()));
    BatchProgress progress(!options.quiet, names);
    auto work = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (next == jobs.size()) return;
                i = next++;
            }
            const int status =
                runBatchJob(options, settings, pluginFile, jobs[i], labelFor(jobs, i),
                            {held[i].talk, held[i].warn, false, &progress, i});
            if (status == kExitOk) markBatchOutput(i, false);
            progress.finished(i);
            std::lock_guard<std::mutex> lock(mutex);
            held[i].status = status;
            held[i].done = true;
            progress.clear([&] { held[i].printTo(talk); });
            if (status == kExitOk && !options.quiet) markBatchOutput(i, true);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);
    for (auto& thread : threads) thread.join();
    for (const auto& h : held)
        if (h.status != kExitOk) return h.status;
    return kExitOk;
}

}  // namespace

int runRender(const RenderOptions& options) {
    if (!options.plot.empty() && lower(fs::path(options.plot).extension().string()) != ".svg")
        throw ToolError(kExitUsage, "--plot " + options.plot +
                                        ": the picture is SVG; give a name ending in .svg");
    const std::vector<Job> jobs = jobsFor(options);
    if (jobs.size() > 1 && (!options.plot.empty() || !options.savePreset.empty()))
        throw ToolError(kExitUsage, "--plot and --save-preset go with one input only");
    if (options.output == "-" && ::isatty(STDOUT_FILENO))
        throw ToolError(kExitUsage,
                        "standard output is a terminal; redirect it (vrel render IN "
                        "- > out.flac, or | another program) or give a file name");

    std::vector<SettingText> settings;
    std::error_code ec;
    if (!options.preset.empty() && fs::is_directory(options.preset, ec))
        throw ToolError(kExitFile, "--preset " + options.preset + " is a folder; give a file");
    if (!options.preset.empty()) settings = readPreset(options.preset);
    for (const auto& s : options.settings) settings.push_back(parseSetOption(s));
    checkClashes(jobs, options);
    // --oversample wins over "oversampling = N" in the preset or --set.
    const int presetFactor = takeOversampling(settings);
    RenderOptions resolved = options;
    resolved.oversample = options.oversample ? options.oversample : presetFactor ? presetFactor : 1;

    // Names are checked before any file is touched.
    const std::string path = pluginPath(options.plugin);
    // This instance also keeps the library loaded for the whole batch.
    HostedPlugin plugin(path);
    checkNames(plugin, settings);
    if (jobs.size() == 1) {
        // Audio on standard output: the messages go to stderr.
        FILE* talk = options.output == "-" ? stderr : stdout;
        JobRunner(resolved, settings, {talk, stderr}).run(plugin, jobs[0], labelFor(jobs, 0));
        return kExitOk;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(options.jobs > 0 ? options.jobs : cores, jobs.size()));
    std::vector<std::string> outputs;
    for (const Job& job : jobs) outputs.push_back(shown(job.output));
    announceBatch(outputs);
    int status = kExitOk;
    if (workers > 1) {
        status = runParallel(resolved, settings, path, jobs, stdout, workers);
    } else {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const int code =
                runBatchJob(resolved, settings, path, jobs[i], labelFor(jobs, i), {stdout, stderr});
            if (code == kExitOk) markBatchOutput(i, false);
            std::fflush(stdout);  // each job's lines out as it ends, whatever stdout is
            if (code == kExitOk && !options.quiet) markBatchOutput(i, true);
            if (status == kExitOk) status = code;
        }
    }
    if (status != kExitOk && !options.quiet)
        std::fprintf(stderr, "vrel: not every input was rendered\n");
    return status;
}

}  // namespace vrel::cli
