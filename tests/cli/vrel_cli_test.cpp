// The vrel command-line host, run as a user runs it.
#include <expat.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/plugin_loader.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int code;
    std::string output;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Result run(const std::string& args, const std::string& env = "") {
    const std::string command = env + " " + quote(VREL_TOOL_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::vector<std::vector<float>> testChannels(int channels, std::size_t frames) {
    std::vector<std::vector<float>> c(channels, std::vector<float>(frames));
    for (int ch = 0; ch < channels; ++ch)
        for (std::size_t i = 0; i < frames; ++i)
            c[ch][i] = static_cast<float>(0.8 * std::exp(-static_cast<double>(i % 9000) / 3000.0) *
                                          std::sin(0.01 * (ch + 1) * static_cast<double>(i)));
    return c;
}

void writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, int rate = 48000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& ch : channels) interleaved.push_back(ch[i]);
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(channels[0].size()));
    sf_close(f);
}

std::vector<std::vector<float>> readWav(const std::string& path, int* rate = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    if (rate) *rate = info.samplerate;
    std::vector<std::vector<float>> c(info.channels, std::vector<float>(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int ch = 0; ch < info.channels; ++ch) c[ch][i] = interleaved[i * info.channels + ch];
    return c;
}

VstIntPtr VREL_CALLBACK answerVersion(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The same signal processed through the loader directly, in blocks.
std::vector<std::vector<float>> processDirectly(const std::vector<std::vector<float>>& in, int block) {
    vrel::tools::PluginLibrary lib;
    EXPECT_TRUE(lib.open(VREL_PLUGIN_PATH)) << lib.error();
    AEffect* e = lib.entry()(&answerVersion);
    std::vector<std::vector<float>> out(2, std::vector<float>(in[0].size()));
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

class VrelCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(VREL_TEST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // No file but the named ones is left in the folder (no partial output).
    void expectOnly(std::vector<std::string> names) const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }
    fs::path dir;
};

TEST_F(VrelCli, StereoRenderEqualsDirectProcessing) {
    const auto in = testChannels(2, 20000);
    writeWav(path("in.wav"), in);
    const Result r = run("render " + quote(path("in.wav")) + " " + quote(path("out.wav")) + " --block 300");
    ASSERT_EQ(r.code, 0) << r.output;
    int rate = 0;
    const auto out = readWav(path("out.wav"), &rate);
    EXPECT_EQ(rate, 48000);
    const auto direct = processDirectly(in, 300);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], direct[0]);
    EXPECT_EQ(out[1], direct[1]);
    EXPECT_NE(r.output.find("PreCutOff"), std::string::npos) << "prints the parameters";
}

TEST_F(VrelCli, MonoRenderUsesSharedBufferAndWritesStereo) {
    const auto in = testChannels(1, 10001);
    writeWav(path("mono.wav"), in);
    const Result r = run("render -q " + quote(path("mono.wav")) + " " + quote(path("out.wav")));
    ASSERT_EQ(r.code, 0) << r.output;
    const auto out = readWav(path("out.wav"));
    ASSERT_EQ(out.size(), 2u);
    const auto direct = processDirectly(in, 512);
    EXPECT_EQ(out[0], direct[0]);
    EXPECT_EQ(out[1], direct[0]);
}

TEST_F(VrelCli, DrivesThePluginInHostOrder) {
    writeWav(path("in.wav"), testChannels(2, 1000), 44100);
    const std::string env = "VREL_PROBE_LOG=" + quote(path("calls.log"));
    const Result r = run("render " + quote(path("in.wav")) + " " + quote(path("out.wav")) +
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
        "dispatcher 0 0 0 0.000000",          // effOpen
        "dispatcher 10 0 0 44100.000000",     // effSetSampleRate
        "dispatcher 11 0 256 0.000000",       // effSetBlockSize
        "dispatcher 12 0 1 0.000000",         // effMainsChanged on
        "setParameter 0 0.250000",
        "processReplacing 256", "processReplacing 256", "processReplacing 256",
        "processReplacing 232",               // the last block is shorter
        "dispatcher 12 0 0 0.000000",         // effMainsChanged off
        "dispatcher 1 0 0 0.000000",          // effClose
    };
    EXPECT_EQ(calls, expected);
    const auto out = readWav(path("out.wav"));
    EXPECT_EQ(out[0][10], 0.25f * testChannels(2, 1000)[0][10]);
}

TEST_F(VrelCli, SetByNameOrIndex) {
    writeWav(path("in.wav"), testChannels(2, 100));
    for (const std::string set : {"PreGain=1", "pregain=1", "2=1", "PREGAIN=1.0"}) {
        const Result r = run("render " + quote(path("in.wav")) + " " + quote(path("out.wav")) + " --set " + set);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("1.000000   46.06392 dB"), std::string::npos) << set << "\n" << r.output;
    }
}

