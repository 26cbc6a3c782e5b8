// vrel: a command-line VST 2 host. Renders audio files through a plug-in,
// shows what a host learns about it, and measures its speed.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>

#include "tools/vrel/commands.h"
#include "tools/vrel/output_file.h"
#include "tools/vrel/text.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

// A given path always wins. Otherwise the program's own path comes from /proc/self/exe, and
// Vrel.so is tried beside it, then in ../lib/vst: for /usr/bin/vrel that is /usr/bin/Vrel.so, then
// /usr/lib/vst/Vrel.so after lexically_normal removes the "..". If the link cannot be read or
// neither file exists, the bare name is returned, which HostedPlugin loads from the current
// folder.
std::string pluginPath(const std::string& given) {
    if (!given.empty()) return given;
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

namespace {

// The largest --block accepted: 1 << 20 is 1048576 frames.
constexpr int kMaxBlock = 1 << 20;
constexpr const char* kPluginHelp = "plug-in file (default: the Vrel.so beside vrel)";

void addPluginOption(CLI::App* command, std::string& plugin) {
    command->add_option("--plugin", plugin, kPluginHelp)->type_name("FILE");
}

// Each --set takes exactly one value, so the render files after it are not swallowed as more
// settings; repeating --set adds more.
void addSetOption(CLI::App* command, std::vector<std::string>& settings) {
    command
        ->add_option(
            "--set", settings,
            "NAME=VALUE: a parameter (name in any case, or index) and a value from 0 to 1, "
            "or with the parameter's unit (PreGain=14dB); repeatable")
        ->allow_extra_args(false)
        ->type_name("NAME=VALUE");
}

// Only these five factors pass, so the 0 in RenderOptions, meaning "as the preset says", is
// reached only when --oversample is absent.
void addOversampleOption(CLI::App* command, int& factor) {
    command
        ->add_option("--oversample", factor,
                     "run the plug-in at N times the rate between Vrel's own up- and "
                     "down-sampler, settings kept in their units, output lined up with the input "
                     "(1 = none)")
        ->check(CLI::IsMember({1, 2, 4, 8, 16}))
        ->type_name("1|2|4|8|16");
}

// The check keeps the block between 1 and kMaxBlock; capture_default_str shows the 512 default in
// the help.
void addBlockOption(CLI::App* command, int& block) {
    command->add_option("--block", block, "frames per processing call")
        ->capture_default_str()
        ->check(CLI::Range(1, kMaxBlock));
}

// What render and demo share.
void addRenderOptions(CLI::App* command, RenderOptions& options) {
    addSetOption(command, options.settings);
    command
        ->add_option("--preset", options.preset,
                     "read settings from FILE (name = value lines, # comments); --set overrides")
        ->type_name("FILE");
    command->add_option("--save-preset", options.savePreset, "write the settings in effect to FILE")
        ->type_name("FILE");
    addPluginOption(command, options.plugin);
    addBlockOption(command, options.block);
    addOversampleOption(command, options.oversample);
    // CheckedTransformer maps the text, in any case, to the enum and refuses any other word; the
    // empty description keeps CLI11's own list of choices out of the help, since type_name already
    // shows them.
    static const std::map<std::string, SampleFormat> kFormats = {{"auto", SampleFormat::Auto},
                                                                 {"float", SampleFormat::Float},
                                                                 {"pcm16", SampleFormat::Pcm16},
                                                                 {"pcm24", SampleFormat::Pcm24}};
    command
        ->add_option("--format", options.choice.format,
                     "sample format of the output; auto follows the input where the container "
                     "holds it (FLAC: pcm24 for float input)")
        ->transform(CLI::CheckedTransformer(kFormats, CLI::ignore_case).description(""))
        ->type_name("auto|float|pcm16|pcm24")
        ->default_str("auto");
    static const std::map<std::string, Dither> kDithers = {{"none", Dither::None},
                                                           {"tpdf", Dither::Tpdf}};
    command
        ->add_option("--dither", options.choice.dither,
                     "dither of integer output (default: tpdf for 16-bit, none for 24-bit)")
        ->transform(CLI::CheckedTransformer(kDithers, CLI::ignore_case).description(""))
        ->type_name("none|tpdf");
    static const std::map<std::string, StreamType> kTypes = {{"flac", StreamType::Flac},
                                                             {"au", StreamType::Au},
                                                             {"wav", StreamType::Wav},
                                                             {"aiff", StreamType::Aiff},
                                                             {"ogg", StreamType::Ogg}};
    command
        ->add_option("--type", options.choice.streamType,
                     "container of standard output (OUT -: flac or au, default flac), or of "
                     "every output in -d mode (default: the input's, or the nearest vrel "
                     "writes: wav for W64, aiff for CAF, flac for MP3)")
        ->transform(CLI::CheckedTransformer(kTypes, CLI::ignore_case).description(""))
        ->type_name("flac|au|wav|aiff|ogg");
    command->add_option("--plot", options.plot, "also draw dry and processed audio into FILE.svg")
        ->type_name("FILE.svg");
    // The flags bind to the same RenderOptions as every option above, so render and demo each fill
    // their own copy.
    command->add_flag("-y,--overwrite", options.overwrite,
                      "replace existing output files (never an input)");
    command->add_flag("-q,--quiet", options.quiet,
                      "print only warnings and errors (no parameter table, no list of files)");
    command->add_flag("--no-warnings", options.noWarnings,
                      "print no warnings (clipping, NaN, truncated input, dropped chunks)");
}

// CLI11 reads "-dash.wav" as "-d ash.wav"; a name that starts with "-d"
// is refused instead of being taken for a folder.
void refuseGluedOutputDir(int argc, char** argv) {
    // Arguments after "--" are positional, so the scan stops there. "-dout" is refused with both
    // readings offered, "./-dout" or "-d out", while "-d" alone (two characters) and "--dither"
    // (which starts with "--") pass.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return;
        if (arg.size() > 2 && arg.compare(0, 2, "-d") == 0)
            throw ToolError(kExitUsage, "'" + arg +
                                            "' is ambiguous: for a file of that name "
                                            "write ./" +
                                            arg + ", for an output folder -d " + arg.substr(2));
    }
}

// A parsed subcommand tests true, so runCommand picks the command through these pointers.
struct Commands {
    CLI::App* render;
    CLI::App* demo;
    CLI::App* info;
    CLI::App* bench;
};

// Everything vrel's command line holds.
struct CommandLine {
    // CLI11 writes into these fields by reference during parsing, so the object must outlive
    // app.parse; main keeps it for the whole run. render and demo get separate RenderOptions so
    // their options never mix.
    bool version = false;
    std::string versionPlugin;
    RenderOptions render;
    std::vector<std::string> files;
    RenderOptions demo;
    std::string infoPlugin;
    BenchOptions bench;
};

CLI::App* addRenderCommand(CLI::App& app, CommandLine& line) {
    auto* renderCmd = app.add_subcommand(
        "render", "Process audio files through the plug-in: vrel render IN OUT, or IN... -d DIR");
    // Required, so render with no files is a parse error; whether the files form IN OUT or a list
    // of inputs is decided after parsing, by whether -d was given.
    renderCmd
        ->add_option("files", line.files,
                     "IN OUT, or with -d several inputs; '-' (or /dev/stdin) is standard input "
                     "(WAV, AIFF, FLAC, Ogg or AU) or output (FLAC or AU, see --type)")
        ->required()
        ->type_name("IN [OUT]");
    renderCmd
        ->add_option("-d,--output-dir", line.render.outputDir,
                     "write each input's output into DIR under the input's file name")
        ->type_name("DIR");
    // Without -j, jobs stays 0, which runRender reads as one per core; 0 cannot be given
    // explicitly.
    renderCmd
        ->add_option("-j,--jobs", line.render.jobs,
                     "inputs rendered at once with -d (default: one per core)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    renderCmd->add_flag("--allow-truncated", line.render.allowTruncated,
                        "render what a truncated input holds (a warning) instead of stopping");
    addRenderOptions(renderCmd, line.render);
    return renderCmd;
}

Commands addCommands(CLI::App& app, CommandLine& line) {
    // The top-level --plugin is separate from the subcommands' own --plugin and serves only
    // --version.
    app.add_flag("--version", line.version,
                 "print vrel's version and the plug-in's version number");
    addPluginOption(&app, line.versionPlugin);
    CLI::App* renderCmd = addRenderCommand(app, line);

    // Set before parsing, and no option writes it, so demo's options always render the built-in
    // signal.
    line.demo.demo = true;
    auto* demoCmd = app.add_subcommand(
        "demo", "Render the built-in demo (plucked notes); writes OUT and its dry signal OUT-dry");
    // With no OUT given, the demo writes vrel-demo.wav.
    demoCmd->add_option("out", line.demo.output, "output file")
        ->default_val("vrel-demo.wav")
        ->type_name("[OUT]");
    addRenderOptions(demoCmd, line.demo);

    auto* infoCmd = app.add_subcommand("info", "Show what a host learns when it loads the plug-in");
    addPluginOption(infoCmd, line.infoPlugin);

    BenchOptions& bench = line.bench;
    auto* benchCmd = app.add_subcommand("bench", "Measure the plug-in's processing speed");
    addPluginOption(benchCmd, bench.plugin);
    addSetOption(benchCmd, bench.settings);
    addBlockOption(benchCmd, bench.block);
    addOversampleOption(benchCmd, bench.oversample);
    // Rates from 1 kHz to 1.536 MHz are accepted; the default 44100 shows in the help.
    benchCmd->add_option("--rate", bench.rate, "sample rate, Hz")
        ->capture_default_str()
        ->check(CLI::Range(1000.0, 1536000.0));
    benchCmd->add_option("--seconds", bench.seconds, "how long to measure")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 3600.0));
    return {renderCmd, demoCmd, infoCmd, benchCmd};
}

