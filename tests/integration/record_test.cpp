// What a host sees when it loads the built plug-in: the version query, the
// record, and the lifecycle through effClose.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/integration/plugin_host.h"

namespace vrel::test {
namespace {

// The log is cleared first, so only this instance's construction is counted: exactly one callback,
// the version query, with a null record and every argument zero.
TEST(PluginMain, SendsVersionQueryWithNullRecord) {
    hostLog().requests.clear();
    Instance fx;
    ASSERT_EQ(hostLog().requests.size(), 1u);
    const HostCall& q = hostLog().requests[0];
    EXPECT_EQ(q.effect, nullptr);
    EXPECT_EQ(q.opcode, audioMasterVersion);
    EXPECT_EQ(q.index, 0);
    EXPECT_EQ(q.value, 0);
    EXPECT_EQ(q.ptr, nullptr);
    EXPECT_EQ(q.opt, 0.0f);
}

// versionAnswer is put back right after the call, because the log is shared by every later test.
// Both a zero answer and a null callback must produce no record.
TEST(PluginMain, RefusesHostAnsweringVersionZero) {
    hostLog().versionAnswer = 0;
    AEffect* effect = pluginMain()(&testHostCallback);
    hostLog().versionAnswer = 2400;
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(pluginMain()(nullptr), nullptr) << "no callback, no effect";
}

// No Instance owns these records, so each one is closed directly through its dispatcher. An answer
// of -1 shows that any non-zero version, negative included, is accepted.
TEST(PluginMain, AnyNonZeroVersionIsAccepted) {
    for (VstIntPtr answer : {1, 2, 2400, -1}) {
        hostLog().versionAnswer = answer;
        AEffect* effect = pluginMain()(&testHostCallback);
        ASSERT_NE(effect, nullptr) << answer;
        EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
    }
    hostLog().versionAnswer = 2400;
}

// Each field a host reads from the record is checked: the identifiers and flags against fixed
// values, the reserved fields and future bytes against zero, and all five function pointers for
// being set.
TEST(PluginRecord, WhatTheHostFinds) {
    Instance fx;
    const AEffect& r = *fx.record();
    EXPECT_EQ(r.magic, 0x56737450);
    EXPECT_EQ(r.numPrograms, 1);
    EXPECT_EQ(r.numParams, 5);
    EXPECT_EQ(r.numInputs, 2);
    EXPECT_EQ(r.numOutputs, 2);
    EXPECT_EQ(r.flags, 24);
    EXPECT_EQ(r.uniqueID, 0x5672656c);  // 'Vrel'
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.ioRatio, 1.0f);
    EXPECT_EQ(r.initialDelay, 0);
    EXPECT_EQ(r.realQualities, 0);
    EXPECT_EQ(r.offQualities, 0);
    EXPECT_EQ(r.resvd1, 0);
    EXPECT_EQ(r.resvd2, 0);
    EXPECT_EQ(r.user, nullptr);
    EXPECT_NE(r.object, nullptr);
    for (unsigned char b : r.future) EXPECT_EQ(b, 0);
    EXPECT_NE(r.dispatcher, nullptr);
    EXPECT_NE(r.process, nullptr);
    EXPECT_NE(r.processReplacing, nullptr);
    EXPECT_NE(r.setParameter, nullptr);
    EXPECT_NE(r.getParameter, nullptr);
}

// Opcodes the plug-in accepts but has nothing to report for must answer 0. effSetProgram with 1
// leaves effGetProgram at 0, since there is only one program.
TEST(PluginRecord, BasicOpcodesThroughTheRecord) {
    Instance fx;
    EXPECT_EQ(fx.dispatch(effOpen), 0);
    EXPECT_EQ(fx.dispatch(effIdentify), 0x4E764566);
    EXPECT_EQ(fx.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(fx.dispatch(effSetBlockSize, 0, 512), 0);
    EXPECT_EQ(fx.dispatch(effMainsChanged, 0, 1), 0);
    EXPECT_EQ(fx.dispatch(effGetProgram), 0);
    EXPECT_EQ(fx.dispatch(effSetProgram, 0, 1), 0);
    EXPECT_EQ(fx.dispatch(effGetProgram), 0);
    EXPECT_EQ(fx.dispatch(effGetVu), 0);
    // chunk starts out pointing at the Instance, so any write by effGetChunk would show as a
    // changed pointer.
    void* chunk = &fx;
    EXPECT_EQ(fx.dispatch(effGetChunk, 1, 0, &chunk), 0);
    EXPECT_EQ(chunk, &fx) << "no chunk is stored";
    // Editor opcodes, a few unlisted numbers, a large value and -1 all answer 0, even with
    // non-zero index, value and opt.
    for (VstInt32 opcode :
         {effEditGetRect, effEditOpen, effEditClose, effEditIdle, 16, 21, 59, 1000, -1})
        EXPECT_EQ(fx.dispatch(opcode, 3, 4, nullptr, 5.0f), 0) << opcode;
    EXPECT_EQ(fx.dispatch(effMainsChanged, 0, 0), 0);
    EXPECT_EQ(fx.close(), 1);
}

// b lives on the heap so it can be closed and deleted in the middle of the test, while a must keep
// its own record, object and parameter values.
TEST(PluginRecord, InstancesAreIndependent) {
    Instance a;
    auto* b = new Instance;
    EXPECT_NE(a.record(), b->record());
    EXPECT_NE(a->object, (*b)->object);
    b->setParameter(4, 0.0f);
    // Setting b's parameter 4 to 0 leaves a's parameter 4 at its initial 1/3.
    EXPECT_FLOAT_EQ(a.getParameter(4), 1.0f / 3.0f);
    EXPECT_EQ(b->close(), 1);
    delete b;
    // The other instance still works after one is closed.
    float in[2] = {0.5f, 0.5f}, outL[2], outR[2];
    a.processReplacing(in, in, outL, outR, 2);
    // With the same input on both channels, the left and right outputs must be equal.
    EXPECT_EQ(outL[0], outR[0]);
    EXPECT_EQ(a.dispatch(effIdentify), 0x4E764566);
}

// The log is cleared after construction, so any callback caused by setParameter would show; none
// may occur, yet the value must still read back.
TEST(PluginRecord, SetParameterIsNotReportedToTheHost) {
    Instance fx;
    hostLog().requests.clear();
    fx.setParameter(3, 0.25f);
    EXPECT_FLOAT_EQ(fx.getParameter(3), 0.25f);
    EXPECT_TRUE(hostLog().requests.empty());
}

}  // namespace
}  // namespace vrel::test
