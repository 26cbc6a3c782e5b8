// What oversampling buys and costs: the fold-back ("aliases") of a -6 dBFS
// sine near 5 kHz, placed on a bin of a 65536-point transform (7405 cycles
// at 44.1 kHz, 6803 at 48 kHz) so that every harmonic and every aliased
// product lands on a bin of its own, measured as the energy at the bins that
// are no harmonic of the input over the output's whole energy; for the demo's
// setting (PreGain 0.02), each factory preset of the LV2 plug-in (read from
// the bundle's presets.ttl) and PreGain 0.1, at 1, 2, 4, 8 and 16 times the
// rate. Then the time per stereo frame at each factor against the exact
// chain, measured in the same run at full drive.
//
//   vrel_oversampling_alias PRESETS.ttl              prints the tables
//   vrel_oversampling_alias PRESETS.ttl --write FILE writes them, with the
//                                                     header of a figures file
//   vrel_oversampling_alias PRESETS.ttl --check      the aims at 16 times the
//                                                     rate, exit 1 if missed
#include <fftw3.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "engine/oversampled_engine.h"
#include "engine/parameter_units.h"

namespace {

using namespace vrel;

constexpr int kFactors[] = {1, 2, 4, 8, 16};
constexpr int kSize = 65536;

// A setting: values from 0 to 1, or in the parameters' units; a parameter
// not set keeps the engine's initial coefficient.
struct Setting {
    std::string name;
    bool inUnits = false;
    float values[kNumParams] = {};
    bool set[kNumParams] = {};
};

Setting normalised(const std::string& name, int index, float value) {
    Setting s{name};
    s.values[index] = value;
    s.set[index] = true;
    return s;
}

// The presets as the bundle describes them: each one's label and its
// controls in units.
std::vector<Setting> readPresets(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string ttl = text.str();
    std::vector<Setting> presets;
    const std::string marker = "a pset:Preset";
    for (std::size_t at = ttl.find(marker); at != std::string::npos;
         at = ttl.find(marker, at + 1)) {
        const std::size_t end = ttl.find(marker, at + 1);
        const std::string block = ttl.substr(at, end == std::string::npos ? end : end - at);
        std::smatch m;
        if (!std::regex_search(block, m, std::regex("rdfs:label \"([^\"]*)\""))) continue;
        Setting s{m[1].str(), true};
        for (int i = 0; i < kNumParams; ++i) {
            const std::regex value(std::string("lv2:symbol \"") + kParams[i].units.symbol +
                                   "\" ; pset:value ([-+0-9.eE]+)");
            if (std::regex_search(block, m, value)) {
                s.values[i] = std::stof(m[1].str());
                s.set[i] = true;
            }
        }
        presets.push_back(s);
    }
    return presets;
}

void apply(OversampledEngine& e, const Setting& s, double rate) {
    for (int i = 0; i < kNumParams; ++i)
        if (s.set[i])
            e.setParameter(i, s.inUnits ? normalisedFromUnit(i, s.values[i], rate) : s.values[i]);
}

// Alias over total, in dB, of the sine through the setting at `factor`;
// the alias counted up to `below` Hz (the whole band by default).
double aliasDb(const Setting& s, int factor, double rate, int cycles, double below = 1e9) {
    std::vector<float> sine(kSize), outL(kSize), outR(kSize);
    const double amplitude = std::pow(10.0, -6.0 / 20.0);
    for (int i = 0; i < kSize; ++i)
        sine[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * cycles * i / kSize));
    OversampledEngine e;
    e.setFactor(factor);
    apply(e, s, rate);
    // Three periods; the last, settled, is measured.
    for (int period = 0; period < 3; ++period)
        for (int at = 0; at < kSize; at += 4096)
            e.processStereo(sine.data() + at, sine.data() + at, outL.data() + at, outR.data() + at,
                            4096);
    std::vector<double> in(outL.begin(), outL.end());
    std::vector<fftw_complex> spectrum(kSize / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(kSize, in.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::set<long> harmonics;
    for (long h = 0; h * cycles <= kSize / 2; ++h) harmonics.insert(h * cycles);
    double alias = 0, total = 0;
    for (long k = 0; k <= kSize / 2; ++k) {
        const double power = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        total += power;
        if (!harmonics.count(k) && k * rate / kSize < below) alias += power;
    }
    return 10 * std::log10(alias / total);
}

// Nanoseconds per stereo frame at each factor, full drive: the median of
// rounds that take the factors in turn.
std::vector<double> costs() {
    const int block = 512, frames = 44100;
    std::vector<float> l(frames), r(frames), outL(block), outR(block);
    std::uint32_t seed = 1;
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 44100;
        const double noise = static_cast<std::int32_t>(seed) / 2147483648.0;
        l[i] = static_cast<float>(0.8 * std::exp(-3 * t) * std::sin(2 * M_PI * 220 * t) +
                                  0.05 * noise);
        r[i] = static_cast<float>(0.8 * std::exp(-3 * t) * std::sin(2 * M_PI * 330 * t) -
                                  0.05 * noise);
    }
    std::vector<std::vector<double>> times(std::size(kFactors));
    for (int round = 0; round < 7; ++round) {
        for (std::size_t k = 0; k < std::size(kFactors); ++k) {
            OversampledEngine e;
            e.setFactor(kFactors[k]);
            e.setParameter(kPreGain, 1.0f);
            const auto start = std::chrono::steady_clock::now();
            for (int at = 0; at + block <= frames; at += block)
                e.processStereo(l.data() + at, r.data() + at, outL.data(), outR.data(), block);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            times[k].push_back(seconds * 1e9 / (frames / block * block));
        }
    }
    std::vector<double> ns;
    for (auto& t : times) ns.push_back(bench::median(t));
    return ns;
}

// "Intel Xeon Platinum 8481C, 8 cores, Debian 12".
std::string machine() {
    std::ifstream cpu("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(cpu, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    for (const char* noise : {"(R)", "(TM)", "(tm)"})
        for (std::size_t at; (at = model.find(noise)) != std::string::npos;)
            model.erase(at, std::strlen(noise));
    std::ifstream release("/etc/os-release");
    std::string name = "Linux", version;
    while (std::getline(release, line)) {
        if (line.rfind("NAME=", 0) == 0) name = line.substr(5);
        if (line.rfind("VERSION_ID=", 0) == 0) version = line.substr(11);
    }
    auto unquote = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
        return s;
    };
    name = unquote(name);
    if (name.rfind("Debian", 0) == 0) name = "Debian";
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, " + name +
           (version.empty() ? "" : " " + unquote(version));
}

std::string today() {
    char text[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
    return text;
}

struct Aim {
    const char* setting;
    double decibels;
};

// One measurement rate: the sine's cycles in the FFT's length.
struct RateCase {
    double rate;
    int cycles;
};

// The sine at 48 kHz takes the same share of the rate (7405 cycles,
// 5424 Hz): the samplers' bands scale with the rate. A 4983 Hz sine
// there (6803 cycles) has its 5th harmonic at 24.9 kHz, inside the first
// half-band's transition band (21.8 to 26.2 kHz at 48 kHz), which folds
// it to 23.1 kHz: reported, with the fold-back below 20 kHz beside it.
constexpr RateCase kRates[] = {{44100.0, 7405}, {48000.0, 7405}};

// The tables' factor columns after "| Setting |": the header's rest and the
// separator row.
std::string factorColumns() {
    std::string row, rule = "\n|---|";
    for (int f : kFactors) {
        row += f == 1 ? " exact |" : " " + std::to_string(f) + "x |";
        rule += "---:|";
    }
    return row + rule + "\n";
}

// The aims at 16 times the rate; 0 when each is met, 1 otherwise.
int checkAims(const std::vector<Setting>& settings) {
    const auto& rates = kRates;
    // The aims: -80 dB at 16 times the rate, -70 dB at Ring Buzz, whose
    // instant envelope (a full-wave rectifier) still folds its kink back.
    const Aim aims[] = {
        {"the demo (PreGain 0.02)", -80}, {"Warm Saturation", -80}, {"Soft Fold", -80},
        {"Wavefold Fuzz", -80},           {"Dark Drone", -80},      {"Ring Buzz", -70}};
    int status = 0;
    for (const Aim& aim : aims) {
        const Setting* s = nullptr;
        for (const Setting& t : settings)
            if (t.name == aim.setting) s = &t;
        if (!s) {
            std::printf("FAIL: no setting %s\n", aim.setting);
            status = 1;
            continue;
        }
        for (const auto& r : rates) {
            const double db = aliasDb(*s, 16, r.rate, r.cycles);
            const bool ok = db <= aim.decibels;
            std::printf("%s %s at %.0f Hz, 16x: %.1f dB (aim %.0f dB)\n", ok ? "ok  " : "FAIL",
                        aim.setting, r.rate, db, aim.decibels);
            if (!ok) status = 1;
        }
    }
    return status;
}

// The alias tables, at each rate and for the 48 kHz sine whose 5th harmonic
// folds from the transition band.
std::string aliasTables(const std::vector<Setting>& settings) {
    const auto& rates = kRates;
    std::ostringstream t;
    for (const auto& r : rates) {
        char heading[160];
        std::snprintf(heading, sizeof heading,
                      "Alias / total at %g kHz (a -6 dBFS sine of %.0f Hz, %d cycles in 65536 "
                      "samples):\n\n| Setting |",
                      r.rate / 1000, r.rate * r.cycles / kSize, r.cycles);
        t << heading;
        t << factorColumns();
        for (const Setting& s : settings) {
            t << "| " << s.name << " |";
            for (int f : kFactors) {
                char cell[32];
                std::snprintf(cell, sizeof cell, " %.1f dB |", aliasDb(s, f, r.rate, r.cycles));
                t << cell;
            }
            t << "\n";
        }
        t << "\n";
    }
    t << "Alias / total at 48 kHz for a 4983 Hz sine (6803 cycles), whose 5th harmonic folds "
         "from the first half-band's transition band to 23.1 kHz; in brackets the fold-back "
         "below 20 kHz:\n\n| Setting |";
    t << factorColumns();
    for (const Setting& s : settings) {
        t << "| " << s.name << " |";
        for (int f : kFactors) {
            char cell[48];
            std::snprintf(cell, sizeof cell, " %.1f (%.1f) dB |", aliasDb(s, f, 48000.0, 6803),
                          aliasDb(s, f, 48000.0, 6803, 20000.0));
            t << cell;
        }
        t << "\n";
    }
    t << "\n";
    return t.str();
}

// The cost of each factor against the exact chain, in the same run.
std::string costTable() {
    std::ostringstream t;
    const std::vector<double> ns = costs();
    t << "Time per stereo frame at full drive (PreGain 1), against the exact chain in the same "
         "run (median of 7 rounds):\n\n| Factor | ns per frame | times the exact chain | aim |\n"
         "|---|---:|---:|---:|\n";
    for (std::size_t k = 0; k < std::size(kFactors); ++k) {
        char row[160];
        std::snprintf(
            row, sizeof row, "| %s | %.2f | %.1f | %s |\n",
            kFactors[k] == 1 ? "exact" : (std::to_string(kFactors[k]) + "x").c_str(), ns[k],
            ns[k] / ns[0],
            kFactors[k] == 1 ? "" : ("at most " + std::to_string(3 * kFactors[k] / 2)).c_str());
        t << row;
    }
    return t.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: vrel_oversampling_alias PRESETS.ttl [--write FILE | --check]\n");
        return 2;
    }
    const bool check = argc > 2 && std::strcmp(argv[2], "--check") == 0;
    const std::string write = argc > 3 && std::strcmp(argv[2], "--write") == 0 ? argv[3] : "";
    std::vector<Setting> settings{normalised("the demo (PreGain 0.02)", kPreGain, 0.02f)};
    for (const Setting& p : readPresets(argv[1])) settings.push_back(p);
    settings.push_back(normalised("PreGain 0.1", kPreGain, 0.1f));
    if (settings.size() < 3) {
        std::fprintf(stderr, "vrel_oversampling_alias: no presets in %s\n", argv[1]);
        return 2;
    }
    if (check) return checkAims(settings);
    const std::string tables = aliasTables(settings) + costTable();
    if (write.empty()) {
        std::fputs(tables.c_str(), stdout);
        return 0;
    }
    std::ofstream out(write);
    out << "<!-- Written by `cmake --build --preset release --target oversampling_figures` on "
        << machine() << ", " << today() << ". Run it again to refresh; do not edit by hand. -->\n\n"
        << tables;
    out.close();
    if (!out) {
        std::fprintf(stderr, "vrel_oversampling_alias: cannot write %s\n", write.c_str());
        return 1;
    }
    std::fputs(tables.c_str(), stdout);
    return 0;
}
