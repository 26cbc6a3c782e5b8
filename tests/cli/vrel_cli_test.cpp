// The vrel command-line host, run as a user runs it.
#include <expat.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/oversampled_engine.h"
#include "tools/plugin_loader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<float>>;

struct Result {
    int code;
    std::string output;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the tool through the shell; `prefix` may set variables or change folder.
Result run(const std::string& args, const std::string& prefix = "", bool mergeStderr = true) {
    const std::string command = prefix + " " + quote(VREL_TOOL_PATH) + " " + args +
                                (mergeStderr ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

Channels testChannels(int channels, std::size_t frames) {
    Channels c(channels, std::vector<float>(frames));
    for (int ch = 0; ch < channels; ++ch)
        for (std::size_t i = 0; i < frames; ++i)
            c[ch][i] = static_cast<float>(0.8 * std::exp(-static_cast<double>(i % 9000) / 3000.0) *
                                          std::sin(0.01 * (ch + 1) * static_cast<double>(i)));
    return c;
}

void writeAudio(const std::string& path, const Channels& channels, int rate = 48000,
                int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                const std::map<int, std::string>& tags = {}) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    for (const auto& [id, text] : tags) sf_set_string(f, id, text.c_str());
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& ch : channels) interleaved.push_back(ch[i]);
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(channels[0].size()));
    sf_close(f);
}

struct Read {
    Channels channels;
    SF_INFO info{};
    std::vector<int> ints;  // interleaved, when asked for
    std::map<int, std::string> tags;
};

Read readAudio(const std::string& path, bool asInts = false) {
    Read r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!f) return r;
    const auto frames = static_cast<std::size_t>(r.info.frames);
    const int n = r.info.channels;
    std::vector<float> interleaved(frames * n);
    if (asInts) {
        r.ints.resize(frames * n);
        sf_readf_int(f, r.ints.data(), r.info.frames);
        sf_seek(f, 0, SEEK_SET);
    }
    sf_readf_float(f, interleaved.data(), r.info.frames);
    for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id)
        if (const char* t = sf_get_string(f, id)) r.tags[id] = t;
    sf_close(f);
    r.channels.assign(n, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < n; ++ch) r.channels[ch][i] = interleaved[i * n + ch];
    return r;
}

// A WAV header for float stereo at 48 kHz and `frames` frames of zeros
// behind it, as a sparse file: long inputs without using the disk.
void writeSilentWav(const std::string& path, std::uint64_t frames) {
    const std::uint32_t data = static_cast<std::uint32_t>(frames * 8);
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::string header = "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(3) + u16(2) +
                               u32(48000) + u32(48000 * 8) + u16(8) + u16(32) + "data" + u32(data);
    std::ofstream(path, std::ios::binary) << header;  // closed at the end of the statement
    fs::resize_file(path, header.size() + data);
}

std::uint64_t checksum(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c; file.get(c);) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return file.eof() ? h : 0;
}

VstIntPtr VREL_CALLBACK answerVersion(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                      float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The same signal processed through the loader directly, in blocks.
Channels processDirectly(const Channels& in, int block) {
    vrel::tools::PluginLibrary lib;
    EXPECT_TRUE(lib.open(VREL_PLUGIN_PATH)) << lib.error();
    AEffect* e = lib.entry()(&answerVersion);
    Channels out(2, std::vector<float>(in[0].size()));
    for (std::size_t start = 0; start < in[0].size(); start += block) {
        const auto n = static_cast<VstInt32>(std::min<std::size_t>(block, in[0].size() - start));
        float* ins[2] = {const_cast<float*>(in[0].data() + start),
                         const_cast<float*>(in[in.size() - 1].data() + start)};
        float* outs[2] = {out[0].data() + start, out[1].data() + start};
        e->processReplacing(e, ins, outs, n);
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    return out;
}

// A command line, its environment, and the exit code and text it must give.
struct ExpectedRun {
    std::string args;
    std::string env;
    int code;
    std::string says;
};

Result expectRun(const ExpectedRun& c) {
    const Result r = run(c.args, c.env);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    return r;
}

// Why `text` is not well-formed XML, or empty when it is.
std::string xmlError(const std::string& text) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    // Fed a line at a time, so that a failure names its line without expat's
    // position calls (deprecated in newer expat, in favour of ones older lacks).
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    bool wellFormed = true;
    while (wellFormed && std::getline(lines, line)) {
        ++lineNumber;
        line += '\n';
        const int size = static_cast<int>(line.size());
        wellFormed = XML_Parse(parser, line.data(), size, 0) == XML_STATUS_OK;
    }
    if (wellFormed) wellFormed = XML_Parse(parser, nullptr, 0, 1) == XML_STATUS_OK;
    const std::string error = wellFormed ? ""
                                         : std::string(XML_ErrorString(XML_GetErrorCode(parser))) +
                                               " at line " + std::to_string(lineNumber);
    XML_ParserFree(parser);
    return error;
}

class VrelCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(VREL_TEST_TMP) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ec;
        fs::remove_all(dir, ec);  // a tree deeper than PATH_MAX needs rm
        if (ec) std::system(("rm -rf " + quote(dir.string())).c_str());
        fs::create_directories(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string q(const std::string& name) const { return quote(path(name)); }
    // No file but the named ones is left in the folder (no partial output).
    void expectOnly(std::vector<std::string> names, const fs::path& where = {}) const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(where.empty() ? dir : where))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }
    // The full-disk half of TerminalsAndFullDisksAreNamed; `skipped` names
    // the part of the test that could not run here.
    void fullDisksAreNamed(const std::string& skipped);
    fs::path dir;
};

TEST_F(VrelCli, StereoRenderEqualsDirectProcessing) {
    const auto in = testChannels(2, 20000);
    writeAudio(path("in.wav"), in);
    const Result r = run("render " + q("in.wav") + " " + q("out.wav") + " --block 300");
    ASSERT_EQ(r.code, 0) << r.output;
    const Read out = readAudio(path("out.wav"));
    EXPECT_EQ(out.info.samplerate, 48000);
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << "float in, float out";
    const auto direct = processDirectly(in, 300);
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0], direct[0]);
    EXPECT_EQ(out.channels[1], direct[1]);
    EXPECT_NE(r.output.find("PreCutOff"), std::string::npos) << "prints the parameters";
}

TEST_F(VrelCli, MonoRenderUsesSharedBufferAndWritesStereoQuietly) {
    const auto in = testChannels(1, 10001);
    writeAudio(path("mono.wav"), in);
    const Result r = run("render -q " + q("mono.wav") + " " + q("out.wav"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "") << "--quiet prints nothing but errors";
    const Read out = readAudio(path("out.wav"));
    ASSERT_EQ(out.channels.size(), 2u);
    const auto direct = processDirectly(in, 512);
    EXPECT_EQ(out.channels[0], direct[0]);
    EXPECT_EQ(out.channels[1], direct[0]);
}

TEST_F(VrelCli, DrivesThePluginInHostOrder) {
    writeAudio(path("in.wav"), testChannels(2, 1000), 44100);
    const std::string env = "VREL_PROBE_LOG=" + q("calls.log");
    const Result r = run("render " + q("in.wav") + " " + q("out.wav") +
                             " --block 256 --set gain=0.25 --plugin " + quote(VREL_PROBE_PLUGIN),
                         env);
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream log(path("calls.log"));
    std::vector<std::string> calls;
    for (std::string line; std::getline(log, line);) {
        // Name, label and display queries may come at any point.
        if (line.rfind("dispatcher 6 ", 0) == 0 || line.rfind("dispatcher 7 ", 0) == 0 ||
            line.rfind("dispatcher 8 ", 0) == 0)
            continue;
        calls.push_back(line);
    }
    const std::vector<std::string> expected = {
        "main version 2400",
        "dispatcher 0 0 0 0.000000",       // effOpen
        "dispatcher 10 0 0 44100.000000",  // effSetSampleRate
        "dispatcher 11 0 256 0.000000",    // effSetBlockSize
        "dispatcher 12 0 1 0.000000",      // effMainsChanged on
        "host rate 44100 block 256",       // the host found through the record
        "setParameter 0 0.250000",
        "processReplacing 256",
        "processReplacing 256",
        "processReplacing 256",
        "processReplacing 232",        // the last block is shorter
        "dispatcher 12 0 0 0.000000",  // effMainsChanged off
        "dispatcher 1 0 0 0.000000",   // effClose
    };
    EXPECT_EQ(calls, expected);
    const Read out = readAudio(path("out.wav"));
    EXPECT_EQ(out.channels[0][10], 0.25f * testChannels(2, 1000)[0][10]);
}

TEST_F(VrelCli, SetByNameIndexOrUnit) {
    writeAudio(path("in.wav"), testChannels(2, 100));
    const struct {
        std::string set;
        std::string shows;
    } cases[] = {
        {"PreGain=1", "1.000000   46.06392 dB"},
        {"pregain=1", "1.000000   46.06392 dB"},
        {"pre_gain=1", "1.000000   46.06392 dB"},
        {"2=1", "1.000000   46.06392 dB"},
        {"PREGAIN=1.0", "1.000000   46.06392 dB"},
        {"PreGain=14dB", "14.00000 dB"},
        {"'PostGain=-3.5 dB'", "-3.50000 dB"},
        {"'PostGain=+6dB'", "6.000000 dB"},
        {"'Env speed=0.9'", "0.899990"},
        // Vrel's cut-offs and envelope in Hz and dB/s at the file's rate
        // (48 kHz), as the LV2 plug-in converts them; at 44.1 kHz 940 Hz
        // would be 0.500229.
        {"PreCutOff=940Hz", "0.487194"},
        {"'Env speed=26 dB/s'", "0.975416"},
        {"PostCutOff=20000Hz", "1.000000"},
        {"'Env speed=-0.00058dB/sample'", "0.973255"},
    };
    for (const auto& c : cases) {
        const Result r = run("render -y " + q("in.wav") + " " + q("out.wav") + " --set " + c.set);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(c.shows), std::string::npos) << c.set << "\n" << r.output;
    }
}