int runRenderCommand(CommandLine& line) {
    RenderOptions& render = line.render;
    const auto& files = line.files;
    // Without -d exactly two files are needed: "render a.wav b.wav" renders a.wav into b.wav, one
    // file asks for an output, and three or more ask for -d. With -d every file is an input.
    if (render.outputDir.empty()) {
        if (files.size() == 1)
            throw ToolError(kExitUsage, "render needs an output: vrel render " + files[0] +
                                            " OUT (or -d DIR); the demo is vrel demo");
        if (files.size() > 2)
            throw ToolError(kExitUsage, "several inputs need an output folder: -d DIR");
        render.inputs = {files[0]};
        render.output = files[1];
    } else {
        render.inputs = files;
    }
    return runRender(render);
}

int runCommand(const Commands& commands, CommandLine& line) {
    // --version is checked first, so a command line that also names a subcommand prints versions
    // and runs nothing else.
    if (line.version) return runVersion(line.versionPlugin);
    if (*commands.render) return runRenderCommand(line);
    if (*commands.demo) return runRender(line.demo);
    if (*commands.info) return runInfo(line.infoPlugin);
    if (*commands.bench) return runBench(line.bench);
    // Reached when no subcommand was given, which require_subcommand(0, 1) allows at parse time.
    std::fprintf(stderr, "vrel: give a command: render, demo, info or bench (see vrel --help)\n");
    return kExitUsage;
}

}  // namespace

}  // namespace vrel::cli

