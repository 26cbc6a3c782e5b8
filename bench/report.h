// What the benchmark programs share when they report: the median of a run of
// timings, and the note an emulated run prints above its figures.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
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

inline void printEmulatedNote() {
    std::printf(
        "RUN UNDER AN EMULATOR: these figures time the emulator, not the code; they are no speed "
        "claim.\n");
}

}  // namespace vrel::bench
