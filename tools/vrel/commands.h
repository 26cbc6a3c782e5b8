// The vrel commands and their options.
#pragma once

#include <string>
#include <vector>

#include "tools/vrel/audio_file.h"

namespace vrel::cli {

// Frames per processing call unless --block says otherwise (CLI11 shows it).
inline constexpr int kDefaultBlock = 512;

// What render and demo share: the plug-in, its settings and the outputs.
struct RenderOptions {
    bool demo = false;                  // the built-in demo instead of inputs
    std::vector<std::string> inputs;    // "-": standard input
    std::string output;                 // one input: the output file ("-": standard output)
    std::string outputDir;              // several inputs: outputs named after them here
    std::vector<std::string> settings;  // NAME=VALUE
    std::string preset;                 // read first; --set overrides it
    std::string savePreset;             // the settings in effect, written here
    std::string plugin;
    int block = kDefaultBlock;
    OutputChoice choice;
    std::string plot;  // empty: no plot
    bool overwrite = false;
    bool allowTruncated = false;
    bool quiet = false;       // no parameter table, no list of what was written
    bool noWarnings = false;  // no warnings either (errors are always printed)
    int jobs = 0;             // inputs rendered at once in -d mode; 0: one per core
    int oversample = 0;       // 1, 2, 4, 8, 16; 0: as the preset says, else 1
};

struct BenchOptions {
    std::string plugin;
    std::vector<std::string> settings;
    int block = kDefaultBlock;
    double rate = 44100.0;
    double seconds = 2.0;
    int oversample = 1;  // measured against 1 in the same run
};

int runRender(const RenderOptions& options);
int runInfo(const std::string& plugin);
int runBench(const BenchOptions& options);
// The tool's version, and the plug-in's version number from its record.
int runVersion(const std::string& plugin);

// The plug-in to load: the one given, or the Vrel.so beside this program.
std::string pluginPath(const std::string& given);

}  // namespace vrel::cli
