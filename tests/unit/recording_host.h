// A host callback for tests that records every request and answers with a
// settable value.
#pragma once

#include <functional>
#include <vector>

#include "tests/host_call.h"
#include "vst2/aeffect.h"

namespace vrel::test {

// The callback is a plain function, so the recorder in use is a global: the
// most recently constructed one that is still alive.
class RecordingHost {
public:
    RecordingHost() : previous_(current()) { current() = this; }
    ~RecordingHost() { current() = previous_; }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    audioMasterCallback callback() const { return &RecordingHost::dispatch; }

    std::vector<HostCall> calls;
    VstIntPtr answer = 1;
    // When set, answers instead of `answer` (and may call back into the effect).
    std::function<VstIntPtr(const HostCall&)> respond;

private:
    static RecordingHost*& current() {
        static RecordingHost* host = nullptr;
        return host;
    }
    static VstIntPtr VREL_CALLBACK dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt) {
        RecordingHost* self = current();
        const HostCall call{effect, opcode, index, value, ptr, opt};
        self->calls.push_back(call);
        return self->respond ? self->respond(call) : self->answer;
    }
    RecordingHost* previous_;
};

}  // namespace vrel::test
