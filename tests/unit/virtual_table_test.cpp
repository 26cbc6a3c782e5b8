// The virtual tables of EffectBase and EffectBaseExt are an interface:
// effects compiled separately call through them, so every operation keeps
// its slot. GCC, Clang and MinGW lay a pointer to a virtual member function
// out by the Itanium C++ ABI, with the operation's offset in the table in it:
// 1 + offset in its first word (x86, 32 and 64 bits), or the offset in the
// first word and 1 in the second (the ARM variant, aarch64). Each operation
// below is pinned to its slot, in the order the headers declare them: two
// operations swapped, one added or one dropped moves a slot and fails here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "vst2/effect_base_ext.h"

namespace {

struct Slot {
    const char* name;
    std::ptrdiff_t index;  // -1: not a virtual member
};

template <class Member>
Slot slotOf(const char* name, Member member) {
    struct Words {
        std::ptrdiff_t ptr, adj;
    };
    static_assert(sizeof(Member) == sizeof(Words), "an Itanium C++ ABI member pointer");
    Words w;
    std::memcpy(&w, &member, sizeof w);
    constexpr auto kWord = static_cast<std::ptrdiff_t>(sizeof(void*));
#if defined(__aarch64__) || defined(__arm__)
    const bool isVirtual = (w.adj & 1) != 0;
    const std::ptrdiff_t offset = w.ptr;
#else
    const bool isVirtual = (w.ptr & 1) != 0;
    const std::ptrdiff_t offset = w.ptr - 1;
#endif
    if (!isVirtual || offset % kWord != 0) return {name, -1};
    return {name, offset / kWord};
}

// One more operation than EffectBaseExt has: its slot is the table's length.
class OneMore : public EffectBaseExt {
public:
    using EffectBaseExt::EffectBaseExt;
    virtual void after() noexcept {}
    void process(float**, float**, VstInt32) noexcept override {}
};

#define VREL_SLOT(Class, name) slotOf(#name, &Class::name)

// In the order of effect_base.h. The virtual destructor comes first and
// takes two slots (the complete and the deleting destructor).
constexpr std::ptrdiff_t kFirstBaseSlot = 2;
std::vector<Slot> baseSlots() {
    return {
        VREL_SLOT(EffectBase, setParameter),
        VREL_SLOT(EffectBase, getParameter),
        VREL_SLOT(EffectBase, automateParameter),
        VREL_SLOT(EffectBase, process),
        VREL_SLOT(EffectBase, processReplacing),
        VREL_SLOT(EffectBase, dispatcher),
        VREL_SLOT(EffectBase, open),
        VREL_SLOT(EffectBase, close),
        VREL_SLOT(EffectBase, getProgram),
        VREL_SLOT(EffectBase, setProgram),
        VREL_SLOT(EffectBase, setProgramName),
        VREL_SLOT(EffectBase, getProgramName),
        VREL_SLOT(EffectBase, getParamLabel),
        VREL_SLOT(EffectBase, getParamDisplay),
        VREL_SLOT(EffectBase, getParamName),
        VREL_SLOT(EffectBase, getVu),
        VREL_SLOT(EffectBase, getChunk),
        VREL_SLOT(EffectBase, setChunk),
        VREL_SLOT(EffectBase, setSampleRate),
        VREL_SLOT(EffectBase, setBlockSize),
        VREL_SLOT(EffectBase, suspend),
        VREL_SLOT(EffectBase, resume),
        VREL_SLOT(EffectBase, setUniqueID),
        VREL_SLOT(EffectBase, setNumInputs),
        VREL_SLOT(EffectBase, setNumOutputs),
        VREL_SLOT(EffectBase, setHasVu),
        VREL_SLOT(EffectBase, setHasClip),
        VREL_SLOT(EffectBase, setCanMono),
        VREL_SLOT(EffectBase, setCanReplacing),
        VREL_SLOT(EffectBase, setProgramsAreChunks),
        VREL_SLOT(EffectBase, setRealtimeQualities),
        VREL_SLOT(EffectBase, setOfflineQualities),
        VREL_SLOT(EffectBase, setInitialDelay),
        VREL_SLOT(EffectBase, getSampleRate),
        VREL_SLOT(EffectBase, getBlockSize),
        VREL_SLOT(EffectBase, hostVersion),
        VREL_SLOT(EffectBase, hostCurrentId),
        VREL_SLOT(EffectBase, hostIdle),
        VREL_SLOT(EffectBase, isInputConnected),
        VREL_SLOT(EffectBase, isOutputConnected),
        VREL_SLOT(EffectBase, dbToText),
        VREL_SLOT(EffectBase, hzToText),
        VREL_SLOT(EffectBase, msToText),
        VREL_SLOT(EffectBase, floatToText),
        VREL_SLOT(EffectBase, longToText),
    };
}

// In the order of effect_base_ext.h, after EffectBase's (its destructor and
// dispatcher override EffectBase's and keep their slots).
std::vector<Slot> extSlots() {
    return {
        VREL_SLOT(EffectBaseExt, hostWantMidi),
        VREL_SLOT(EffectBaseExt, hostGetTime),
        VREL_SLOT(EffectBaseExt, hostTempoAt),
        VREL_SLOT(EffectBaseExt, processEvents),
        VREL_SLOT(EffectBaseExt, hostGetNumAutomatableParameters),
        VREL_SLOT(EffectBaseExt, hostGetParameterQuantization),
        VREL_SLOT(EffectBaseExt, canBeAutomated),
        VREL_SLOT(EffectBaseExt, stringToParameter),
        VREL_SLOT(EffectBaseExt, getIndexedValue),
        VREL_SLOT(EffectBaseExt, getNumProgramCategories),
        VREL_SLOT(EffectBaseExt, getProgramNameIndexed),
        VREL_SLOT(EffectBaseExt, copyProgram),
        VREL_SLOT(EffectBaseExt, hostIOChanged),
        VREL_SLOT(EffectBaseExt, hostNeedIdle),
        VREL_SLOT(EffectBaseExt, hostSizeWindow),
        VREL_SLOT(EffectBaseExt, hostGetSampleRate),
        VREL_SLOT(EffectBaseExt, hostGetBlockSize),
        VREL_SLOT(EffectBaseExt, hostGetInputLatency),
        VREL_SLOT(EffectBaseExt, hostGetOutputLatency),
        VREL_SLOT(EffectBaseExt, hostGetPreviousPlug),
        VREL_SLOT(EffectBaseExt, hostGetNextPlug),
        VREL_SLOT(EffectBaseExt, connectInput),
        VREL_SLOT(EffectBaseExt, connectOutput),
        VREL_SLOT(EffectBaseExt, getInputProperties),
        VREL_SLOT(EffectBaseExt, getOutputProperties),
        VREL_SLOT(EffectBaseExt, getPlugCategory),
        VREL_SLOT(EffectBaseExt, hostWillReplaceOrAccumulate),
        VREL_SLOT(EffectBaseExt, hostGetCurrentProcessLevel),
        VREL_SLOT(EffectBaseExt, hostGetAutomationState),
        VREL_SLOT(EffectBaseExt, setExtIsAsync),
        VREL_SLOT(EffectBaseExt, setExtHasBuffer),
        VREL_SLOT(EffectBaseExt, getCurrentPosition),
        VREL_SLOT(EffectBaseExt, getDestinationBuffer),
        VREL_SLOT(EffectBaseExt, hostOfflineRead),
        VREL_SLOT(EffectBaseExt, hostOfflineWrite),
        VREL_SLOT(EffectBaseExt, hostOfflineStart),
        VREL_SLOT(EffectBaseExt, hostOfflineGetCurrentPass),
        VREL_SLOT(EffectBaseExt, hostOfflineGetCurrentMetaPass),
        VREL_SLOT(EffectBaseExt, offlineNotify),
        VREL_SLOT(EffectBaseExt, offlinePrepare),
        VREL_SLOT(EffectBaseExt, offlineRun),
        VREL_SLOT(EffectBaseExt, getOfflineValue1),
        VREL_SLOT(EffectBaseExt, getOfflineValue2),
        VREL_SLOT(EffectBaseExt, hostSetOutputSampleRate),
        VREL_SLOT(EffectBaseExt, hostGetSpeakerArrangement),
        VREL_SLOT(EffectBaseExt, hostGetVendorString),
        VREL_SLOT(EffectBaseExt, hostGetProductString),
        VREL_SLOT(EffectBaseExt, hostGetVendorVersion),
        VREL_SLOT(EffectBaseExt, hostVendorSpecific),
        VREL_SLOT(EffectBaseExt, hostCanDo),
        VREL_SLOT(EffectBaseExt, setIsSynth),
        VREL_SLOT(EffectBaseExt, setNoSoundInStop),
        VREL_SLOT(EffectBaseExt, hostGetLanguage),
        VREL_SLOT(EffectBaseExt, hostOpenWindow),
        VREL_SLOT(EffectBaseExt, hostCloseWindow),
        VREL_SLOT(EffectBaseExt, hostGetDirectory),
        VREL_SLOT(EffectBaseExt, hostUpdateDisplay),
        VREL_SLOT(EffectBaseExt, processVarIo),
        VREL_SLOT(EffectBaseExt, setSpeakerArrangement),
        VREL_SLOT(EffectBaseExt, setBlockSizeAndSampleRate),
        VREL_SLOT(EffectBaseExt, setBypass),
        VREL_SLOT(EffectBaseExt, getEffectName),
        VREL_SLOT(EffectBaseExt, getErrorText),
        VREL_SLOT(EffectBaseExt, getVendorString),
        VREL_SLOT(EffectBaseExt, getProductString),
        VREL_SLOT(EffectBaseExt, getVendorVersion),
        VREL_SLOT(EffectBaseExt, vendorSpecific),
        VREL_SLOT(EffectBaseExt, canDo),
        VREL_SLOT(EffectBaseExt, getIcon),
        VREL_SLOT(EffectBaseExt, setViewPosition),
        VREL_SLOT(EffectBaseExt, getTailSize),
        VREL_SLOT(EffectBaseExt, idle),
        VREL_SLOT(EffectBaseExt, getParameterProperties),
        VREL_SLOT(EffectBaseExt, keysRequired),
        VREL_SLOT(EffectBaseExt, getVstVersion),
    };
}

TEST(VirtualTables, EveryOperationKeepsItsSlot) {
    const std::vector<Slot> base = baseSlots(), ext = extSlots();
    ASSERT_EQ(base.size(), 45u);
    ASSERT_EQ(ext.size(), 75u);
    std::ptrdiff_t want = kFirstBaseSlot;
    for (const Slot& s : base) EXPECT_EQ(s.index, want++) << "EffectBase::" << s.name;
    for (const Slot& s : ext) EXPECT_EQ(s.index, want++) << "EffectBaseExt::" << s.name;
    // An override keeps the slot it overrides.
    EXPECT_EQ(VREL_SLOT(EffectBaseExt, dispatcher).index, VREL_SLOT(EffectBase, dispatcher).index);
    // Nothing after the last: a derived class's first operation comes next.
    EXPECT_EQ(VREL_SLOT(OneMore, after).index, want) << "an operation was added";
}

}  // namespace
