#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "tools/vrel/commands.h"
#include "tools/vrel/demo_signal.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/svg_plot.h"
#include "tools/vrel/text.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace fs = std::filesystem;

namespace {

std::string validNames(HostedPlugin& plugin) {
    std::string names;
    for (int i = 0; i < plugin.numParams(); ++i)
        names += (i ? ", " : "") + std::to_string(i) + " \"" + plugin.paramName(i) + "\"";
    return names;
}

struct Setting {
    int index;
    float value;
};

// NAME=VALUE: a parameter's name (any case) or index, and a value from 0 to 1.
Setting parseSetting(const std::string& text, HostedPlugin& plugin) {
    const auto eq = text.find('=');
    const std::string valid = "valid parameters: " + validNames(plugin);
    if (eq == std::string::npos || eq == 0)
        throw ToolError(kExitUsage, "--set " + text + ": expected NAME=VALUE; " + valid);
    const std::string name = text.substr(0, eq);
    const std::string valueText = text.substr(eq + 1);

    int index = -1;
    for (int i = 0; i < plugin.numParams() && index < 0; ++i)
        if (lower(plugin.paramName(i)) == lower(name)) index = i;
    if (index < 0 && std::all_of(name.begin(), name.end(), ::isdigit) && name.size() < 6) {
        const int n = std::stoi(name);
        if (n < plugin.numParams()) index = n;
    }
    if (index < 0) throw ToolError(kExitUsage, "--set: no parameter \"" + name + "\"; " + valid);

    std::size_t used = 0;
    float value = NAN;
    try {
        value = std::stof(valueText, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != valueText.size() || !(value >= 0.0f && value <= 1.0f))
        throw ToolError(kExitUsage, "--set " + text + ": the value must be a number from 0 to 1");
    return {index, value};
}

void printParameters(HostedPlugin& plugin) {
    std::printf("%-5s %-16s %-10s %s\n", "index", "parameter", "value", "display");
    for (int i = 0; i < plugin.numParams(); ++i) {
        const std::string display = plugin.paramDisplay(i) + " " + plugin.paramLabel(i);
        std::printf("%-5d %-16s %-10.6f %s\n", i, plugin.paramName(i).c_str(),
                    static_cast<double>(plugin.getParameter(i)), display.c_str());
    }
}

// Where the dry signal of the demo goes: "out.wav" gives "out-dry.wav".
std::string dryPathFor(const std::string& output) {
    const fs::path p(output);
    return (p.parent_path() / (p.stem().string() + "-dry" + p.extension().string())).string();
}

class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO)) {}
    void update(std::size_t done, std::size_t total) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\rrendering: %3d%%", static_cast<int>(100.0 * done / std::max<std::size_t>(1, total)));
    }
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\rrendering: 100%%\n");
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

// Runs the whole signal through the plug-in, block by block, as a host does.
Audio renderThrough(HostedPlugin& plugin, const Audio& input, int block, bool quiet) {
    const int inputs = plugin.record().numInputs;
    const int outputs = plugin.record().numOutputs;
    const bool stereoIn = input.channels.size() == 2;
    const std::size_t frames = input.frames();

    Audio out;
    out.sampleRate = input.sampleRate;
    out.channels.assign(outputs, std::vector<float>(frames));

    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    float* inPtrs[2] = {inL.data(), inR.data()};
    float* outPtrs[2] = {outL.data(), outR.data()};
    if (!stereoIn || inputs == 1) inPtrs[1] = inL.data();  // one buffer fed to both inputs

    Progress progress(!quiet);
    for (std::size_t start = 0; start < frames; start += block) {
        const auto n = static_cast<VstInt32>(std::min<std::size_t>(block, frames - start));
        if (stereoIn && inputs == 2) {
            std::copy_n(input.channels[0].begin() + start, n, inL.begin());
            std::copy_n(input.channels[1].begin() + start, n, inR.begin());
        } else if (stereoIn) {  // a one-input plug-in gets the mix
            for (VstInt32 i = 0; i < n; ++i)
                inL[i] = 0.5f * (input.channels[0][start + i] + input.channels[1][start + i]);
        } else {
            std::copy_n(input.channels[0].begin() + start, n, inL.begin());
        }
        plugin.render(inPtrs, outPtrs, n);
        for (int c = 0; c < outputs; ++c) std::copy_n(outPtrs[c], n, out.channels[c].begin() + start);
        progress.update(start + n, frames);
    }
    return out;
}

}  // namespace

int runRender(const RenderOptions& options) {
    if (options.block < 1 || options.block > 1 << 20)
        throw ToolError(kExitUsage, "--block must be from 1 to 1048576 frames");
    if (!options.plot.empty() && lower(fs::path(options.plot).extension().string()) != ".svg")
        throw ToolError(kExitUsage, "--plot " + options.plot + ": the picture is SVG; give a name ending in .svg");
    const bool demo = options.input.empty();
    const std::string dryPath = demo ? dryPathFor(options.output) : "";
    checkWritable(options.output, options.format);

    HostedPlugin plugin(options.plugin.empty() ? defaultPluginPath() : options.plugin);
    std::vector<Setting> settings;
    for (const auto& s : options.settings) settings.push_back(parseSetting(s, plugin));

    const Audio input = demo ? demoSignal() : readAudio(options.input);
    if (demo) checkWritable(dryPath, options.format);
    if (!options.plot.empty()) {
        const fs::path parent = fs::absolute(fs::path(options.plot)).parent_path();
        if (!fs::is_directory(parent))
            throw ToolError(kExitFile, "plot folder " + parent.string() + " does not exist: create it first");
    }


    // The order a host drives an effect in.
    plugin.dispatch(effOpen);
    plugin.setSampleRate(static_cast<float>(input.sampleRate));
    plugin.setBlockSize(options.block);
    plugin.dispatch(effMainsChanged, 0, 1);
    for (const auto& s : settings) plugin.setParameter(s.index, s.value);
    if (!options.quiet) printParameters(plugin);

    const Audio output = renderThrough(plugin, input, options.block, options.quiet);
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.close();

    if (demo) writeAudio(dryPath, input, options.format);
    writeAudio(options.output, output, options.format);
    if (!options.plot.empty()) {
        Audio shownOut = output;
        if (shownOut.channels.size() < input.channels.size()) shownOut.channels.resize(input.channels.size(), output.channels[0]);
        const std::string svg = plotSvg(input, shownOut, "vrel: " + fs::path(demo ? dryPath : options.input).filename().string() + " through " + fs::path(plugin.path()).filename().string());
        const fs::path target(options.plot);
        const fs::path partial = partialPathFor(options.plot);
        {
            std::ofstream file(partial, std::ios::binary);
            file << svg;
            if (!file.flush()) {
                std::error_code ec;
                fs::remove(partial, ec);
                throw ToolError(kExitFile, "cannot write the plot " + options.plot);
            }
        }
        fs::rename(partial, target);
    }
    auto shown = [](const std::string& p) { return fs::absolute(p).lexically_normal().string(); };
    if (demo) std::printf("dry:       %s\n", shown(dryPath).c_str());
    std::printf("processed: %s\n", shown(options.output).c_str());
    if (!options.plot.empty()) std::printf("plot:      %s\n", shown(options.plot).c_str());
    return kExitOk;
}

}  // namespace vrel::cli
