// EffectBase on its own: the record, the basic dispatcher, the requests to
// the host and the record setters, with a recording host callback.
#include "vst2/effect_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/unit/recording_host.h"
#include "vst2/entry.h"

namespace {

using vrel::test::HostCall;
using vrel::test::RecordingHost;

// An effect that records which operations the dispatcher reached.
class ProbeEffect : public EffectBase {
public:
    // Defaults of one program and five parameters; the base constructor fills the record from
    // these counts.
    ProbeEffect(audioMasterCallback host, VstInt32 programs = 1, VstInt32 params = 5)
        : EffectBase(host, programs, params) {}
    // destroyed counts destructor runs across all instances, so the close test can see the effect
    // deleted exactly once.
    ~ProbeEffect() override { ++destroyed; }

    void process(float**, float**, VstInt32) noexcept override {}
    void open() noexcept override { calls.push_back("open"); }
    void close() noexcept override { calls.push_back("close"); }
    void suspend() noexcept override { calls.push_back("suspend"); }
    void resume() noexcept override { calls.push_back("resume"); }
    // to_string prints a float with six decimals, so 0.25 logs as 0.250000.
    void setParameter(VstInt32 index, float value) noexcept override {
        calls.push_back("setParameter " + std::to_string(index) + " " + std::to_string(value));
    }
    float getVu() noexcept override { return vu; }
    // Logs which kind of chunk was asked for, then returns the base's answer, so the dispatcher
    // result is the default one.
    VstInt32 getChunk(void** data, bool isPreset) noexcept override {
        calls.push_back(std::string("getChunk ") + (isPreset ? "preset" : "bank"));
        return EffectBase::getChunk(data, isPreset);
    }
    VstInt32 setChunk(void* data, VstInt32 size, bool isPreset) noexcept override {
        calls.push_back("setChunk " + std::to_string(size) + (isPreset ? " preset" : " bank"));
        return EffectBase::setChunk(data, size, isPreset);
    }
    // Hands the editor to the base's editor member, which owns it from then on; the editor is
    // destroyed with the effect.
    void attachEditor(EffectEditor* e) { editor.reset(e); }
    VstInt32 flags() const { return record.flags; }

    std::vector<std::string> calls;
    float vu = 0.0f;
    static inline int destroyed = 0;
};

// An editor that logs each call and answers 11 from editGetRect and 12 from editOpen, so the test
// can see those results come through.
class FakeEditor : public EffectEditor {
public:
    // Keeps a reference to the log, which must outlive the editor since the destructor writes to
    // it.
    explicit FakeEditor(std::vector<std::string>& log) : log_(log) {}
    ~FakeEditor() override { log_.push_back("editor destroyed"); }
    VstInt32 editGetRect(void*) override {
        log_.push_back("editGetRect");
        return 11;
    }
    VstInt32 editOpen(void*) override {
        log_.push_back("editOpen");
        return 12;
    }
    void editClose() override { log_.push_back("editClose"); }
    void editIdle() override { log_.push_back("editIdle"); }

private:
    std::vector<std::string>& log_;
};

TEST(EffectBaseRecord, ConstructorFillsRecord) {
    RecordingHost host;
    // Three programs and seven parameters go straight to numPrograms and numParams.
    ProbeEffect fx(host.callback(), 3, 7);
    const AEffect& r = *fx.getAeffect();
    EXPECT_EQ(r.magic, 0x56737450);
    EXPECT_NE(r.dispatcher, nullptr);
    EXPECT_NE(r.process, nullptr);
    EXPECT_NE(r.processReplacing, nullptr);
    EXPECT_NE(r.setParameter, nullptr);
    EXPECT_NE(r.getParameter, nullptr);
    EXPECT_EQ(r.numPrograms, 3);
    EXPECT_EQ(r.numParams, 7);
    EXPECT_EQ(r.numInputs, 1);
    EXPECT_EQ(r.numOutputs, 2);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.resvd1, 0);
    EXPECT_EQ(r.resvd2, 0);
    EXPECT_EQ(r.initialDelay, 0);
    EXPECT_EQ(r.realQualities, 0);
    EXPECT_EQ(r.offQualities, 0);
    EXPECT_EQ(r.ioRatio, 1.0f);
    EXPECT_EQ(r.object, &fx);
    EXPECT_EQ(r.user, nullptr);
    EXPECT_EQ(r.uniqueID, 0x4E6F4566);
    EXPECT_EQ(r.version, 1);
    for (unsigned char b : r.future) EXPECT_EQ(b, 0);
    EXPECT_EQ(fx.getSampleRate(), 44100.0f);
    EXPECT_EQ(fx.getBlockSize(), 1024);
    EXPECT_EQ(fx.getProgram(), 0);
    EXPECT_TRUE(host.calls.empty()) << "the constructor calls nothing of the host";
}

