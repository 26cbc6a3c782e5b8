// EffectBaseExt: the version-2 dispatcher on an effect with overrides, the
// flag setters, and every host-request wrapper against a recording host.
#include "vst2/effect_base_ext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/recording_host.h"

namespace {

using vrel::test::HostCall;
using vrel::test::RecordingHost;

// A minimal concrete effect: process does nothing, and flags exposes the record's flag word so the
// setter tests can read it.
class ExtEffect : public EffectBaseExt {
public:
    explicit ExtEffect(audioMasterCallback host) : EffectBaseExt(host, 1, 1) {}
    void process(float**, float**, VstInt32) noexcept override {}
    VstInt32 flags() const { return record.flags; }
};

// Overrides that record what the dispatcher passed them.
class ProbeExt : public ExtEffect {
public:
    using ExtEffect::ExtEffect;
    void setSampleRate(float) noexcept override { log.push_back("setSampleRate"); }
    void setBlockSize(VstInt32) noexcept override { log.push_back("setBlockSize"); }
    bool keysRequired() noexcept override { return keys; }
    // Logs the index and the state; to_string takes the bool as an integer, so true prints as 1.
    void connectInput(VstInt32 i, bool s) noexcept override {
        log.push_back("connectInput " + std::to_string(i) + " " + std::to_string(s));
    }
    bool getProgramNameIndexed(VstInt32 c, VstInt32 i, char*) noexcept override {
        log.push_back("getProgramNameIndexed " + std::to_string(c) + " " + std::to_string(i));
        return true;
    }
    bool offlineNotify(void*, VstInt32 n, bool start) noexcept override {
        log.push_back("offlineNotify " + std::to_string(n) + " " + std::to_string(start));
        return true;
    }
    bool setSpeakerArrangement(void* in, void* out) noexcept override {
        arrangement = {in, out};
        return true;
    }
    // Returns the sum of its arguments so one number shows that each of them arrived.
    VstIntPtr vendorSpecific(VstInt32 i, VstIntPtr v, void*, float f) noexcept override {
        return i + v + static_cast<VstIntPtr>(f);
    }
    // Hands back a member's address so the test can see a pointer come through the dispatcher's
    // integer result.
    float* getDestinationBuffer() noexcept override { return &destination; }
    // Returns its argument so the dispatcher's result shows the bool it passed.
    bool setBypass(bool s) noexcept override { return s; }

