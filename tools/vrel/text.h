// Small text helpers of the vrel tool.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace vrel::cli {

inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace vrel::cli