// One opcode with its arguments, the result the dispatcher must give, and the override calls it
// must reach in order.
struct DispatchCase {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    VstIntPtr result;
    std::vector<std::string> calls;
};

class BasicDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(BasicDispatch, CallsAndAnswers) {
    const DispatchCase& c = GetParam();
    RecordingHost host;
    ProbeEffect fx(host.callback());
    EXPECT_EQ(fx.dispatcher(c.opcode, c.index, c.value, nullptr, c.opt), c.result);
    EXPECT_EQ(fx.calls, c.calls);
    // None of the basic opcodes sends anything to the host.
    EXPECT_TRUE(host.calls.empty());
}

// effMainsChanged suspends on value 0 and resumes on any other, even -1; effIdentify answers its
// constant whatever the arguments; chunk requests are a preset when index is nonzero and a bank
// when it is zero, and setChunk gets its size from value; editor opcodes with no editor attached,
// and unknown opcodes such as 59, 1000 and -1, do nothing and give 0. effClose through this member
// dispatcher only runs close and answers 0.
INSTANTIATE_TEST_SUITE_P(
    Opcodes, BasicDispatch,
    ::testing::Values(
        DispatchCase{effOpen, 0, 0, 0.0f, 0, {"open"}},
        DispatchCase{effClose, 0, 0, 0.0f, 0, {"close"}},
        DispatchCase{effMainsChanged, 0, 0, 0.0f, 0, {"suspend"}},
        DispatchCase{effMainsChanged, 0, 1, 0.0f, 0, {"resume"}},
        DispatchCase{effMainsChanged, 0, -1, 0.0f, 0, {"resume"}},
        DispatchCase{effIdentify, 9, 9, 9.0f, 0x4E764566, {}},
        DispatchCase{effGetChunk, 5, 0, 0.0f, 0, {"getChunk preset"}},
        DispatchCase{effGetChunk, 0, 0, 0.0f, 0, {"getChunk bank"}},
        DispatchCase{effSetChunk, -1, 77, 0.0f, 0, {"setChunk 77 preset"}},
        DispatchCase{effSetChunk, 0, 77, 0.0f, 0, {"setChunk 77 bank"}},
        DispatchCase{effGetVu, 0, 0, 0.0f, 0, {}}, DispatchCase{effEditGetRect, 0, 0, 0.0f, 0, {}},
        DispatchCase{effEditOpen, 0, 0, 0.0f, 0, {}}, DispatchCase{effEditClose, 0, 0, 0.0f, 0, {}},
        DispatchCase{effEditIdle, 0, 0, 0.0f, 0, {}}, DispatchCase{effEditDraw, 1, 1, 1.0f, 0, {}},
        DispatchCase{effEditMouse, 1, 1, 1.0f, 0, {}}, DispatchCase{effEditKey, 1, 1, 1.0f, 0, {}},
        DispatchCase{effEditTop, 1, 1, 1.0f, 0, {}}, DispatchCase{effEditSleep, 1, 1, 1.0f, 0, {}},
        DispatchCase{59, 1, 1, 1.0f, 0, {}}, DispatchCase{1000, 1, 1, 1.0f, 0, {}},
        DispatchCase{-1, 1, 1, 1.0f, 0, {}}));

// effSetProgram ignores a value at or past numPrograms and answers 0: with one program, 1 and 7
// leave program 0; with four, 3 is taken and 4 is then ignored, so 3 stays.
TEST(EffectBaseDispatch, ProgramSelectionIsBounded) {
    ProbeEffect fx(nullptr, 1);
    for (VstIntPtr value : {1, 7}) {
        EXPECT_EQ(fx.dispatcher(effSetProgram, 0, value, nullptr, 0.0f), 0);
        EXPECT_EQ(fx.dispatcher(effGetProgram, 0, 0, nullptr, 0.0f), 0);
    }
    ProbeEffect many(nullptr, 4);
    EXPECT_EQ(many.dispatcher(effSetProgram, 0, 3, nullptr, 0.0f), 0);
    EXPECT_EQ(many.dispatcher(effGetProgram, 0, 0, nullptr, 0.0f), 3);
    many.dispatcher(effSetProgram, 0, 4, nullptr, 0.0f);
    EXPECT_EQ(many.getProgram(), 3);
}

