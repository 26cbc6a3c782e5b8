// vrel: a command-line VST 2 host. Renders audio files through a plug-in,
// shows what a host learns about it, and measures its speed.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>

#include "tools/vrel/commands.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

std::string defaultPluginPath() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate : {self.parent_path() / "Vrel.so",
                                          self.parent_path() / ".." / "lib" / "vst" / "Vrel.so"})
            if (fs::exists(candidate, ec)) return candidate.lexically_normal().string();
    }
    return "Vrel.so";
}

}  // namespace vrel::cli

int main(int argc, char** argv) {
    using namespace vrel::cli;
    CLI::App app{"vrel: render audio through a VST 2 plug-in (Vrel by default), inspect it, benchmark it.\n"
                 "Exit codes: 0 done, 2 usage, 3 audio file, 4 plug-in, 1 anything else."};
    app.require_subcommand(1);

    RenderOptions render;
    std::vector<std::string> files;
    std::string format;
    auto* renderCmd = app.add_subcommand("render", "Process an audio file (or the built-in demo) through the plug-in");
    renderCmd->add_option("files", files, "[IN] OUT: input and output audio files (.wav .aiff .flac .ogg); "
                                          "with OUT alone, renders a built-in demo and writes its dry signal beside OUT")
        ->required()
        ->expected(1, 2)
        ->type_name("[IN] OUT");
    renderCmd->add_option("--set", render.settings, "NAME=VALUE: set a parameter (name or index) to a value from 0 to 1")
        ->allow_extra_args(false)
        ->take_all();
    renderCmd->add_option("--plugin", render.plugin, "plug-in file (default: the Vrel.so beside vrel)");
    renderCmd->add_option("--block", render.block, "frames per processing call (default 512)");
    renderCmd->add_option("--format", format, "sample format of WAV/AIFF/FLAC output: float (default), pcm16, pcm24")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
    renderCmd->add_option("--plot", render.plot, "also draw dry and processed audio into this SVG file");
    renderCmd->add_flag("--quiet,-q", render.quiet, "print only the paths written");

    std::string infoPlugin;
    auto* infoCmd = app.add_subcommand("info", "Show what a host learns when it loads the plug-in");
    infoCmd->add_option("--plugin", infoPlugin, "plug-in file (default: the Vrel.so beside vrel)");

    BenchOptions bench;
    auto* benchCmd = app.add_subcommand("bench", "Measure the plug-in's processing speed");
    benchCmd->add_option("--plugin", bench.plugin, "plug-in file (default: the Vrel.so beside vrel)");
    benchCmd->add_option("--block", bench.block, "frames per processing call (default 512)");
    benchCmd->add_option("--seconds", bench.seconds, "how long to measure (default 2)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::fprintf(stderr, "vrel: %s (see vrel --help)\n", e.what());
        return kExitUsage;
    }

    try {
        if (*renderCmd) {
            if (files.size() == 2) {
                render.input = files[0];
                render.output = files[1];
            } else {
                render.output = files[0];
            }
            static const std::map<std::string, SampleFormat> kFormats = {
                {"", SampleFormat::Default}, {"float", SampleFormat::Float},
                {"pcm16", SampleFormat::Pcm16}, {"pcm24", SampleFormat::Pcm24}};
            render.format = kFormats.at(format);
            return runRender(render);
        }
        if (*infoCmd) return runInfo(infoPlugin);
        if (*benchCmd) return runBench(bench);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "vrel: %s\n", e.what());
        return e.code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vrel: %s\n", e.what());
        return kExitInternal;
    }
    return kExitUsage;
}
