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

// Text safe to print on a terminal: control characters (a file name's
// newline or escape sequence, which could fake a line or colour the
// terminal) shown as \n, \r, \t or \xNN, the C1 controls of UTF-8 as
// \u0080 to \u009f; every other byte as it is, so names in any script read
// as they are.
inline std::string printable(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += std::string("\\u00") + kHex[next >> 4] + kHex[next & 15];
            ++i;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace vrel::cli
