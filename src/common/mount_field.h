#pragma once
// A path field of /proc/self/mountinfo as it names the path: the kernel writes a space, a
// tab, a line end and a backslash there as "\040", "\011", "\012" and "\134".
#include <string>
#include <string_view>

namespace ndf {

inline std::string unescape_mount_field(std::string_view field) {
    const auto octal = [](char c, char top) { return c >= '0' && c <= top; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1], '3') &&
            octal(field[i + 2], '7') && octal(field[i + 3], '7')) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

} // namespace ndf