int main(int argc, char** argv) {
    using namespace vrel::cli;
    // The handlers are installed before any command can create a temporary file for them to
    // remove.
    installInterruptCleanup();
    CLI::App app{
        "vrel: render audio through a VST 2 plug-in (Vrel by default), inspect it, benchmark it.\n"
        "Exit codes: 0 done, 2 usage, 3 audio file, 4 plug-in, 1 anything else; interrupted, it "
        "ends by the signal (130 for Ctrl-C in a shell)."};
    // At most one subcommand; none is also accepted and reported by runCommand.
    app.require_subcommand(0, 1);
    CommandLine line;
    const Commands commands = addCommands(app, line);
    try {
        // Runs before CLI11 sees the arguments, because CLI11 would split such an argument into -d
        // and a folder; its ToolError is caught below with the usage code.
        refuseGluedOutputDir(argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 ends parsing for --help with an exit code of 0; app.exit prints the help and
        // returns that code.
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::fprintf(stderr, "vrel: %s (see vrel --help)\n", printable(e.what()).c_str());
        return kExitUsage;
    } catch (const ToolError& e) {
        std::fprintf(stderr, "vrel: %s\n", printable(e.what()).c_str());
        return e.code();
    }
    try {
        // A ToolError ends with its own code; any other standard exception is reported and ends
        // with kExitInternal.
        return runCommand(commands, line);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "vrel: %s\n", printable(e.what()).c_str());
        return e.code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vrel: %s\n", printable(e.what()).c_str());
        return kExitInternal;
    }
}