TEST_F(VrelCli, FailuresGiveTheirCodeAndNoFile) {
    writeAudio(path("in.wav"), testChannels(2, 100));
    writeAudio(path("quad.wav"), testChannels(4, 100));
    std::ofstream(path("text.wav")) << "this is not audio\n";
    std::ofstream(path("plugin.so")) << "not a library\n";
    const std::string in = q("in.wav");
    const std::string out = q("out.wav");
    const std::string probe = " --plugin " + quote(VREL_PROBE_PLUGIN);
    const ExpectedRun cases[] = {
        {"render " + q("missing.wav") + " " + out, "", 3, "does not exist"},
        {"render " + q("text.wav") + " " + out, "", 3, "not an audio file"},
        {"render " + q("quad.wav") + " " + out, "", 3, "4 channels"},
        {"render " + in + " " + q("no/such/folder/out.wav"), "", 3, "does not exist"},
        {"render " + in + " /proc/vrel-out.wav", "", 3, "/proc"},
        {"render " + in + " " + q("out.mp3"), "", 2, ".wav"},
        {"render " + in + " " + out + " --set Nope=0.5", "", 2, "PreCutOff"},
        {"render " + in + " " + out + " --set PreGain=1.5", "", 2, "from 0 to 1"},
        {"render " + in + " " + out + " --set PreGain=abc", "", 2, "from 0 to 1"},
        {"render " + in + " " + out + " --set PreGain=60dB", "", 2, "46.06392"},
        {"render " + in + " " + out + " --set PreGain=6Hz", "", 2, "\"dB\""},
        {"render " + in + " " + out + " --set PreCutOff=3Hz", "", 2, "5 .. 20000 Hz"},
        {"render " + in + " " + out + " --set 5=0.5", "", 2, "PostGain"},
        {"render " + in + " " + out + " --set novalue", "", 2, "NAME=VALUE"},
        {"render " + in + " " + out + " --block 0", "", 2, "--block"},
        {"render " + in + " " + out + " --format mp3", "", 2, "--format"},
        {"render " + in + " " + q("out.flac") + " --format float", "", 2, "FLAC"},
        {"render " + in + " " + out + " --plot " + q("p.png"), "", 2, "SVG"},
        {"render " + in + " - --type wav", "", 2, "standard output"},
        {"render " + in + " " + out + " " + out, "", 2, "-d DIR"},
        {"render " + in + " " + out + " --preset " + q("none.txt"), "", 3, "none.txt"},
        {"render", "", 2, ""},
        {"frobnicate", "", 2, ""},
        {"render " + in + " " + out + " --plugin " + q("plugin.so"), "", 4, "cannot load"},
        {"render " + in + " " + out + " --plugin /lib/x86_64-linux-gnu/libm.so.6", "", 4, "'main'"},
        {"render " + in + " " + out + probe, "VREL_PROBE_MODE=null", 4, "no record"},
        {"render " + in + " " + out + probe, "VREL_PROBE_MODE=magic", 4, "magic"},
        {"render " + in + " " + out + probe, "VREL_PROBE_MODE=channels", 4, "6 inputs"},
        {"info --plugin " + q("nothing.so"), "", 4, "cannot load"},
    };
    for (const auto& c : cases) {
        const Result r = expectRun(c);
        if (c.code != 2 || !c.says.empty()) {
            // One line that says what is wrong.
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << "\n"
                                                                             << r.output;
        }
    }
    expectOnly({"in.wav", "quad.wav", "text.wav", "plugin.so"});
    EXPECT_FALSE(fs::exists("/proc/vrel-out.wav"));
}

// Every way of pointing an output at a file that must not change: the file
// keeps its bytes, nothing else appears, and the message names the file.
TEST_F(VrelCli, NeverHarmsAFile) {
    writeAudio(path("song.wav"), testChannels(2, 3000));
    writeAudio(path("old.wav"), testChannels(1, 500));
    std::ofstream(path("old.svg")) << "<svg/>\n";
    fs::create_symlink("song.wav", path("link.wav"));
    fs::create_hard_link(path("song.wav"), path("hard.wav"));
    fs::create_directory(path("sub"));
    const std::string song = q("song.wav");
    const std::string probe = " --plugin " + quote(VREL_PROBE_PLUGIN);
    const ExpectedRun cases[] = {
        {"render " + song, "", 2, "needs an output"},
        {"render " + song + " " + song, "", 2, "same file"},
        {"render " + song + " " + song + " -y", "", 2, "same file"},
        {"render " + song + " " + q("sub/../song.wav") + " --overwrite", "", 2, "same file"},
        {"render " + song + " " + q("link.wav") + " -y", "", 2, "same file"},
        {"render " + song + " " + q("hard.wav") + " -y", "", 2, "same file"},
        {"render " + song + " -d " + quote(dir.string()) + " -y", "", 2, "same file"},
        {"render " + song + " " + q("out.wav") + " --save-preset " + song + " -y", "", 2,
         "same file"},
        {"render " + song + " " + q("old.wav"), "", 2, "old.wav exists"},
        {"render " + song + " " + q("out.wav") + " --plot " + q("old.svg"), "", 2,
         "old.svg exists"},
        {"demo " + q("old.wav"), "", 2, "old.wav exists"},
        {"render " + song + " " + q("old.wav") + " -y" + probe, "VREL_PROBE_MODE=null", 4,
         "no record"},
    };
    const std::vector<std::string> files = {"song.wav", "old.wav", "old.svg", "hard.wav"};
    std::map<std::string, std::uint64_t> before;
    for (const auto& f : files) before[f] = checksum(path(f));
    for (const auto& c : cases) {
        expectRun(c);
        for (const auto& f : files)
            EXPECT_EQ(checksum(path(f)), before[f]) << f << " after " << c.args;
        expectOnly({"song.wav", "old.wav", "old.svg", "link.wav", "hard.wav", "sub"});
    }
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
}