TEST_F(VrelCli, FailuresGiveTheirCodeAndNoFile) {
    writeWav(path("in.wav"), testChannels(2, 100));
    writeWav(path("quad.wav"), testChannels(4, 100));
    std::ofstream(path("text.wav")) << "this is not audio\n";
    std::ofstream(path("plugin.so")) << "not a library\n";
    const std::string in = quote(path("in.wav"));
    const std::string out = quote(path("out.wav"));
    const struct {
        std::string args;
        std::string env;
        int code;
        std::string says;
    } cases[] = {
        {"render " + quote(path("missing.wav")) + " " + out, "", 3, "does not exist"},
        {"render " + quote(path("text.wav")) + " " + out, "", 3, "not an audio file"},
        {"render " + quote(path("quad.wav")) + " " + out, "", 3, "4 channels"},
        {"render " + in + " " + quote(path("no/such/folder/out.wav")), "", 3, "does not exist"},
        {"render " + in + " /proc/vrel-out.wav", "", 3, "/proc"},
        {"render " + in + " " + quote(path("out.mp3")), "", 2, ".wav"},
        {"render " + in + " " + out + " --set Nope=0.5", "", 2, "PreCutOff"},
        {"render " + in + " " + out + " --set PreGain=1.5", "", 2, "from 0 to 1"},
        {"render " + in + " " + out + " --set PreGain=abc", "", 2, "from 0 to 1"},
        {"render " + in + " " + out + " --set 5=0.5", "", 2, "PostGain"},
        {"render " + in + " " + out + " --block 0", "", 2, "--block"},
        {"render " + in + " " + out + " --format mp3", "", 2, "format"},
        {"render " + in + " " + out + " --plot " + quote(path("p.png")), "", 2, "SVG"},
        {"render", "", 2, ""},
        {"frobnicate", "", 2, ""},
        {"render " + in + " " + out + " --plugin " + quote(path("plugin.so")), "", 4, "cannot load"},
        {"render " + in + " " + out + " --plugin /lib/x86_64-linux-gnu/libm.so.6", "", 4, "'main'"},
        {"render " + in + " " + out + " --plugin " + quote(VREL_PROBE_PLUGIN), "VREL_PROBE_MODE=null", 4, "no record"},
        {"render " + in + " " + out + " --plugin " + quote(VREL_PROBE_PLUGIN), "VREL_PROBE_MODE=magic", 4, "magic"},
        {"render " + in + " " + out + " --plugin " + quote(VREL_PROBE_PLUGIN), "VREL_PROBE_MODE=channels", 4, "6 inputs"},
        {"info --plugin " + quote(path("nothing.so")), "", 4, "cannot load"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args, c.env);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        if (c.code != 2 || !c.says.empty()) {
            // One line that says what is wrong.
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << "\n" << r.output;
        }
    }
    expectOnly({"in.wav", "quad.wav", "text.wav", "plugin.so"});
    EXPECT_FALSE(fs::exists("/proc/vrel-out.wav"));
}

TEST_F(VrelCli, DemoWritesDryProcessedAndWellFormedPlot) {
    const Result r = run("render " + quote(path("demo.flac")) + " --plot " + quote(path("demo.svg")));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("dry:"), std::string::npos);
    expectOnly({"demo.flac", "demo-dry.flac", "demo.svg"});
    const auto dry = readWav(path("demo-dry.flac"));
    const auto wet = readWav(path("demo.flac"));
    ASSERT_EQ(dry.size(), 2u);
    ASSERT_EQ(wet.size(), 2u);
    EXPECT_GT(dry[0].size(), 44100u * 3) << "a few seconds";

    std::ifstream file(path("demo.svg"));
    std::stringstream svg;
    svg << file.rdbuf();
    XML_Parser parser = XML_ParserCreate(nullptr);
    const std::string text = svg.str();
    const bool wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    EXPECT_TRUE(wellFormed) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                            << XML_GetCurrentLineNumber(parser);
    XML_ParserFree(parser);
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("polyline"), std::string::npos);
}

TEST_F(VrelCli, InfoAndBench) {
    Result r = run("info");
    ASSERT_EQ(r.code, 0) << r.output;
    for (const char* line : {"'Vrel' (1450337644)", "CanMono CanReplacing", "Env speed", "dB/sample",
                             "\"Default\"", "2in2out"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    r = run("bench --seconds 0.1 --block 64");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("ns"), std::string::npos);
    EXPECT_NE(r.output.find("real-time factor"), std::string::npos);
    r = run("bench --seconds 0.05 --plugin " + quote(VREL_PROBE_PLUGIN), "VREL_PROBE_MODE=mono");
    EXPECT_EQ(r.code, 0) << r.output;
}

}  // namespace
