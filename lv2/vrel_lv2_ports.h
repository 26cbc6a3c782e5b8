// The LV2 plug-in's port indices, shared by the plug-in, the description it
// is generated with and the tests. An index never changes once released:
// hosts and sessions may refer to a port by it.
#pragma once

#include <cstdint>

#include "engine/parameters.h"

namespace vrel::lv2 {

enum Port : std::uint32_t {
    kFirstLegacy = 0,  // 0-4: the parameters from 0 to 1, in vrel::Param order
    kInLeft = 5,
    kInRight = 6,
    kOutLeft = 7,
    kOutRight = 8,
    kFirstUnit = 9,  // 9-13: the parameters in their units, in vrel::Param order
    kEnabled = 14,
    kOversampling = 15,  // 1, 2, 4, 8 or 16 times the rate
    kLatency = 16,       // output: the frames the output lags the input by
    kNumPorts = 17,
};
static_assert(kInLeft == kFirstLegacy + int{kNumParams} &&
              kEnabled == kFirstUnit + int{kNumParams});

}  // namespace vrel::lv2
