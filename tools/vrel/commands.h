// The vrel commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/vrel/audio_file.h"

namespace vrel::cli {

struct RenderOptions {
    std::string input;  // empty: the embedded demo signal
    std::string output;
    std::vector<std::string> settings;  // NAME=VALUE
    std::string plugin;
    int block = 512;
    SampleFormat format = SampleFormat::Default;
    std::string plot;  // empty: no plot
    bool quiet = false;
};

struct BenchOptions {
    std::string plugin;
    int block = 512;
    double seconds = 2.0;
};

int runRender(const RenderOptions& options);
int runInfo(const std::string& plugin);
int runBench(const BenchOptions& options);

// The Vrel.so built or installed beside this program.
std::string defaultPluginPath();

}  // namespace vrel::cli