// The dispatcher answers vu times 32767, truncated toward zero: 0.5 gives 16383.5 and so 16383,
// -0.5 gives -16383, NaN gives 0, and infinity saturates at the largest VstInt32.
TEST(EffectBaseDispatch, VuScaledAndTruncated) {
    const struct {
        float vu;
        VstIntPtr answer;
    } cases[] = {{1.0f, 32767},
                 {0.5f, 16383},
                 {-0.5f, -16383},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), std::numeric_limits<VstInt32>::max()}};
    for (const auto& c : cases) {
        ProbeEffect fx(nullptr);
        fx.vu = c.vu;
        EXPECT_EQ(fx.dispatcher(effGetVu, 0, 0, nullptr, 0.0f), c.answer) << c.vu;
    }
}

// The sample rate comes from opt and the block size from value; the 99 in opt is ignored for the
// block size.
TEST(EffectBaseDispatch, HostSettingsFromTheRightArguments) {
    ProbeEffect fx(nullptr);
    EXPECT_EQ(fx.dispatcher(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(fx.getSampleRate(), 48000.0f);
    EXPECT_EQ(fx.dispatcher(effSetBlockSize, 0, 256, nullptr, 99.0f), 0);
    EXPECT_EQ(fx.getBlockSize(), 256);
}

// Each text opcode, with no override, writes a single zero byte at the start of the buffer and
// leaves the rest; a null buffer is accepted and still answers 0.
TEST(EffectBaseDispatch, TextDefaultsWriteOneZeroByte) {
    for (VstInt32 opcode : {effSetProgramName, effGetProgramName, effGetParamLabel,
                            effGetParamDisplay, effGetParamName}) {
        ProbeEffect fx(nullptr);
        char text[4] = {'a', 'b', 'c', 'd'};
        EXPECT_EQ(fx.dispatcher(opcode, 0, 0, text, 0.0f), 0);
        EXPECT_EQ(std::string(text, 4), std::string("\0bcd", 4)) << opcode;
        EXPECT_EQ(fx.dispatcher(opcode, 0, 0, nullptr, 0.0f), 0) << "null text";
    }
}

// With an editor attached, the rect and open opcodes return the editor's answers while close and
// idle answer 0; the editor is destroyed when the effect leaves the scope.
TEST(EffectBaseDispatch, EditorOpcodesReachAnAttachedEditor) {
    std::vector<std::string> log;
    {
        ProbeEffect fx(nullptr);
        fx.attachEditor(new FakeEditor(log));
        EXPECT_EQ(fx.dispatcher(effEditGetRect, 0, 0, nullptr, 0.0f), 11);
        EXPECT_EQ(fx.dispatcher(effEditOpen, 0, 0, nullptr, 0.0f), 12);
        EXPECT_EQ(fx.dispatcher(effEditClose, 0, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(fx.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f), 0);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"editGetRect", "editOpen", "editClose", "editIdle",
                                             "editor destroyed"}));
}

// Through the record's dispatcher, effClose answers 1 and deletes the effect, so fx is never
// deleted here; the member dispatcher, by contrast, answers 0.
TEST(EffectBaseRecordFunctions, CloseRunsCloseThenDestroysOnce) {
    RecordingHost host;
    auto* fx = new ProbeEffect(host.callback());
    AEffect* r = fx->getAeffect();
    // Reset after construction because the counter is static and earlier tests may have destroyed
    // effects.
    ProbeEffect::destroyed = 0;
    EXPECT_EQ(r->dispatcher(r, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(ProbeEffect::destroyed, 1);
    EXPECT_TRUE(host.calls.empty()) << "destruction sends nothing";
}

TEST(EffectBaseRecordFunctions, ForwardWithoutReportingToHost) {
    RecordingHost host;
    ProbeEffect fx(host.callback());
    AEffect* r = fx.getAeffect();
    r->setParameter(r, 3, 0.25f);
    EXPECT_EQ(fx.calls, (std::vector<std::string>{"setParameter 3 0.250000"}));
    // getParameter answers 0 even after the set, since the probe keeps no value.
    EXPECT_EQ(r->getParameter(r, 3), 0.0f);
    EXPECT_EQ(r->dispatcher(r, effIdentify, 0, 0, nullptr, 0.0f), 0x4E764566);
    EXPECT_TRUE(host.calls.empty());
}

// automateParameter first applies the value through setParameter, then sends audioMasterAutomate
// with the index and the value in opt; with no host it still applies the value.
TEST(EffectBaseHostRequests, AutomateSetsThenTellsHost) {
    RecordingHost host;
    ProbeEffect fx(host.callback());
    fx.automateParameter(3, 0.25f);
    EXPECT_EQ(fx.calls, (std::vector<std::string>{"setParameter 3 0.250000"}));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0],
              (HostCall{fx.getAeffect(), audioMasterAutomate, 3, 0, nullptr, 0.25f}));

    ProbeEffect alone(nullptr);
    alone.automateParameter(3, 0.25f);
    EXPECT_EQ(alone.calls, (std::vector<std::string>{"setParameter 3 0.250000"}));
}

// hostVersion gives the host's answer except that 0 becomes 1; hostCurrentId gives the answer cut
// to VstInt32; a pin counts as connected only when the host answers 0. The pin request sends the
// pin as index, and value 0 for an input, 1 for an output.
TEST(EffectBaseHostRequests, SentAndMapped) {
    RecordingHost host;
    ProbeEffect fx(host.callback());
    AEffect* self = fx.getAeffect();
    const struct {
        VstIntPtr answer;
        VstInt32 version;
        bool connected;
    } answers[] = {{0, 1, true}, {1, 1, false}, {2, 2, false}, {-1, -1, false}};
    // Answers 0 and 1 both give version 1 but only 0 means connected, so the two mappings are told
    // apart.
    for (const auto& a : answers) {
        host.answer = a.answer;
        // Cleared each round so the list holds only this round's five requests.
        host.calls.clear();
        EXPECT_EQ(fx.hostVersion(), a.version);
        EXPECT_EQ(fx.hostCurrentId(), static_cast<VstInt32>(a.answer));
        fx.hostIdle();
        EXPECT_EQ(fx.isInputConnected(4), a.connected);
        EXPECT_EQ(fx.isOutputConnected(5), a.connected);
        EXPECT_EQ(host.calls, (std::vector<HostCall>{
                                  {self, audioMasterVersion, 0, 0, nullptr, 0.0f},
                                  {self, audioMasterCurrentId, 0, 0, nullptr, 0.0f},
                                  {self, audioMasterIdle, 0, 0, nullptr, 0.0f},
                                  {self, audioMasterPinConnected, 4, 0, nullptr, 0.0f},
                                  {self, audioMasterPinConnected, 5, 1, nullptr, 0.0f},
                              }));
    }
}

// Without a host each request falls back to the value that an answer of 0 would give.
TEST(EffectBaseHostRequests, DefaultsWithoutHost) {
    ProbeEffect fx(nullptr);
    EXPECT_EQ(fx.hostVersion(), 1);
    EXPECT_EQ(fx.hostCurrentId(), 0);
    fx.hostIdle();
    EXPECT_TRUE(fx.isInputConnected(0));
    EXPECT_TRUE(fx.isOutputConnected(0));
}

// Flag bits seen here: canMono is 8 and canReplacing 16, and hasVu, hasClip and programsAreChunks
// together add 2, 4 and 32; each setter clears only its own bit.
TEST(EffectBaseSetters, FlagsAndFields) {
    ProbeEffect fx(nullptr);
    fx.setCanMono(true);
    fx.setCanReplacing(true);
    EXPECT_EQ(fx.flags(), 24);
    fx.setCanMono(false);
    EXPECT_EQ(fx.flags(), 16);
    fx.setHasVu(true);
    fx.setHasClip(true);
    fx.setProgramsAreChunks(true);
    EXPECT_EQ(fx.flags(), 16 | 4 | 2 | 32);
    fx.setHasVu(false);
    fx.setHasClip(false);
    fx.setProgramsAreChunks(false);
    fx.setCanReplacing(false);
    EXPECT_EQ(fx.flags(), 0);

    fx.setUniqueID(0x12345678);
    fx.setNumInputs(6);
    fx.setNumOutputs(8);
    // A negative delay is stored as given.
    fx.setInitialDelay(-3);
    fx.setRealtimeQualities(4);
    fx.setOfflineQualities(5);
    const AEffect& r = *fx.getAeffect();
    EXPECT_EQ(r.uniqueID, 0x12345678);
    EXPECT_EQ(r.numInputs, 6);
    EXPECT_EQ(r.numOutputs, 8);
    EXPECT_EQ(r.initialDelay, -3);
    EXPECT_EQ(r.realQualities, 4);
    EXPECT_EQ(r.offQualities, 5);
}

// pluginEntry gives null for a null host, and null after a single version request, sent with a
// null effect, when the host answers 0. Otherwise each call asks for the version once and returns
// a new record, which effClose through the record frees.
TEST(PluginEntry, AsksHostVersionFirst) {
    EXPECT_EQ(pluginEntry(nullptr), nullptr);

    RecordingHost refusing;
    refusing.answer = 0;
    EXPECT_EQ(pluginEntry(refusing.callback()), nullptr);
    EXPECT_EQ(refusing.calls,
              (std::vector<HostCall>{{nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f}}));

    RecordingHost host;
    host.answer = 2400;
    AEffect* a = pluginEntry(host.callback());
    AEffect* b = pluginEntry(host.callback());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(a->dispatcher(a, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(b->dispatcher(b, effClose, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