    std::vector<std::string> log;
    bool keys = false;
    std::pair<void*, void*> arrangement{};
    float destination = 0.0f;
};

TEST(EffectBaseExtDispatch, ArgumentsAndResultMapping) {
    ProbeExt fx(nullptr);
    // The dispatcher answers the opposite of keysRequired: 1 while it returns false, 0 once it
    // returns true.
    EXPECT_EQ(fx.dispatcher(effKeysRequired, 0, 0, nullptr, 0.0f), 1);
    fx.keys = true;
    EXPECT_EQ(fx.dispatcher(effKeysRequired, 0, 0, nullptr, 0.0f), 0);
    // A value of 2 reaches connectInput as true.
    EXPECT_EQ(fx.dispatcher(effConnectInput, 3, 2, nullptr, 0.0f), 1);
    // Index 5 and value 7 are logged as 7 then 5: the value becomes the override's first number
    // and the index its second.
    EXPECT_EQ(fx.dispatcher(effGetProgramNameIndexed, 5, 7, nullptr, 0.0f), 1);
    // Index -2 is nonzero and arrives as start true; the value 9 is the count.
    EXPECT_EQ(fx.dispatcher(effOfflineNotify, -2, 9, nullptr, 0.0f), 1);
    EXPECT_EQ(fx.log, (std::vector<std::string>{"connectInput 3 1", "getProgramNameIndexed 7 5",
                                                "offlineNotify 9 1"}));
    // 1 + 20 + 300 = 321, so index, value and opt all reached vendorSpecific.
    EXPECT_EQ(fx.dispatcher(effVendorSpecific, 1, 20, nullptr, 300.0f), 321);
    // Any nonzero value, even -5, turns bypass on, and the true result maps to 1.
    EXPECT_EQ(fx.dispatcher(effSetBypass, 0, -5, nullptr, 0.0f), 1);
    EXPECT_EQ(fx.dispatcher(effSetBypass, 0, 0, nullptr, 0.0f), 0);

    // Pointers travel at full width through value and result.
    int in = 0, out = 0;
    // The value carries &in cast to VstIntPtr and ptr carries &out; the override must see both
    // addresses unchanged.
    EXPECT_EQ(
        fx.dispatcher(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out, 0.0f),
        1);
    EXPECT_EQ(fx.arrangement, (std::pair<void*, void*>{&in, &out}));
    EXPECT_EQ(fx.dispatcher(effGetDestinationBuffer, 0, 0, nullptr, 0.0f),
              reinterpret_cast<VstIntPtr>(&fx.destination));
}

TEST(EffectBaseExtDispatch, BlockSizeAndSampleRateBypassTheSetters) {
    ProbeExt fx(nullptr);
    // The combined opcode takes the block size from value and the rate from opt, and stores both
    // without calling the setSampleRate or setBlockSize overrides, so the log stays empty.
    EXPECT_EQ(fx.dispatcher(effSetBlockSizeAndSampleRate, 0, 512, nullptr, 48000.0f), 1);
    EXPECT_EQ(fx.getBlockSize(), 512);
    EXPECT_EQ(fx.getSampleRate(), 48000.0f);
    EXPECT_TRUE(fx.log.empty());
    // The basic opcodes still reach the overrides.
    fx.dispatcher(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    fx.dispatcher(effSetBlockSize, 0, 64, nullptr, 0.0f);
    // The single opcodes do call the overrides, in the order they were sent.
    EXPECT_EQ(fx.log, (std::vector<std::string>{"setSampleRate", "setBlockSize"}));
}

// Each flag setter must set and clear its own bit and leave the others alone.
TEST(EffectBaseExtFlags, EachSetterOwnsOneBit) {
    const struct {
        void (EffectBaseExt::*set)(bool) noexcept;
        VstInt32 bit;
    } setters[] = {{&EffectBaseExt::setIsSynth, 256},
                   {&EffectBaseExt::setNoSoundInStop, 512},
                   {&EffectBaseExt::setExtIsAsync, 1024},
                   {&EffectBaseExt::setExtHasBuffer, 2048}};
    for (const auto& s : setters) {
        ExtEffect fx(nullptr);
        // canMono is set first so a setter that cleared or replaced other bits would show up in
        // the comparisons.
        fx.setCanMono(true);
        (fx.*s.set)(true);
        EXPECT_EQ(fx.flags(), effFlagsCanMono | s.bit);
        (fx.*s.set)(false);
        EXPECT_EQ(fx.flags(), effFlagsCanMono);
    }
    ExtEffect fx(nullptr);
    // The category starts unknown and follows the synth flag both ways when asked through the
    // dispatcher.
    EXPECT_EQ(fx.getPlugCategory(), kPlugCategUnknown);
    fx.setIsSynth(true);
    EXPECT_EQ(fx.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategSynth);
    fx.setIsSynth(false);
    EXPECT_EQ(fx.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategUnknown);
}

// How a wrapper turns the host's answer into its result.
enum class Mapping { Dropped, Answer, NotZero, OneOrZero, ExactlyOne, Pointer };

// Two distinct addresses, kPtr and kPtr2, so a wrapper that swapped or dropped a pointer is
// caught; gText also serves as a writable text buffer for the string requests.
int gObject = 0;
char gText[] = "keyword";
void* const kPtr = &gObject;
void* const kPtr2 = gText;

// One host-request wrapper: how to call it, the exact request the host must receive, and how its
// answer becomes the result.
struct WrapperCase {
    const char* name;
    std::function<VstIntPtr(EffectBaseExt&)> call;  // the result as an integer
    // Opcodes are the raw audioMaster numbers, so the table checks the numbering as well as the
    // arguments.
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
    Mapping mapping;
};

// These turn bool and pointer results into integers so every case compares one VstIntPtr.
VstIntPtr b(bool v) { return v ? 1 : 0; }
VstIntPtr p(const void* v) { return reinterpret_cast<VstIntPtr>(v); }

// Built once on first use and shared by both request tests.
const std::vector<WrapperCase>& wrapperCases() {
    using E = EffectBaseExt;
    // Argument placement differs by request: hostSizeWindow sends width as index and height as
    // value, hostOfflineRead sends its bool as index 1 or 0, and hostGetSpeakerArrangement sends
    // its first pointer as value and its second as ptr.
    static const std::vector<WrapperCase> cases = {
        {"hostWantMidi",
         [](E& e) {
             // The lambda yields 0 whatever the wrapper does, which is what Dropped expects.
             e.hostWantMidi(3);
             return VstIntPtr{0};
         },
         6, 0, 3, nullptr, 0, Mapping::Dropped},
        {"hostGetTime", [](E& e) { return p(e.hostGetTime(5)); }, 7, 0, 5, nullptr, 0,
         Mapping::Pointer},
        {"hostProcessEvents", [](E& e) { return b(e.hostProcessEvents(kPtr)); }, 8, 0, 0, kPtr, 0,
         Mapping::ExactlyOne},
        {"hostTempoAt", [](E& e) { return VstIntPtr{e.hostTempoAt(44)}; }, 10, 0, 44, nullptr, 0,
         Mapping::Answer},
        {"hostGetNumAutomatableParameters",
         [](E& e) { return VstIntPtr{e.hostGetNumAutomatableParameters()}; }, 11, 0, 0, nullptr, 0,
         Mapping::Answer},
        {"hostGetParameterQuantization",
         [](E& e) { return VstIntPtr{e.hostGetParameterQuantization()}; }, 12, 0, 0, nullptr, 0,
         Mapping::Answer},
        {"hostIOChanged", [](E& e) { return b(e.hostIOChanged()); }, 13, 0, 0, nullptr, 0,
         Mapping::NotZero},
        {"hostNeedIdle", [](E& e) { return b(e.hostNeedIdle()); }, 14, 0, 0, nullptr, 0,
         Mapping::NotZero},
        {"hostSizeWindow", [](E& e) { return b(e.hostSizeWindow(640, 480)); }, 15, 640, 480,
         nullptr, 0, Mapping::NotZero},
        {"hostGetInputLatency", [](E& e) { return VstIntPtr{e.hostGetInputLatency()}; }, 18, 0, 0,
         nullptr, 0, Mapping::Answer},
        {"hostGetOutputLatency", [](E& e) { return VstIntPtr{e.hostGetOutputLatency()}; }, 19, 0, 0,
         nullptr, 0, Mapping::Answer},
        {"hostGetPreviousPlug", [](E& e) { return p(e.hostGetPreviousPlug(7)); }, 20, 0, 0, nullptr,
         0, Mapping::Pointer},
        {"hostGetNextPlug", [](E& e) { return p(e.hostGetNextPlug(7)); }, 21, 0, 0, nullptr, 0,
         Mapping::Pointer},
        {"hostWillReplaceOrAccumulate",
         [](E& e) { return VstIntPtr{e.hostWillReplaceOrAccumulate()}; }, 22, 0, 0, nullptr, 0,
         Mapping::Answer},
        {"hostGetCurrentProcessLevel",
         [](E& e) { return VstIntPtr{e.hostGetCurrentProcessLevel()}; }, 23, 0, 0, nullptr, 0,
         Mapping::Answer},
        {"hostGetAutomationState", [](E& e) { return VstIntPtr{e.hostGetAutomationState()}; }, 24,
         0, 0, nullptr, 0, Mapping::Answer},
        {"hostOfflineStart", [](E& e) { return b(e.hostOfflineStart(kPtr, 3, 4)); }, 25, 4, 3, kPtr,
         0, Mapping::NotZero},
        {"hostOfflineRead true", [](E& e) { return b(e.hostOfflineRead(kPtr, 9, true)); }, 26, 1, 9,
         kPtr, 0, Mapping::NotZero},
        {"hostOfflineRead false", [](E& e) { return b(e.hostOfflineRead(kPtr, 9, false)); }, 26, 0,
         9, kPtr, 0, Mapping::NotZero},
        {"hostOfflineWrite", [](E& e) { return b(e.hostOfflineWrite(kPtr, 8)); }, 27, 0, 8, kPtr, 0,
         Mapping::NotZero},
        {"hostOfflineGetCurrentPass", [](E& e) { return VstIntPtr{e.hostOfflineGetCurrentPass()}; },
         28, 0, 0, nullptr, 0, Mapping::OneOrZero},
        {"hostOfflineGetCurrentMetaPass",
         [](E& e) { return VstIntPtr{e.hostOfflineGetCurrentMetaPass()}; }, 29, 0, 0, nullptr, 0,
         Mapping::OneOrZero},
        {"hostSetOutputSampleRate",
         [](E& e) {
             // The rate travels in opt, with index and value left at zero.
             e.hostSetOutputSampleRate(22050.0f);
             return VstIntPtr{0};
         },
         30, 0, 0, nullptr, 22050.0f, Mapping::Dropped},
        {"hostGetSpeakerArrangement",
         [](E& e) { return b(e.hostGetSpeakerArrangement(kPtr, kPtr2)); }, 31, 0, p(kPtr), kPtr2, 0,
         Mapping::NotZero},
        {"hostGetVendorString", [](E& e) { return b(e.hostGetVendorString(gText)); }, 32, 0, 0,
         gText, 0, Mapping::NotZero},
        {"hostGetProductString", [](E& e) { return b(e.hostGetProductString(gText)); }, 33, 0, 0,
         gText, 0, Mapping::NotZero},
        {"hostGetVendorVersion", [](E& e) { return VstIntPtr{e.hostGetVendorVersion()}; }, 34, 0, 0,
         nullptr, 0, Mapping::Answer},
        {"hostVendorSpecific", [](E& e) { return e.hostVendorSpecific(-3, 12, kPtr, 1.5f); }, 35,
         -3, 12, kPtr, 1.5f, Mapping::Answer},
        {"hostCanDo", [](E& e) { return VstIntPtr{e.hostCanDo(gText)}; }, 37, 0, 0, gText, 0,
         Mapping::OneOrZero},
        {"hostGetLanguage", [](E& e) { return VstIntPtr{e.hostGetLanguage()}; }, 38, 0, 0, nullptr,
         0, Mapping::Answer},
        {"hostOpenWindow", [](E& e) { return p(e.hostOpenWindow(kPtr)); }, 39, 0, 0, kPtr, 0,
         Mapping::Pointer},
        {"hostCloseWindow", [](E& e) { return b(e.hostCloseWindow(kPtr)); }, 40, 0, 0, kPtr, 0,
         Mapping::NotZero},
        {"hostGetDirectory", [](E& e) { return p(e.hostGetDirectory()); }, 41, 0, 0, nullptr, 0,
         Mapping::Pointer},
        {"hostUpdateDisplay", [](E& e) { return b(e.hostUpdateDisplay()); }, 42, 0, 0, nullptr, 0,
         Mapping::NotZero},
    };
    return cases;
}

// The result a wrapper must give for a host answer: Answer and Pointer pass it through, NotZero
// and OneOrZero turn any nonzero answer into 1, and ExactlyOne gives 1 only for an answer of
// exactly 1, so 2 or -1 give 0.
VstIntPtr expected(Mapping m, VstIntPtr answer) {
    switch (m) {
        case Mapping::Dropped: return 0;
        case Mapping::Answer: return answer;
        case Mapping::Pointer: return answer;
        case Mapping::NotZero:
        case Mapping::OneOrZero: return answer != 0 ? 1 : 0;
        case Mapping::ExactlyOne: return answer == 1 ? 1 : 0;
    }
    // Reached only for a value outside the enumerators; -999 matches no result.
    return -999;
}

TEST(EffectBaseExtRequests, SendOnceAndMapTheAnswer) {
    // 0, 1, 2 and -1 tell the mappings apart; the address of gObject tests that pointer answers
    // keep their full width.
    const VstIntPtr answers[] = {0, 1, 2, -1, 3, p(kPtr)};
    for (const auto& c : wrapperCases()) {
        SCOPED_TRACE(c.name);
        for (VstIntPtr answer : answers) {
            // The address answer is tried only where the result is the answer itself.
            if (c.mapping != Mapping::Pointer && c.mapping != Mapping::Answer && answer == p(kPtr))
                continue;
            // A fresh host and effect each round, so calls holds only this request.
            RecordingHost host;
            host.answer = answer;
            ExtEffect fx(host.callback());
            const VstIntPtr result = c.call(fx);
            // Answer wrappers other than the vendor-specific one give a VstInt32, so the answer is
            // expected cut to 32 bits; on a 64-bit build the address answer keeps only its low 32
            // bits.
            const VstIntPtr want =
                c.mapping == Mapping::Answer && c.opcode != audioMasterVendorSpecific
                    ? static_cast<VstInt32>(answer)
                    : expected(c.mapping, answer);
            EXPECT_EQ(result, want) << "answer " << answer;
            // Exactly one request per wrapper; ASSERT stops the round before calls[0] is read if
            // none was made.
            ASSERT_EQ(host.calls.size(), 1u);
            // The request must name this effect's own record as its effect.
            EXPECT_EQ(host.calls[0],
                      (HostCall{fx.getAeffect(), c.opcode, c.index, c.value, c.ptr, c.opt}));
        }
    }
}

// With no host callback every wrapper gives 0, whatever its mapping.
TEST(EffectBaseExtRequests, DefaultsWithoutHost) {
    for (const auto& c : wrapperCases()) {
        ExtEffect fx(nullptr);
        EXPECT_EQ(c.call(fx), 0) << c.name;
    }
    ExtEffect fx(nullptr);
    // The two that read fields back give the constructor's defaults.
    EXPECT_EQ(fx.hostGetSampleRate(), 44100.0f);
    EXPECT_EQ(fx.hostGetBlockSize(), 1024);
}

// The sample rate and block size are the fields as they stand after the host
// has answered; the number the host returns is not used.
TEST(EffectBaseExtRequests, SampleRateAndBlockSizeReadAfterTheCall) {
    RecordingHost host;
    ExtEffect fx(host.callback());
    // The host calls back into the effect during the request, changing the fields, and returns
    // 12345, which the wrappers must ignore.
    host.respond = [&](const HostCall& call) -> VstIntPtr {
        if (call.opcode == audioMasterGetSampleRate)
            call.effect->dispatcher(call.effect, effSetSampleRate, 0, 0, nullptr, 96000.0f);
        if (call.opcode == audioMasterGetBlockSize)
            call.effect->dispatcher(call.effect, effSetBlockSizeAndSampleRate, 0, 333, nullptr,
                                    8000.0f);
        return 12345;
    };
    EXPECT_EQ(fx.hostGetSampleRate(), 96000.0f);
    // 333 comes from the reentrant combined opcode, not from the host's return value.
    EXPECT_EQ(fx.hostGetBlockSize(), 333);
    EXPECT_EQ(host.calls.size(), 2u);  // one request each
    // The sample-rate request carries no arguments.
    EXPECT_EQ(host.calls[0],
              (HostCall{fx.getAeffect(), audioMasterGetSampleRate, 0, 0, nullptr, 0.0f}));
}

}  // namespace
