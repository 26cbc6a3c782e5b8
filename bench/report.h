// What the benchmark programs share when they report: the median of a run of
// timings, the note an emulated run gives beside its figures, and the figure
// file a run writes for the documentation (`--figure FILE`, as
// docs/refresh-figures.sh runs them): a first line naming the command, the machine and
// the date, a blank line, then the run's Markdown tables.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vrel::bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Whether the build ran the program under an emulator (it passes
// `--emulated` as the argument at `index`).
inline bool emulated(int argc, char** argv, int index) {
    return argc > index && std::strcmp(argv[index], "--emulated") == 0;
}

inline const char* emulatedNote() {
    return "RUN UNDER AN EMULATOR: these figures time the emulator, not the code; they are no "
           "speed "
           "claim.\n";
}

// printf onto the end of a string.
__attribute__((format(printf, 2, 3))) inline void appendf(std::string& out, const char* format,
                                                          ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// The CPU's model name as the system gives it ("unknown CPU" where it does not).
inline std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

// The machine a figure comes from: CPU model, logical cores, operating system.
inline std::string machineDescription() {
    std::string os = "unknown system";
    std::ifstream in("/etc/os-release");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            os = line.substr(12);
            os.erase(std::remove(os.begin(), os.end(), '"'), os.end());
        }
    return cpuModel() + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, " +
           os;
}

// A figure file asked for by `--figure FILE` at the end of the command line.
struct Figure {
    std::string path;     // empty: none asked for
    std::string command;  // the whole command line, as typed
};

// Takes `--figure FILE` off the end of the arguments (argc shrinks by two),
// so that the program reads the rest as before.
inline Figure takeFigure(int& argc, char** argv) {
    Figure figure;
    if (argc < 3 || std::strcmp(argv[argc - 2], "--figure") != 0) return figure;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) figure.command += ' ';
        figure.command += argv[i];
    }
    figure.path = argv[argc - 1];
    argc -= 2;
    return figure;
}

// Writes the figure file: its header line, a blank line, then `body` (the
// tables, and after them any notes). False when it cannot be written.
inline bool writeFigure(const Figure& figure, const std::string& body) {
    if (figure.path.empty()) return true;
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    std::ofstream out(figure.path, std::ios::binary | std::ios::trunc);
    out << "<!-- Written by `" << figure.command << "` on " << machineDescription() << ", " << date
        << ". Run it again to refresh; do not edit by hand. -->\n\n"
        << body;
    out.close();
    if (!out) std::fprintf(stderr, "cannot write the figure file %s\n", figure.path.c_str());
    return static_cast<bool>(out);
}

}  // namespace vrel::bench
