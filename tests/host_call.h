// One request a plug-in sent to a test host, as the host's callback saw it.
#pragma once

#include <bit>
#include <cstdint>
#include <ostream>

#include "vst2/aeffect.h"

namespace vrel::test {

struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;

    bool operator==(const HostCall& o) const {
        return effect == o.effect && opcode == o.opcode && index == o.index && value == o.value &&
               ptr == o.ptr &&
               std::bit_cast<std::uint32_t>(opt) == std::bit_cast<std::uint32_t>(o.opt);
    }
    friend std::ostream& operator<<(std::ostream& os, const HostCall& c) {
        return os << "{effect " << c.effect << ", opcode " << c.opcode << ", index " << c.index
                  << ", value " << c.value << ", ptr " << c.ptr << ", opt " << c.opt << "}";
    }
};

}  // namespace vrel::test