TEST_F(VrelCli, OverwriteReplacesAndKeepsPermissions) {
    writeAudio(path("in.wav"), testChannels(2, 3000));
    writeAudio(path("out.wav"), testChannels(1, 10));
    fs::permissions(path("out.wav"), fs::perms::owner_read | fs::perms::owner_write);
    const std::uint64_t old = checksum(path("out.wav"));
    const Result r = run("render -q -y " + q("in.wav") + " " + q("out.wav"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(checksum(path("out.wav")), old);
    EXPECT_EQ(readAudio(path("out.wav")).channels.size(), 2u);
    EXPECT_EQ(fs::status(path("out.wav")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    expectOnly({"in.wav", "out.wav"});
}

// Whether process `pid` holds a regular file of more than 1 MB open for
// writing in `folder`'s file system other than `except` (its input): the
// output filling, named or not.
bool writesInto(pid_t pid, const fs::path& folder, const fs::path& except) {
    struct stat where = {}, input = {};
    if (stat(folder.c_str(), &where) != 0 || stat(except.c_str(), &input) != 0) return false;
    std::error_code ec;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        struct stat st = {};
        if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == where.st_dev &&
            st.st_ino != input.st_ino && st.st_size > (1 << 20))
            return true;
    }
    return false;
}

// However the tool is ended while writing, nothing is left in the folder
// but what was there, the file it was to replace is unchanged, and the
// process ends by the signal. Unnamed files (O_TMPFILE) survive even
// kill -9; the fallback with a hidden name cleans up on every catchable
// signal.
TEST_F(VrelCli, NoWayOfEndingLeavesAFile) {
    writeSilentWav(path("long.wav"), 48000ull * 60 * 30);  // 30 minutes
    const struct {
        int signal;
        bool unnamed;  // false: the named fallback (VREL_TEST_NO_TMPFILE)
    } cases[] = {{SIGINT, true},   {SIGTERM, true},  {SIGHUP, true},   {SIGQUIT, true},
                 {SIGKILL, true},  {SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},
                 {SIGQUIT, false}, {SIGPIPE, false}, {SIGUSR1, false}};
    for (const auto& c : cases) {
        const std::string what = std::string(strsignal(c.signal)) + (c.unnamed ? "" : ", named");
        writeAudio(path("out.wav"), testChannels(1, 10));
        const std::uint64_t old = checksum(path("out.wav"));
        const std::string in = path("long.wav"), out = path("out.wav");
        const char* argv[] = {VREL_TOOL_PATH, "render",    "-q",   "-y",
                              in.c_str(),     out.c_str(), nullptr};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        if (!c.unnamed) env.emplace_back("VREL_TEST_NO_TMPFILE=1");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, VREL_TOOL_PATH, nullptr, nullptr, const_cast<char**>(argv),
                              envp.data()),
                  0);
        bool writing = false;
        for (int i = 0; i < 500 && !writing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            writing = writesInto(pid, dir, path("long.wav"));
        }
        EXPECT_TRUE(writing) << what << ": no output seen filling";
        kill(pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << what << ": ended by the signal";
        EXPECT_EQ(WTERMSIG(status), c.signal) << what;
        expectOnly({"long.wav", "out.wav"});
        EXPECT_EQ(checksum(path("out.wav")), old) << what;
    }
}

// Interrupted, a batch leaves its finished outputs and says which they are:
// each job's lines are out when it ends (with standard output a file, and
// with later jobs ending before an earlier, longer one), and what -q kept
// quiet is named on the way out.
TEST_F(VrelCli, InterruptedBatchSaysWhichOutputsAreComplete) {
    writeSilentWav(path("long.wav"), 48000ull * 60 * 30);  // 30 minutes
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        writeAudio(path(name), testChannels(2, 2000));
    const struct {
        std::vector<std::string> flags;
        bool longFirst;
    } cases[] = {{{"-j", "4"}, true},
                 {{"-j", "4", "-q"}, true},
                 {{"-j", "1"}, false},
                 {{"-j", "1", "-q"}, false}};
    for (const auto& c : cases) {
        fs::remove_all(path("out"));
        fs::create_directory(path("out"));
        std::vector<std::string> args = {VREL_TOOL_PATH, "render"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::vector<std::string> ins = {path("a.wav"), path("b.wav"), path("c.wav")};
        ins.insert(c.longFirst ? ins.begin() : ins.end(), path("long.wav"));
        args.insert(args.end(), ins.begin(), ins.end());
        for (const std::string& a : {std::string("-d"), path("out")}) args.push_back(a);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, path("said.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, VREL_TOOL_PATH, &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        bool small = false;
        for (int i = 0; i < 1000 && !small; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            small = fs::exists(path("out/a.wav")) && fs::exists(path("out/b.wav")) &&
                    fs::exists(path("out/c.wav")) && writesInto(pid, dir, path("long.wav"));
        }
        EXPECT_TRUE(small) << "the small files done while the long one renders";
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
        std::ifstream file(path("said.txt"));
        std::stringstream said;
        said << file.rdbuf();
        const std::string what = c.flags.back();
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            EXPECT_NE(said.str().find(path("out/") + name), std::string::npos)
                << what << ": " << name << " named\n"
                << said.str();
        expectOnly({"a.wav", "b.wav", "c.wav"}, dir / "out");
    }
}

// A reader that goes away (SIGPIPE) while audio goes to standard output
// leaves no empty plot or preset behind, named or unnamed.
TEST_F(VrelCli, BrokenPipeLeavesNoPlotOrPreset) {
    writeSilentWav(path("in.wav"), 48000ull * 60);
    for (const char* env : {"", "VREL_TEST_NO_TMPFILE=1"}) {
        const Result r = run("render " + q("in.wav") + " - --plot " + q("p.svg") +
                                 " --save-preset " + q("p.txt") + " | head -c 100 >/dev/null",
                             env);
        (void)r;  // the pipeline's status is head's
        expectOnly({"in.wav"});
    }
}

TEST_F(VrelCli, LongRenderKeepsMemoryFlat) {
    if (access("/usr/bin/time", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/time is missing (Debian package time)";
    if (VREL_SANITIZED) GTEST_SKIP() << "a sanitizer's shadow memory would be measured, not vrel's";
    const std::uint64_t frames = 48000ull * 60 * 20;  // 20 minutes of float stereo, 460 MB
    writeSilentWav(path("long.wav"), frames);
    // FLAC of silence takes almost no room; the plot streams as well.
    const Result r = run("render -q " + q("long.wav") + " " + q("out.flac") +
                             " --format pcm16 --dither none --plot " + q("long.svg"),
                         "/usr/bin/time -v -o " + q("time.txt"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(readAudio(path("out.flac")).info.frames, static_cast<sf_count_t>(frames));
    std::ifstream report(path("time.txt"));
    long peakKb = -1;
    for (std::string line; std::getline(report, line);)
        if (line.find("Maximum resident set size") != std::string::npos)
            peakKb = std::stol(line.substr(line.rfind(':') + 1));
    ASSERT_GT(peakKb, 0);
    std::printf("peak resident memory, 20 minutes at 48 kHz stereo: %ld kB\n", peakKb);
    EXPECT_LT(peakKb, 100 * 1024);
    fs::remove(path("long.wav"));
    fs::remove(path("out.flac"));
}

// Integer output is rounded to nearest (error within half an LSB, mean
// near 0), with TPDF dither by default at 16 bits; clipped samples are
// counted. The probe plug-in at gain 1 passes the input through unchanged.
TEST_F(VrelCli, IntegerOutputRoundsDithersAndCountsClipping) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.9f, 0.9f);
    Channels in(2, std::vector<float>(100000));
    for (auto& ch : in)
        for (float& v : ch) v = uniform(random);
    for (int i = 0; i < 10; ++i) in[0][i * 1000] = 1.5f, in[1][i * 1000] = -1.5f;
    writeAudio(path("in.wav"), in);
    const struct {
        std::string args;
        int bits;
        double maxError;  // LSB
        double variance;  // of the error, LSB²: 1/12 rounded, 1/4 with TPDF; 0: not
                          // checked (a float above 0.5 has only 24 bits to round)
    } cases[] = {
        {"--format pcm16 --dither none", 16, 0.5, 1.0 / 12},
        {"--format pcm16", 16, 1.5, 0.25},
        {"--format pcm24", 24, 0.5, 0},
        {"--format pcm24 --dither tpdf", 24, 1.5, 0},
    };
    for (const auto& c : cases) {
        const Result r = run("render -y " + q("in.wav") + " " + q("out.wav") +
                             " --set gain=1 --plugin " + quote(VREL_PROBE_PLUGIN) + " " + c.args);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("20 samples beyond full scale"), std::string::npos)
            << c.args << r.output;
        const Read out = readAudio(path("out.wav"), true);
        ASSERT_EQ(out.ints.size(), 200000u);
        const double scale = std::ldexp(1.0, c.bits - 1);
        double sum = 0, squares = 0, worst = 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < out.ints.size(); ++i) {
            const float x = in[i % 2][i / 2];
            const double q = std::ldexp(out.ints[i], c.bits - 32);
            if (std::fabs(x) > 1.0f) {
                EXPECT_EQ(q, x > 0 ? scale - 1 : -scale) << "clipped to full scale";
                continue;
            }
            const double e = q - static_cast<double>(x) * scale;
            sum += e, squares += e * e, worst = std::max(worst, std::fabs(e)), ++n;
        }
        const double mean = sum / n;
        EXPECT_LT(std::fabs(mean), 0.05) << c.args;
        EXPECT_LE(worst, c.maxError) << c.args;
        if (c.variance > 0) {
            EXPECT_NEAR(squares / n - mean * mean, c.variance, 0.02) << c.args;
        }
    }
}

TEST_F(VrelCli, OutputFollowsInputFormatAndKeepsTags) {
    const std::map<int, std::string> tags = {
        {SF_STR_TITLE, "Take 3"}, {SF_STR_ARTIST, "The Band"}, {SF_STR_COMMENT, "room mic"}};
    const struct {
        int inFormat;
        std::string out;
        int expected;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "o.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases) {
        const std::string in =
            (c.inFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "in.flac" : "in.wav";
        writeAudio(path(in), testChannels(2, 2000), 44100, c.inFormat, tags);
        const Result r = run("render -q -y " + q(in) + " " + q(c.out));
        ASSERT_EQ(r.code, 0) << r.output;
        const Read out = readAudio(path(c.out));
        EXPECT_EQ(out.info.format, c.expected) << in << " -> " << c.out;
        EXPECT_EQ(out.info.samplerate, 44100);
        if ((c.expected & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF) {  // AIFF holds no comment
            EXPECT_EQ(out.tags.at(SF_STR_TITLE), "Take 3") << in << " -> " << c.out;
            EXPECT_EQ(out.tags.at(SF_STR_ARTIST), "The Band") << in << " -> " << c.out;
        }
        fs::remove(path(in));
        fs::remove(path(c.out));
    }
}

TEST_F(VrelCli, TruncatedOrDamagedInputIsReported) {
    writeAudio(path("full.wav"), testChannels(2, 48000));
    fs::copy_file(path("full.wav"), path("cut.wav"));
    fs::resize_file(path("cut.wav"), 100000);
    Result r = run("render " + q("cut.wav") + " " + q("out.wav"));
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find("truncated"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("384000"), std::string::npos) << "what the header promises\n"
                                                          << r.output;
    expectOnly({"full.wav", "cut.wav"});

    // Through a pipe the shortfall shows at the end, and what came cannot be
    // read again: it is kept, and the run still fails.
    r = run("render - " + q("out.wav"), "cat " + q("cut.wav") + " |");
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find("promises 48000 frames"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("kept what was read in " + path("out.wav")), std::string::npos)
        << r.output;
    EXPECT_GT(readAudio(path("out.wav")).info.frames, 12400);
    fs::remove(path("out.wav"));

    r = run("render --allow-truncated " + q("cut.wav") + " " + q("out.wav"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("warning"), std::string::npos) << r.output;
    const auto frames = readAudio(path("out.wav")).info.frames;
    EXPECT_GT(frames, 12400);  // what 100,000 bytes hold after the header
    EXPECT_LE(frames, 12500);

    // NaN and infinite samples are counted.
    auto bad = testChannels(2, 1000);
    bad[0][5] = NAN, bad[1][6] = INFINITY, bad[0][7] = -INFINITY;
    writeAudio(path("nan.wav"), bad);
    r = run("render " + q("nan.wav") + " " + q("nan-out.wav"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("3 input samples were NaN or infinite"), std::string::npos) << r.output;
}

// A FLAC file cut anywhere (its decoder may stop with "lost sync" rather
// than at an end) is truncated: the message says what the header promised
// and what was read, and --allow-truncated keeps what was read.
TEST_F(VrelCli, TruncatedFlacIsTruncatedWhereverItIsCut) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    Channels in(2, std::vector<float>(240000));
    for (auto& ch : in)
        for (float& v : ch) v = noise(random);
    writeAudio(path("full.flac"), in, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const auto size = fs::file_size(path("full.flac"));
    for (const double share : {0.002, 0.04, 0.3, 0.63, 0.9}) {
        fs::copy_file(path("full.flac"), path("cut.flac"), fs::copy_options::overwrite_existing);
        fs::resize_file(path("cut.flac"), static_cast<std::uintmax_t>(share * size));
        Result r = run("render -q -y " + q("cut.flac") + " " + q("out.wav"));
        EXPECT_EQ(r.code, 3) << share << "\n" << r.output;
        EXPECT_NE(r.output.find("promises 240000 frames"), std::string::npos) << share << "\n"
                                                                              << r.output;
        r = run("render -q -y --allow-truncated " + q("cut.flac") + " " + q("out.wav"));
        EXPECT_EQ(r.code, 0) << share << "\n" << r.output;
        const auto frames = readAudio(path("out.wav")).info.frames;
        EXPECT_LT(frames, 240000) << share;
        EXPECT_GT(frames, share > 0.1 ? 0.5 * share * 240000 : -1) << share;
        fs::remove(path("out.wav"));
    }
}

TEST_F(VrelCli, StandardInputAndOutput) {
    // Longer than the head a FLAC stream keeps for libsndfile's seeks (1 MB),
    // and a WAV whose reader must not seek past its samples.
    const auto in = testChannels(2, 200000);
    writeAudio(path("in.wav"), in);
    Result r = run("render -q - " + q("out.wav"), "cat " + q("in.wav") + " |");
    ASSERT_EQ(r.code, 0) << r.output;
    const auto direct = processDirectly(in, 512);
    EXPECT_EQ(readAudio(path("out.wav")).channels, direct);

    writeAudio(path("in.flac"), in, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    r = run("render - - > " + q("piped.flac"), "cat " + q("in.flac") + " |", false);
    ASSERT_EQ(r.code, 0);
    const Read piped = readAudio(path("piped.flac"));
    EXPECT_EQ(piped.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(piped.info.frames, 200000);
    r = run("render " + q("in.wav") + " - --type au > " + q("piped.au"), "", false);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(readAudio(path("piped.au")).channels, direct) << "AU holds float";
}

TEST_F(VrelCli, BatchRendersEveryGoodInput) {
    writeAudio(path("a.wav"), testChannels(2, 1000));
    std::ofstream(path("bad.wav")) << "not audio\n";
    writeAudio(path("b.flac"), testChannels(1, 1000), 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    fs::create_directory(path("out"));
    const Result r =
        run("render -q " + q("a.wav") + " " + q("bad.wav") + " " + q("b.flac") + " -d " + q("out"));
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find("bad.wav"), std::string::npos) << r.output;
    expectOnly({"a.wav", "b.flac"}, dir / "out");
    EXPECT_EQ(readAudio(path("out/a.wav")).channels, processDirectly(testChannels(2, 1000), 512));
    EXPECT_EQ(readAudio(path("out/b.flac")).info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // All good: exit 0; existing outputs need -y.
    EXPECT_EQ(run("render -q " + q("a.wav") + " " + q("b.flac") + " -d " + q("out")).code, 2);
    EXPECT_EQ(run("render -q -y " + q("a.wav") + " " + q("b.flac") + " -d " + q("out")).code, 0);
}

TEST_F(VrelCli, PresetsRoundTrip) {
    writeAudio(path("in.wav"), testChannels(2, 5000));
    Result r = run("render -q " + q("in.wav") + " " + q("a.wav") +
                   " --set PreGain=14dB --set 'Env speed=0.9' --set post_gain=0.2 --save-preset " +
                   q("p.txt"));
    ASSERT_EQ(r.code, 0) << r.output;
    r = run("render -q " + q("in.wav") + " " + q("b.wav") + " --preset " + q("p.txt"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(readAudio(path("a.wav")).channels, readAudio(path("b.wav")).channels)
        << "the preset gives the same sound";

    std::ofstream(path("edited.txt"))
        << "# my preset\n\nPreGain = 1   # all the way\n  Env speed=0.5\n";
    r = run("render -y " + q("in.wav") + " " + q("b.wav") + " --preset " + q("edited.txt") +
            " --set PreGain=0.5");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("PreGain          0.500000"), std::string::npos) << "--set wins\n"
                                                                             << r.output;
    EXPECT_NE(r.output.find("Env speed        0.49999"), std::string::npos) << r.output;

    std::ofstream(path("broken.txt")) << "PreGain = 0.5\nthis line is wrong\n";
    r = run("render -y " + q("in.wav") + " " + q("b.wav") + " --preset " + q("broken.txt"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("broken.txt:2"), std::string::npos) << r.output;
}

TEST_F(VrelCli, DemoWritesDryProcessedAndWellFormedPlot) {
    const Result r =
        run("demo " + q("demo.flac") + " --plot " + q("demo.svg") + " --set PreGain=0.02");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("dry:"), std::string::npos);
    expectOnly({"demo.flac", "demo-dry.flac", "demo.svg"});
    const Read dry = readAudio(path("demo-dry.flac"));
    const Read wet = readAudio(path("demo.flac"));
    ASSERT_EQ(dry.channels.size(), 2u);
    ASSERT_EQ(wet.channels.size(), 2u);
    EXPECT_GT(dry.info.frames, 44100 * 3) << "a few seconds";

    std::ifstream file(path("demo.svg"));
    std::stringstream svg;
    svg << file.rdbuf();
    const std::string text = svg.str();
    EXPECT_EQ(xmlError(text), "");
    for (const char* part : {"<svg", "polyline", "PreGain 0.02", "dB/s)", "dB at 22050 Hz)", "dBFS",
                             "Spectrum", "processed right"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_LT(text.size(), 200000u) << "a picture of reasonable size";
}

TEST_F(VrelCli, InfoBenchVersionAndBarePluginName) {
    Result r = run("info");
    ASSERT_EQ(r.code, 0) << r.output;
    for (const char* line : {"'Vrel' (1450337644)", "CanMono CanReplacing", "Env speed",
                             "dB/sample", "\"Default\"", "2in2out", "0.000000 .. 46.06392 dB"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    r = run("bench --seconds 0.1 --block 64 --rate 48000 --set PreGain=1");
    ASSERT_EQ(r.code, 0) << r.output;
    for (const char* line : {"ns", "real-time factor", "48000 Hz", "PreGain 1 (46.06392 dB)"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    r = run("bench --seconds 0.05 --plugin " + quote(VREL_PROBE_PLUGIN), "VREL_PROBE_MODE=mono");
    EXPECT_EQ(r.code, 0) << r.output;
    r = run("--version");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("vrel 1."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("version 1"), std::string::npos) << r.output;

    fs::copy_file(VREL_PROBE_PLUGIN, path("probe.so"));
    writeAudio(path("in.wav"), testChannels(2, 100));
    r = run("render -q in.wav out.wav --plugin probe.so", "cd " + quote(dir.string()) + " &&");
    EXPECT_EQ(r.code, 0) << r.output;
}

}  // namespace

namespace {

std::string le32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le16(std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

// A WAV at 48 kHz (16-bit stereo unless told) whose header gives `dataSize`
// for `frames` frames of a ramp: what a writer that cannot seek back sends
// down a pipe.
void writeStreamWav(const std::string& path, std::uint32_t dataSize, std::uint32_t frames,
                    int bits = 16, int channels = 2) {
    const int bytes = bits / 8, align = bytes * channels;
    std::string samples;
    for (std::uint32_t i = 0; i < frames * channels; ++i)
        samples += le32((i * 37) % 20000).substr(0, bytes);
    std::ofstream(path, std::ios::binary)
        << "RIFF" << le32(dataSize == 0 ? 36 : dataSize + 36) << "WAVEfmt " << le32(16) << le16(1)
        << le16(channels) << le32(48000) << le32(48000 * align) << le16(align) << le16(bits)
        << "data" << le32(dataSize) << samples;
}

bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// Every output of a run is checked against every input and every other
// output before anything is rendered; a clash is refused by name, with or
// without -y, and nothing changes.
TEST_F(VrelCli, ClashesWithinARunAreRefusedBeforeRendering) {
    for (const char* sub : {"a", "b", "c", "out"}) fs::create_directory(path(sub));
    writeAudio(path("a/x.wav"), testChannels(2, 2000));
    writeAudio(path("b/x.wav"), testChannels(1, 1000));
    writeAudio(path("c/x.wav"), testChannels(1, 500));
    writeAudio(path("a/y.wav"), testChannels(1, 700));
    fs::create_hard_link(path("a/y.wav"), path("c/y.wav"));
    const std::string ax = q("a/x.wav"), bx = q("b/x.wav"), cx = q("c/x.wav");
    const ExpectedRun cases[] = {
        {"render " + ax + " " + bx + " -d " + q("b"), "", 2, "same file as input"},
        {"render -y " + ax + " " + bx + " -d " + q("b"), "", 2, "same file as input"},
        {"render -y " + ax + " " + cx + " -d " + q("out"), "", 2, "two outputs"},
        {"render -y " + ax + " " + q("a/y.wav") + " -d " + q("c"), "", 2, "same file as input"},
        {"render -y " + ax + " " + q("out/o.wav") + " --save-preset " + q("out/o.wav"), "", 2,
         "two outputs"},
        {"render -y " + ax + " " + q("out/o.wav") + " --plot " + q("out/p.svg") +
             " --save-preset " + q("out/p.svg"),
         "", 2, "two outputs"},
        {"render -y " + ax + " " + q("out/o.wav") + " --preset " + q("p.txt") + " --save-preset " +
             q("p.txt"),
         "", 2, "same file as input"},
    };
    std::ofstream(path("p.txt")) << "PreGain = 0.5\n";
    std::map<std::string, std::uint64_t> before;
    for (const char* f : {"a/x.wav", "b/x.wav", "c/x.wav", "a/y.wav", "p.txt"})
        before[f] = checksum(path(f));
    for (const auto& c : cases) {
        expectRun(c);
        for (const auto& [f, sum] : before) EXPECT_EQ(checksum(path(f)), sum) << f << c.args;
        expectOnly({}, dir / "out");
    }
}

// Special files are never turned into regular files, with or without -y.
TEST_F(VrelCli, SpecialFilesAreNeverReplaced) {
    writeAudio(path("in.wav"), testChannels(2, 1000));
    ASSERT_EQ(mkfifo(path("fifo.wav").c_str(), 0644), 0);
    std::vector<std::pair<std::string, std::string>> targets = {{"fifo.wav", "FIFO"}};
    // A device of our own (the null device's numbers), never the system's.
    if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        fs::create_symlink(path("null"), path("null.wav"));
        targets.push_back({"null.wav", "character device"});
    } else {
        std::printf("device node part skipped: mknod needs root\n");
    }
    for (const auto& [name, kind] : targets)
        for (const char* flag : {"", " -y"})
            expectRun(
                {std::string("render") + flag + " " + q("in.wav") + " " + q(name), "", 2, kind});
    struct stat st = {};
    ASSERT_EQ(lstat(path("fifo.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (targets.size() > 1) {
        ASSERT_EQ(stat(path("null.wav").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// An output that is a link to nothing is refused before rendering, with or
// without -y, alone or in a batch: the link stays a link, no file appears.
TEST_F(VrelCli, DanglingLinksAreRefusedBeforeRendering) {
    writeAudio(path("in.wav"), testChannels(2, 1000));
    fs::create_directory(path("out"));
    fs::create_symlink("nowhere/gone.wav", path("out/in.wav"));
    fs::create_symlink("loop.wav", path("out/loop.wav"));
    const ExpectedRun cases[] = {
        {"render " + q("in.wav") + " " + q("out/in.wav"), "", 2, "nowhere/gone.wav"},
        {"render -y " + q("in.wav") + " " + q("out/in.wav"), "", 2, "nowhere/gone.wav"},
        {"render -y " + q("in.wav") + " -d " + q("out"), "", 2, "is a link to"},
        {"render -y " + q("in.wav") + " " + q("out/loop.wav"), "", 2, "is a link to"},
    };
    for (const auto& c : cases) {
        expectRun(c);
        EXPECT_TRUE(fs::is_symlink(path("out/in.wav")));
        EXPECT_TRUE(fs::is_symlink(path("out/loop.wav")));
        expectOnly({"in.wav", "loop.wav"}, dir / "out");
    }
}

TEST_F(VrelCli, ReplacingAnotherUsersFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
    writeAudio(path("in.wav"), testChannels(2, 1000));
    writeAudio(path("out.wav"), testChannels(1, 10));
    ASSERT_EQ(chown(path("out.wav").c_str(), 1234, 2345), 0);
    ASSERT_EQ(run("render -q -y " + q("in.wav") + " " + q("out.wav")).code, 0);
    struct stat st = {};
    ASSERT_EQ(stat(path("out.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    EXPECT_EQ(readAudio(path("out.wav")).channels.size(), 2u) << "replaced";
}

// WAV and AU of unknown length, as ffmpeg, SoX and vrel itself write them
// down a pipe, are read to their end; a stream whose header gives a length
// it does not reach is still truncated.
TEST_F(VrelCli, StreamsOfUnknownLengthAreReadToTheEnd) {
    const std::uint32_t frames = 30000;
    const struct {
        std::uint32_t dataSize;
        int code;
    } cases[] = {{0, 0}, {0xFFFFFFFF, 0}, {0x7FFFF000, 0}, {frames * 4 + 4000, 3}};
    for (const auto& c : cases) {
        writeStreamWav(path("s.wav"), c.dataSize, frames);
        const Result r = run("render -q -y - " + q("out.wav"), "cat " + q("s.wav") + " |");
        EXPECT_EQ(r.code, c.code) << std::hex << c.dataSize << "\n" << r.output;
        if (c.code == 0) {
            EXPECT_EQ(readAudio(path("out.wav")).info.frames, frames) << std::hex << c.dataSize;
            // Written as RF64 in case it grows past 4 GiB, it is turned back
            // into WAV (the extensible kind) when it stays small.
            EXPECT_EQ(readAudio(path("out.wav")).info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX)
                << "a small stream stays WAV";
        } else {
            EXPECT_NE(r.output.find("truncated"), std::string::npos) << r.output;
        }
        fs::remove(path("out.wav"));
    }
    // vrel's own AU down a pipe, into vrel.
    writeAudio(path("in.wav"), testChannels(2, 50000));
    Result r = run("render -q " + q("in.wav") + " - --type au | " + quote(VREL_TOOL_PATH) +
                   " render -q - " + q("au.wav"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(readAudio(path("au.wav")).info.frames, 50000);
    // A writer slow to start (a second before its first byte) is waited for.
    writeAudio(path("in.flac"), testChannels(2, 50000), 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    r = run("render -q - " + q("slow.wav"), "(sleep 1; cat " + q("in.flac") + ") |");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(readAudio(path("slow.wav")).info.frames, 50000);
    if (!have("sox")) {
        std::printf("SoX part skipped: sox is not installed\n");
        return;
    }
    r = run("render -q - " + q("sox.wav"),
            "sox -q " + q("in.wav") + " -t raw - | sox -q -t raw -r 48000 -c 2 -e float -b 32 - " +
                "-t wav - |");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(readAudio(path("sox.wav")).info.frames, 50000);
}

// A stream of unknown length (its data size 0, 0xFFFFFFFF, SoX's 0x7FFFF000,
// or that rounded down to whole 24-bit frames as SoX writes it) is read
// whole however it comes: saved to a file (by `| tee` or `| cat >`), down a
// pipe as -, as /dev/stdin, or through a named pipe as <(...) gives.
TEST_F(VrelCli, StreamsOfUnknownLengthAreWholeHoweverTheyCome) {
    const std::uint32_t frames = 3000;
    const struct {
        std::uint32_t dataSize;
        int bits, channels;
    } streams[] = {{0, 16, 2},          {0xFFFFFFFF, 16, 2}, {0x7FFFF000, 16, 2},
                   {0x7FFFEFFC, 24, 2}, {0x7FFFEFFF, 24, 1}, {0xFFFFFFFF, 24, 1}};
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const std::string s = q("s.wav");
    const struct {
        std::string how, prefix, input;
    } ways[] = {{"a file", "", s},
                {"-", "cat " + s + " |", "-"},
                {"/dev/stdin", "cat " + s + " |", "/dev/stdin"},
                {"< a file as /dev/stdin", "", "/dev/stdin < " + s},
                {"a named pipe", "cat " + s + " > " + q("fifo") + " &", q("fifo")}};
    for (const auto& c : streams) {
        writeStreamWav(path("s.wav"), c.dataSize, frames, c.bits, c.channels);
        for (const auto& way : ways) {
            const Result r = run("render -q -y " + way.input + " " + q("out.wav"), way.prefix);
            EXPECT_EQ(r.code, 0) << std::hex << c.dataSize << " through " << way.how << "\n"
                                 << r.output;
            EXPECT_EQ(readAudio(path("out.wav")).info.frames, frames)
                << std::hex << c.dataSize << " through " << way.how;
            fs::remove(path("out.wav"));
        }
    }
    if (!have("sox")) {
        std::printf("SoX part skipped: sox is not installed\n");
        return;
    }
    for (const char* channels : {"1", "2"}) {
        const Result r =
            run("render -q - " + q("take.wav"), "sox -q -n -b 24 -c " + std::string(channels) +
                                                    " -r 48000 -t wav - synth 1 sine 440 |");
        EXPECT_EQ(r.code, 0) << channels << " channels\n" << r.output;
        EXPECT_EQ(readAudio(path("take.wav")).info.frames, 48000) << channels << " channels";
        fs::remove(path("take.wav"));
    }
}

// An input without samples gives a valid empty file where the container has
// one, and is refused before rendering where it has none (FLAC, AIFF),
// read from a file or from a pipe; nothing is left.
TEST_F(VrelCli, EmptyInputsGiveValidFilesOrNone) {
    writeAudio(path("empty.wav"), Channels(2));
    const struct {
        std::string out;
        int code;
    } cases[] = {{"o.flac", 3}, {"o.aiff", 3}, {"o.wav", 0}, {"o.au", 0}};
    for (const auto& c : cases) {
        for (const std::string& prefix : {std::string(), "cat " + q("empty.wav") + " |"}) {
            const std::string in = prefix.empty() ? q("empty.wav") : "-";
            const Result r = run("render -q " + in + " " + q(c.out), prefix);
            EXPECT_EQ(r.code, c.code) << c.out << " from " << in << "\n" << r.output;
            if (c.code != 0) {
                EXPECT_NE(r.output.find("holds no samples"), std::string::npos) << r.output;
                expectOnly({"empty.wav"});
                continue;
            }
            const Read out = readAudio(path(c.out));
            EXPECT_EQ(out.info.channels, 2) << c.out << " reads back";
            EXPECT_EQ(out.info.frames, 0) << c.out;
            fs::remove(path(c.out));
        }
    }
    // Empty, with a chunk after its samples: still empty, not a stream whose
    // length is unknown (the chunk is not read as samples).
    std::ofstream(path("list.wav"), std::ios::binary)
        << "RIFF" << le32(56) << "WAVEfmt " << le32(16) << le16(1) << le16(2) << le32(48000)
        << le32(192000) << le16(4) << le16(16) << "data" << le32(0) << "LIST" << le32(12)
        << "INFOISFT" << le32(0);
    const Result r = run("render -q " + q("list.wav") + " " + q("list-out.wav"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(readAudio(path("list-out.wav")).info.frames, 0);
}

// A plot of an input whose name holds a byte that is not UTF-8, control
// characters or markup is still well-formed XML.
TEST_F(VrelCli, PlotOfAnyNameIsWellFormed) {
    for (const std::string& name :
         {std::string("take\xff\xfe.wav"), std::string("a\x01\x1b[31mb.wav"),
          std::string("<&'\">.wav"), std::string("half\xe2\x82.wav")}) {
        writeAudio(path(name), testChannels(2, 2000));
        const Result r =
            run("render -q -y " + q(name) + " " + q("o.wav") + " --plot " + q("p.svg"));
        ASSERT_EQ(r.code, 0) << r.output;
        std::ifstream file(path("p.svg"));
        std::stringstream svg;
        svg << file.rdbuf();
        EXPECT_EQ(xmlError(svg.str()), "") << name;
        fs::remove(path("p.svg"));
    }
}

// Past 4 GiB a WAV output is RF64, which every sample reaches; AIFF, which
// cannot hold it, is refused before anything is rendered. The input is a
// sparse 16-bit mono file (1 GiB) that becomes 32-bit float stereo.
TEST_F(VrelCli, OutputsPastFourGibiBytes) {
    if (VREL_SANITIZED) GTEST_SKIP() << "4 GiB through a sanitizer takes minutes";
    const std::uint64_t frames = (1ull << 29) + 4096;  // 8 bytes a frame out: 4 GiB + 32 kB
    const std::uint32_t data = static_cast<std::uint32_t>(frames * 2);
    {
        std::ofstream file(path("long.wav"), std::ios::binary);
        file << "RIFF" << le32(36 + data) << "WAVEfmt " << le32(16) << le16(1) << le16(1)
             << le32(48000) << le32(96000) << le16(2) << le16(16) << "data" << le32(data);
    }
    fs::resize_file(path("long.wav"), 44 + static_cast<std::uintmax_t>(data));
    const fs::space_info space = fs::space(dir);
    if (space.available < (6ull << 30)) GTEST_SKIP() << "needs 6 GB free for the output";
    const std::string probe = " --plugin " + quote(VREL_PROBE_PLUGIN) + " --set gain=1";
    Result r = run("render " + q("long.wav") + " " + q("out.aiff") + " --format float" + probe);
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find("4 GiB"), std::string::npos) << r.output;
    expectOnly({"long.wav"});
    r = run("render -q " + q("long.wav") + " " + q("out.wav") + " --format float" + probe);
    ASSERT_EQ(r.code, 0) << r.output;
    SF_INFO info{};
    SNDFILE* f = sf_open(path("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames));
    EXPECT_EQ(info.channels, 2);
    sf_close(f);
    fs::remove(path("out.wav"));
    fs::remove(path("long.wav"));
}

// FAT and exFAT images mounted through FUSE in `dir`, as memory cards are;
// each is unmounted when this ends. The ones that cannot be made or mounted
// here are named in `skipped`.
class Cards {
public:
    struct Card {
        std::string name, mount, unmount;
    };
    explicit Cards(const fs::path& dir) {
        if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
            skipped = "FUSE mounts need root and /dev/fuse";
            return;
        }
        const struct {
            std::string name, make, mount, unmount;
        } systems[] = {
            // Root unmounts FUSE file systems with umount (Debian 13 has no
            // fusermount, only fuse3's fusermount3).
            {"fusefat", "mkfs.vfat -C {img} 16384", "fusefat -o rw+ {img} {dir}", "umount {dir}"},
            {"exfat-fuse", "truncate -s 16M {img} && mkfs.exfat {img}",
             "mount.exfat-fuse \"$(losetup -f --show {img})\" {dir}",
             "umount {dir}; losetup -j {img} | cut -d: -f1 | xargs -r losetup -d"},
        };
        for (const auto& fsys : systems) {
            const std::string img = (dir / (fsys.name + ".img")).string();
            const std::string mnt = (dir / fsys.name).string();
            auto fill = [&](std::string command) {
                for (const auto& [key, value] :
                     {std::pair<std::string, std::string>{"{img}", quote(img)},
                      {"{dir}", quote(mnt)}})
                    for (std::size_t at; (at = command.find(key)) != std::string::npos;)
                        command.replace(at, key.size(), value);
                return command + " >/dev/null 2>&1";
            };
            fs::create_directory(mnt);
            if (std::system(fill(fsys.make).c_str()) != 0 ||
                std::system(fill(fsys.mount).c_str()) != 0) {
                skipped +=
                    (skipped.empty() ? "" : "; ") + fsys.name + ": cannot make or mount it here";
                continue;
            }
            cards.push_back({fsys.name, mnt, fill(fsys.unmount)});
        }
    }
    ~Cards() {
        for (const Card& card : cards) std::system(card.unmount.c_str());
    }
    std::vector<Card> cards;
    std::string skipped;
};

// On FAT and exFAT through FUSE (no hard links, no rename without
// replacing, no permissions; Debian 13's fusefat not even a rename over an
// existing name) new and replaced outputs work, and an existing one is still
// refused without -y.
TEST_F(VrelCli, FatAndExfatThroughFuse) {
    writeAudio(path("in.wav"), testChannels(2, 5000));
    const Cards cards(dir);
    if (!cards.skipped.empty()) std::printf("skipped: %s\n", cards.skipped.c_str());
    if (cards.cards.empty()) GTEST_SKIP() << cards.skipped;
    for (const auto& card : cards.cards) {
        const std::string& mnt = card.mount;
        const std::string out = quote(mnt + "/out.wav");
        Result r = run("render -q " + q("in.wav") + " " + out);
        EXPECT_EQ(r.code, 0) << card.name << " new\n" << r.output;
        r = run("render -q " + q("in.wav") + " " + out);
        EXPECT_EQ(r.code, 2) << card.name << " exists\n" << r.output;
        r = run("render -q -y " + q("in.wav") + " " + out + " --set PreGain=1");
        EXPECT_EQ(r.code, 0) << card.name << " replaced\n" << r.output;
        r = run("render -q " + q("in.wav") + " " + quote(mnt + "/b.wav"), "VREL_TEST_NO_TMPFILE=1");
        EXPECT_EQ(r.code, 0) << card.name << " named fallback\n" << r.output;
        EXPECT_EQ(readAudio(mnt + "/out.wav").info.frames, 5000) << card.name;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(mnt)) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"b.wav", "out.wav"})) << card.name;
    }
}

// A card does not tell upper from lower case: two outputs whose names differ
// only in case are one file there, and are refused before anything is
// rendered, with or without -y, one job or several at once.
TEST_F(VrelCli, NamesThatDifferInCaseClashOnACard) {
    for (const char* sub : {"x", "y"}) fs::create_directory(path(sub));
    writeAudio(path("x/Take.wav"), testChannels(2, 3000));
    writeAudio(path("y/take.wav"), testChannels(1, 2000));
    writeAudio(path("y/Émile.wav"), testChannels(1, 1000));
    writeAudio(path("x/émile.wav"), testChannels(1, 1000));
    const Cards cards(dir);
    if (!cards.skipped.empty()) std::printf("skipped: %s\n", cards.skipped.c_str());
    if (cards.cards.empty()) GTEST_SKIP() << cards.skipped;
    for (const auto& card : cards.cards) {
        const std::string to = " -d " + quote(card.mount);
        const std::string takes = " " + q("x/Take.wav") + " " + q("y/take.wav");
        const ExpectedRun cases[] = {
            {"render" + takes + to, "", 2, "upper from lower case"},
            {"render -y" + takes + to, "", 2, "upper from lower case"},
            {"render -y -j 2" + takes + to, "", 2, "upper from lower case"},
            {"render -y " + q("y/Émile.wav") + " " + q("x/émile.wav") + to, "", 2,
             "upper from lower case"},
        };
        for (const auto& c : cases) {
            expectRun(c);
            expectOnly({}, card.mount);
        }
    }
    // A folder that tells them apart takes both.
    fs::create_directory(path("out"));
    const Result r =
        run("render -q " + q("x/Take.wav") + " " + q("y/take.wav") + " -d " + q("out"));
    EXPECT_EQ(r.code, 0) << r.output;
    expectOnly({"Take.wav", "take.wav"}, dir / "out");
}

// An MP3 without a Xing header has no length in advance: it is rendered as
// far as it decodes, not called truncated.
TEST_F(VrelCli, Mp3WithoutLengthHeaderIsNotTruncated) {
    if (!have("lame")) GTEST_SKIP() << "lame (Debian package lame) makes the MP3s";
    for (const int rate : {44100, 22050}) {
        writeAudio(path("in.wav"), testChannels(2, rate * 3), rate,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        ASSERT_EQ(std::system(("lame --quiet -t " + q("in.wav") + " " + q("in.mp3")).c_str()), 0);
        const Result r = run("render -q -y " + q("in.mp3") + " " + q("out.wav"));
        EXPECT_EQ(r.code, 0) << rate << "\n" << r.output;
        EXPECT_GE(readAudio(path("out.wav")).info.frames, rate * 3) << rate;
    }
}

// In -d mode an input whose container vrel does not write gets the nearest
// one it does, and --type chooses one for every output.
TEST_F(VrelCli, BatchChoosesAContainerVrelWrites) {
    writeAudio(path("a.w64"), testChannels(2, 1000), 48000, SF_FORMAT_W64 | SF_FORMAT_PCM_24);
    writeAudio(path("b.caf"), testChannels(1, 1000), 48000, SF_FORMAT_CAF | SF_FORMAT_PCM_16);
    writeAudio(path("c.wav"), testChannels(2, 1000));
    fs::create_directory(path("out"));
    const std::string ins = q("a.w64") + " " + q("b.caf") + " " + q("c.wav");
    Result r = run("render -q " + ins + " -d " + q("out"));
    ASSERT_EQ(r.code, 0) << r.output;
    expectOnly({"a.wav", "b.aiff", "c.wav"}, dir / "out");
    EXPECT_EQ(readAudio(path("out/a.wav")).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    r = run("render -q --type flac " + ins + " -d " + q("out"));
    ASSERT_EQ(r.code, 0) << r.output;
    expectOnly({"a.wav", "b.aiff", "c.wav", "a.flac", "b.flac", "c.flac"}, dir / "out");
    expectRun({"render " + q("c.wav") + " " + q("o.wav") + " --type wav", "", 2, "-d mode"});
    expectRun({"render " + q("c.wav") + " - --type wav", "", 2, "FLAC or AU"});
}

// bext, cue markers, smpl loops, cart and iXML go from WAV to WAV; into
// another container they are named in a warning, which -q keeps and
// --no-warnings silences.
TEST_F(VrelCli, StudioChunksAreCarriedOrNamed) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "Scene 12 take 3");
    std::strcpy(bext.originator, "FieldRec");
    bext.time_reference_low = 172800000;
    EXPECT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    SF_CUES cues{};
    cues.cue_count = 2;
    for (int i = 0; i < 2; ++i) {
        cues.cue_points[i].indx = i + 1;
        cues.cue_points[i].position = cues.cue_points[i].sample_offset = 1000 * (i + 1);
        cues.cue_points[i].fcc_chunk = 0x61746164;  // "data"
    }
    EXPECT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    SF_INSTRUMENT inst{};
    inst.basenote = 60;
    inst.velocity_hi = inst.key_hi = 127;
    inst.loop_count = 1;
    inst.loops[0] = {SF_LOOP_FORWARD, 500, 1500, 0};
    EXPECT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    std::string ixml = "<BWFXML><SCENE>12</SCENE></BWFXML>";
    SF_CHUNK_INFO chunk{};
    std::memcpy(chunk.id, "iXML", 4);
    chunk.id_size = 4;
    chunk.datalen = static_cast<unsigned>(ixml.size());
    chunk.data = ixml.data();
    EXPECT_EQ(sf_set_chunk(f, &chunk), SF_ERR_NO_ERROR);
    std::vector<int> silence(2 * 3000);
    sf_writef_int(f, silence.data(), 3000);
    sf_close(f);

    Result r = run("render -q " + q("in.wav") + " " + q("out.wav"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "") << "nothing dropped";
    f = sf_open(path("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO bextOut{};
    SF_CUES cuesOut{};
    SF_INSTRUMENT instOut{};
    EXPECT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &bextOut, sizeof bextOut), SF_TRUE);
    EXPECT_STREQ(bextOut.description, "Scene 12 take 3");
    EXPECT_STREQ(bextOut.originator, "FieldRec");
    EXPECT_EQ(bextOut.time_reference_low, 172800000u);
    EXPECT_EQ(sf_command(f, SFC_GET_CUE, &cuesOut, sizeof cuesOut), SF_TRUE);
    ASSERT_EQ(cuesOut.cue_count, 2u);
    EXPECT_EQ(cuesOut.cue_points[1].sample_offset, 2000u);
    EXPECT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &instOut, sizeof instOut), SF_TRUE);
    EXPECT_EQ(instOut.loop_count, 1);
    EXPECT_EQ(instOut.loops[0].end, 1500u);
    SF_CHUNK_INFO want{};
    std::memcpy(want.id, "iXML", 4);
    want.id_size = 4;
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(f, &want);
    ASSERT_NE(it, nullptr) << "iXML kept";
    SF_CHUNK_INFO got = want;
    ASSERT_EQ(sf_get_chunk_size(it, &got), SF_ERR_NO_ERROR);
    std::string text(got.datalen, '\0');
    got.data = text.data();
    ASSERT_EQ(sf_get_chunk_data(it, &got), SF_ERR_NO_ERROR);
    EXPECT_EQ(text.substr(0, ixml.size()), ixml);
    sf_close(f);

    r = run("render -q " + q("in.wav") + " " + q("out.flac"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("bext, cue, smpl, iXML"), std::string::npos) << r.output;
    r = run("render -q -y --no-warnings " + q("in.wav") + " " + q("out.flac"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

// An extensible WAV's speakers (side left and right) stay with the audio
// into a WAV, and are named in a warning where they cannot.
TEST_F(VrelCli, SpeakerLayoutIsKeptOrNamed) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path("side.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    int sides[2] = {SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    ASSERT_EQ(sf_command(f, SFC_SET_CHANNEL_MAP_INFO, sides, sizeof sides), SF_TRUE);
    std::vector<int> silence(2 * 3000);
    sf_writef_int(f, silence.data(), 3000);
    sf_close(f);
    Result r = run("render -q " + q("side.wav") + " " + q("out.wav"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "") << "nothing dropped";
    f = sf_open(path("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    int map[2] = {-1, -1};
    EXPECT_EQ(sf_command(f, SFC_GET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    EXPECT_EQ(map[0], SF_CHANNEL_MAP_SIDE_LEFT);
    EXPECT_EQ(map[1], SF_CHANNEL_MAP_SIDE_RIGHT);
    sf_close(f);
    r = run("render -q " + q("side.wav") + " " + q("out.flac"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("speakers (side left, side right) were not kept"), std::string::npos)
        << r.output;
}

// -j renders several inputs at once: the same files, the same messages in
// the same order (each file's whole), the same exit code as one at a time.
TEST_F(VrelCli, ParallelBatchMatchesOneAtATime) {
    std::string ins;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        if (i == 5) {
            std::ofstream(path(name)) << "not audio\n";
        } else {
            auto audio = testChannels(2, 3000 + 997 * i);
            if (i == 8) audio[0][10] = 3.0f;  // clips at 16 bits
            writeAudio(path(name), audio, 48000,
                       SF_FORMAT_WAV | (i % 2 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT));
        }
        ins.append(" ").append(q(name));
    }
    fs::create_directory(path("one"));
    fs::create_directory(path("many"));
    const std::string probe =
        " --plugin " + quote(VREL_PROBE_PLUGIN) + " --set gain=1 --format pcm16";
    auto masked = [&](std::string text) {  // the output folders under one name
        for (const std::string& folder : {path("one"), path("many")})
            for (std::size_t at; (at = text.find(folder)) != std::string::npos;)
                text.replace(at, folder.size(), "OUT");
        return text;
    };
    // Standard output and standard error apart (merged, their lines would
    // interleave as the buffers happen to fill).
    struct Run {
        int code;
        std::string out, err;
    };
    auto render = [&](const std::string& jobs, const std::string& folder) {
        const Result r = run("render -j " + jobs + ins + " -d " + q(folder) + probe + " >" +
                                 q(folder + ".out") + " 2>" + q(folder + ".err") + "; }",
                             "{");
        std::ifstream out(path(folder + ".out")), err(path(folder + ".err"));
        std::stringstream o, e;
        o << out.rdbuf();
        e << err.rdbuf();
        return Run{r.code, masked(o.str()), masked(e.str())};
    };
    // Each job's messages are printed when it ends: in the order the jobs
    // end, each whole (standard output's ends with its "processed:" line).
    auto sortedBlocks = [](const std::string& text, const std::string& ending) {
        std::vector<std::string> blocks(1);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            blocks.back() += line + "\n";
            if (line.rfind(ending, 0) == 0) blocks.emplace_back();
        }
        std::sort(blocks.begin(), blocks.end());
        return blocks;
    };
    const Run one = render("1", "one");
    const Run many = render("5", "many");
    EXPECT_EQ(one.code, 3) << one.err;
    EXPECT_EQ(many.code, one.code);
    EXPECT_EQ(sortedBlocks(many.out, "processed:"), sortedBlocks(one.out, "processed:"))
        << "each file's table and lines whole";
    EXPECT_EQ(sortedBlocks(many.err, ""), sortedBlocks(one.err, ""))
        << "each file's warnings and errors";
    EXPECT_NE(many.err.find("clipped"), std::string::npos) << many.err;
    EXPECT_NE(many.err.find("in5.wav is not an audio file"), std::string::npos) << many.err;
    for (int i = 0; i < 12; ++i) {
        if (i == 5) continue;
        const std::string name = "in" + std::to_string(i) + ".wav";
        EXPECT_EQ(checksum(path("one/" + name)), checksum(path("many/" + name))) << name;
    }
}

// Every error of a batch names the file it is about: out of descriptors
// (ulimit -n) with many jobs at once, and names a card refuses.
TEST_F(VrelCli, BatchErrorsNameTheirFile) {
    fs::create_directory(path("in"));
    fs::create_directory(path("out"));
    std::string ins;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "in/f" + std::to_string(i) + ".wav";
        writeAudio(path(name), testChannels(2, 2000));
        ins += " " + q(name);
    }
    const Result r = run("render -q -j 8" + ins + " -d " + q("out"), "ulimit -n 14;");
    std::istringstream lines(r.output);
    int errors = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("vrel:", 0) != 0 || line == "vrel: not every input was rendered") continue;
        ++errors;
        EXPECT_TRUE(std::regex_search(line, std::regex("\\bf[0-9]+\\.wav"))) << line;
    }
    if (errors == 0) std::printf("descriptor part proved nothing: every job found descriptors\n");

    const Cards cards(dir);
    if (cards.cards.empty()) GTEST_SKIP() << cards.skipped;
    if (!cards.skipped.empty()) std::printf("skipped: %s\n", cards.skipped.c_str());
    for (const char* name : {"a:b.wav", "why?.wav"}) writeAudio(path(name), testChannels(1, 500));
    for (const auto& card : cards.cards) {
        for (const char* name : {"a:b.wav", "why?.wav"}) {
            for (const char* env : {"", "VREL_TEST_NO_TMPFILE=1"})
                expectRun({"render " + q(name) + " -d " + quote(card.mount), env, 3,
                           std::string("refuses the name ") + name});
        }
        expectOnly({}, card.mount);
    }
}

// Folders nested `depth` deep under `root`, each named `part`, made by
// descriptor (the whole path is longer than PATH_MAX); the deepest, open.
int makeDeep(const fs::path& root, const std::string& part, int depth) {
    int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, part.c_str(), 0755);
        const int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

// Paths past PATH_MAX: from a working folder deeper than 4,096 bytes, and
// an output whose hidden name beside it would pass the limit, every way of
// writing (new, replaced, the named fallback) works, as the folder is used
// by descriptor.
TEST_F(VrelCli, PathsPastPathMaxWork) {
    writeAudio(path("in.wav"), testChannels(2, 1000));
    const std::string part(200, 'd');
    const int deep = makeDeep(dir, part, 22);
    ASSERT_GE(deep, 0);
    // bash, whose cd goes a folder at a time (dash's cd gives up past PATH_MAX).
    std::string cd = "cd " + dir.string();
    for (int i = 0; i < 22; ++i) cd += " && cd " + part;
    const std::string in = q("in.wav");
    const struct {
        std::string args, env;
    } deepCases[] = {{"render -q " + in + " out.wav", ""},
                     {"render -q -y " + in + " out.wav", ""},
                     {"render -q -y " + in + " out.wav", "VREL_TEST_NO_TMPFILE=1"},
                     {"render -q " + in + " named.wav", "VREL_TEST_NO_TMPFILE=1"},
                     {"render -q " + in + " -d .", ""},
                     {"render -q " + in + " p.wav --plot p.svg --save-preset p.txt", ""}};
    for (const auto& c : deepCases) {
        const Result r = run(c.args, c.env + " bash -c " + quote(cd + " && exec \"$0\" \"$@\""));
        EXPECT_EQ(r.code, 0) << c.env << " " << c.args << "\n" << r.output;
    }
    std::vector<std::string> written;
    for (const char* name : {"out.wav", "named.wav", "in.wav", "p.wav", "p.svg", "p.txt"}) {
        struct stat st = {};
        if (fstatat(deep, name, &st, 0) == 0 && st.st_size > 0) written.push_back(name);
    }
    close(deep);
    EXPECT_EQ(written.size(), 6u);

    // A folder whose path leaves room for the output's name, not for the
    // hidden one beside it.
    fs::path near = dir;
    while (near.string().size() < 4096 - 260) near /= std::string(200, 'e');
    near /= std::string(4096 - 48 - near.string().size() - 1, 'f');
    fs::create_directories(near);
    const std::string out = (near / "take-number-001-of-the-session.wav").string();
    ASSERT_LT(out.size(), 4096u);
    for (const char* env : {"", "VREL_TEST_NO_TMPFILE=1"}) {
        for (const char* flag : {"", "-y "}) {
            const Result r = run(std::string("render -q ") + flag + in + " " + quote(out), env);
            EXPECT_EQ(r.code, 0) << env << " " << flag << "\n" << r.output;
        }
        EXPECT_EQ(fs::file_size(out), fs::file_size(path("in.wav"))) << env;  // float in, float out
        fs::remove(out);
    }
    expectOnly({}, near);
    std::system(("rm -rf " + q(part)).c_str());
}

// A batch of several files at a time shows its progress (files done, the
// slowest file's share) on a terminal, and nothing of it elsewhere.
TEST_F(VrelCli, ParallelBatchShowsProgressOnATerminal) {
    if (!have("script")) GTEST_SKIP() << "script (bsdutils) gives the terminal";
    writeSilentWav(path("long.wav"), 48000ull * 60 * 5);
    writeAudio(path("short.wav"), testChannels(2, 1000));
    fs::create_directory(path("out"));
    const std::string args =
        "render -y -j 2 " + q("long.wav") + " " + q("short.wav") + " -d " + q("out");
    Result r = run(
        "", "script -qec " + quote(quote(VREL_TOOL_PATH) + " " + args) + " /dev/null </dev/null #");
    EXPECT_NE(r.output.find("done] slowest: long.wav"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("%"), std::string::npos) << r.output;
    r = run(args);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.find("slowest"), std::string::npos) << "not on a terminal\n" << r.output;
}

// A name's newline or escape sequence is printed escaped, never raw (it
// could fake a line or colour the terminal), in results and in errors.
TEST_F(VrelCli, ControlCharactersInNamesArePrintedEscaped) {
    const std::string name = "a\nvrel: done\x1b[31m.wav";
    writeAudio(path(name), testChannels(2, 1000));
    fs::create_directory(path("out"));
    const std::string missing = q("gone\x1b]0;title\x07.wav");
    const ExpectedRun cases[] = {
        {"render " + q(name) + " -d " + q("out"), "", 0, "a\\nvrel: done\\x1b[31m.wav"},
        {"render " + q(name) + " " + q("o.wav") + " --set PreGain=2", "", 2, "from 0 to 1"},
        {"render " + missing + " " + q("o.wav"), "", 3, "gone\\x1b]0;title\\x07.wav"},
        {"render -j 2 " + q(name) + " " + missing + " -d " + q("out") + " -y", "", 3,
         "gone\\x1b]0;title\\x07.wav"},
    };
    for (const auto& c : cases) {
        const Result r = expectRun(c);
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\x07'), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("\nvrel: done"), std::string::npos) << r.output;
    }
}

// What render --help says standard input reads is what it reads, through -
// and through /dev/stdin alike.
TEST_F(VrelCli, StandardInputReadsWhatHelpSays) {
    const Result help = run("render --help");
    EXPECT_NE(help.output.find("(WAV, AIFF, FLAC, Ogg or AU)"), std::string::npos) << help.output;
    const struct {
        std::string name;
        int format;
    } types[] = {{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                 {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                 {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                 {"in.au", SF_FORMAT_AU | SF_FORMAT_FLOAT}};
    for (const auto& t : types) {
        writeAudio(path(t.name), testChannels(2, 30000), 48000, t.format);
        for (const char* input : {"-", "/dev/stdin"}) {
            const Result r = run("render -q -y " + std::string(input) + " " + q("out.wav"),
                                 "cat " + q(t.name) + " |");
            EXPECT_EQ(r.code, 0) << t.name << " through " << input << "\n" << r.output;
            EXPECT_EQ(readAudio(path("out.wav")).info.frames, 30000) << t.name << " " << input;
            fs::remove(path("out.wav"));
        }
    }
}

// Smaller cases that once gave cryptic messages or wrong results.
TEST_F(VrelCli, SmallerCasesGiveClearAnswers) {
    writeAudio(path("in.wav"), testChannels(2, 1000));
    writeAudio(path("rate384k.wav"), testChannels(2, 1000), 384000);
    fs::create_directory(path("folder"));
    writeStreamWav(path("rate0.wav"), 4000, 1000);
    writeStreamWav(path("ratebig.wav"), 4000, 1000);
    for (const auto& [name, rate] :
         {std::pair<std::string, std::uint32_t>{"rate0.wav", 0}, {"ratebig.wav", 2147483647}}) {
        std::fstream file(path(name), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(24);
        file << le32(rate);
    }
    std::ofstream(path("bom.txt")) << "\xEF\xBB\xBFPreGain = 0.25\n";
    const std::string in = q("in.wav");
    const ExpectedRun cases[] = {
        {"render " + in + " " + q("o.wav") + " --preset " + q("folder"), "", 3, "is a folder"},
        {"render " + in + " -dash.wav", "", 2, "./-dash.wav"},
        {"render " + q("rate0.wav") + " " + q("o.wav"), "", 3, "sample rate or channel count is 0"},
        {"render " + q("ratebig.wav") + " " + q("o.wav"), "", 3, "2147483647 Hz"},
        {"render " + q("rate384k.wav") + " " + q("o.ogg"), "", 2, "192000 Hz"},
        {"render " + in + " " + q(std::string(300, 'n') + ".wav"), "", 2, "at most 255"},
        {"render -q " + in + " " + q("bom.wav") + " --preset " + q("bom.txt"), "", 0, ""},
        {"render -q " + in + " " + q(std::string(244, 'l') + ".wav"), "", 0, ""},
        {"render -q " + in + " " + q(std::string(246, 'm') + ".wav"), "VREL_TEST_NO_TMPFILE=1", 0,
         ""},
    };
    for (const auto& c : cases) expectRun(c);
    EXPECT_EQ(readAudio(path("bom.wav")).info.frames, 1000);
    // -q keeps warnings; --no-warnings drops them.
    auto loud = testChannels(2, 1000);
    loud[0][3] = 2.0f;
    writeAudio(path("loud.wav"), loud);
    const std::string probe = " --plugin " + quote(VREL_PROBE_PLUGIN) + " --set gain=1";
    Result r = run("render -q " + q("loud.wav") + " " + q("l.wav") + " --format pcm16" + probe);
    EXPECT_NE(r.output.find("clipped"), std::string::npos) << r.output;
    r = run("render -q -y --no-warnings " + q("loud.wav") + " " + q("l.wav") + " --format pcm16" +
            probe);
    EXPECT_EQ(r.output, "");
}

// A terminal as standard input or output, and a disk that fills under an
// Ogg render, are named as such.
TEST_F(VrelCli, TerminalsAndFullDisksAreNamed) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    Channels in(2, std::vector<float>(48000 * 30));
    for (auto& ch : in)
        for (float& v : ch) v = noise(random);
    writeAudio(path("in.wav"), in);
    // A pseudo-terminal for both ends, where script can make one (a root
    // without /dev/pts cannot).
    std::string noTerminal;
    if (!have("script"))
        noTerminal = "script (bsdutils) is missing";
    else if (std::system("script -qec true /dev/null </dev/null >/dev/null 2>&1") != 0)
        noTerminal = "script cannot make a pseudo-terminal here";
    if (noTerminal.empty()) {
        for (const auto& [args, says] :
             {std::pair<std::string, std::string>{"render - " + q("o.wav"),
                                                  "standard input is a terminal"},
              {"render " + q("in.wav") + " -", "standard output is a terminal"}}) {
            const Result r = run("", "script -qec " + quote(quote(VREL_TOOL_PATH) + " " + args) +
                                         " /dev/null </dev/null #");
            EXPECT_NE(r.output.find(says), std::string::npos) << args << "\n" << r.output;
        }
    }
    fullDisksAreNamed(noTerminal.empty() ? "" : "terminal part skipped: " + noTerminal + "; ");
}

void VrelCli::fullDisksAreNamed(const std::string& skipped) {
    if (geteuid() != 0) GTEST_SKIP() << skipped << "a small file system to fill needs root (mount)";
    fs::create_directory(path("small"));
    if (std::system(("mount -t tmpfs -o size=256k tmpfs " + q("small")).c_str()) != 0)
        GTEST_SKIP() << skipped << "cannot mount a tmpfs here";
    for (const char* out : {"small/o.ogg", "small/o.flac"}) {
        const Result r = run("render -q " + q("in.wav") + " " + q(out));
        EXPECT_EQ(r.code, 3) << out << "\n" << r.output;
        EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
    }
    expectOnly({}, dir / "small");
    std::system(("umount " + q("small")).c_str());
    if (!skipped.empty()) GTEST_SKIP() << skipped << "the full disks were named";
}

// --oversample N: the output is the engine's OversampledEngine at N, bit for
// bit (the tool runs the plug-in at N times the rate between the same
// samplers), dropped by the latency so that it is as long as the input and
// lined up with it; stereo and mono, with a block size of its own.
TEST_F(VrelCli, OversampledRenderIsTheEnginesLinedUpWithTheInput) {
    const float values[vrel::kNumParams] = {0.9f, 0.95f, 0.3f, 0.8f, 0.4f};
    std::string sets;
    for (int i = 0; i < vrel::kNumParams; ++i)
        sets += " --set " + std::to_string(i) + "=" + std::to_string(values[i]);
    // Also an input shorter than the latency: the output is as long.
    for (const auto& [channels, frames] : {std::pair{2, 7001}, {1, 7001}, {2, 2}}) {
        const auto in = testChannels(channels, static_cast<std::size_t>(frames));
        writeAudio(path("in.wav"), in);
        for (int factor : {2, 16}) {
            SCOPED_TRACE(testing::Message() << channels << " channels at " << factor);
            const Result r = run("render -y " + q("in.wav") + " " + q("out.wav") + " --block 300" +
                                 sets + " --oversample " + std::to_string(factor));
            ASSERT_EQ(r.code, 0) << r.output;
            EXPECT_NE(r.output.find("oversampling: " + std::to_string(factor) + "x"),
                      std::string::npos)
                << r.output;
            const Read out = readAudio(path("out.wav"));
            ASSERT_EQ(out.info.frames, frames);

            vrel::OversampledEngine engine;
            engine.setFactor(factor);
            for (int i = 0; i < vrel::kNumParams; ++i)
                engine.setParameter(i, std::stof(std::to_string(values[i])));
            const int latency = engine.latency();
            const auto n = static_cast<std::size_t>(frames + latency);
            std::vector<float> l(n, 0.0f), r2(n, 0.0f), ol(n), orr(n);
            std::copy(in[0].begin(), in[0].end(), l.begin());
            std::copy(in[channels - 1].begin(), in[channels - 1].end(), r2.begin());
            if (channels == 1)
                engine.processShared(l.data(), ol.data(), orr.data(), static_cast<int>(n));
            else
                engine.processStereo(l.data(), r2.data(), ol.data(), orr.data(),
                                     static_cast<int>(n));
            EXPECT_EQ(out.channels[0], std::vector<float>(ol.begin() + latency, ol.end()));
            EXPECT_EQ(out.channels[1], std::vector<float>(orr.begin() + latency, orr.end()));
        }
    }
}

// The lag at which two signals correlate best, within ±20 frames.
int bestLag(const std::vector<float>& a, const std::vector<float>& b) {
    int best = 99;
    double bestSum = -1;
    for (int lag = -20; lag <= 20; ++lag) {
        double sum = 0;
        for (std::size_t i = 100; i + 100 < a.size(); ++i)
            sum +=
                static_cast<double>(a[i]) * b[static_cast<std::size_t>(static_cast<int>(i) + lag)];
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    return best;
}

// At drive 1 the effect is nearly linear: the demo's render at 16 times the
// rate lines up with the exact one, their cross-correlation peaking at lag 0;
// so does white noise, with as much energy at 15 to 20 kHz as below 5 kHz
// (the first half-band's delay grows towards 20 kHz: docs/oversampling.md).
TEST_F(VrelCli, OversampledRenderAtDriveOneLinesUpWithTheExactOne) {
    for (const char* factor : {"1", "16"}) {
        const Result r = run(std::string("demo -q -y ") + q(std::string("x") + factor + ".wav") +
                             " --set PreGain=0 --oversample " + factor);
        ASSERT_EQ(r.code, 0) << r.output;
    }
    const auto exact = readAudio(path("x1.wav")).channels;
    const auto over = readAudio(path("x16.wav")).channels;
    ASSERT_EQ(exact[0].size(), over[0].size());
    EXPECT_EQ(bestLag(exact[0], over[0]), 0);
    EXPECT_EQ(bestLag(exact[1], over[1]), 0);

    Channels noise(1, std::vector<float>(20000));
    std::uint32_t seed = 9;
    for (float& x : noise[0]) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.4f * static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-31f;
    }
    writeAudio(path("noise.wav"), noise, 44100);
    for (const char* factor : {"1", "16"})
        ASSERT_EQ(
            run(std::string("render -q -y ") + q("noise.wav") + " " +
                q(std::string("n") + factor + ".wav") + " --set PreGain=0 --oversample " + factor)
                .code,
            0);
    EXPECT_EQ(
        bestLag(readAudio(path("n1.wav")).channels[0], readAudio(path("n16.wav")).channels[0]), 0);
}

// "oversampling = N" in a preset is --oversample N; a saved preset keeps it;
// --oversample wins; a factor that is none is refused.
TEST_F(VrelCli, PresetsCarryTheOversamplingFactor) {
    writeAudio(path("in.wav"), testChannels(2, 3000));
    Result r = run("render -q " + q("in.wav") + " " + q("a.wav") +
                   " --set PreGain=0.2 --oversample 4 --save-preset " + q("p.txt"));
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream saved(path("p.txt"));
    const std::string text((std::istreambuf_iterator<char>(saved)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("oversampling     = 4"), std::string::npos) << text;
    r = run("render -q " + q("in.wav") + " " + q("b.wav") + " --preset " + q("p.txt"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(readAudio(path("a.wav")).channels, readAudio(path("b.wav")).channels);
    r = run("render -q " + q("in.wav") + " " + q("c.wav") + " --preset " + q("p.txt") +
            " --oversample 1");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(readAudio(path("a.wav")).channels, readAudio(path("c.wav")).channels);
    for (const char* bad : {"oversampling = 3", "oversampling = 2x"}) {
        std::ofstream(path("bad.txt")) << bad << "\n";
        expectRun({"render -y " + q("in.wav") + " " + q("d.wav") + " --preset " + q("bad.txt"), "",
                   2, "oversampling takes 1, 2, 4, 8 or 16"});
    }
    expectRun(
        {"render -y " + q("in.wav") + " " + q("d.wav") + " --oversample 3", "", 2, "--oversample"});
    expectRun({"bench --seconds 0.05 --oversample 2", "", 0, "2x costs"});
}
