// Values as content lines write them, read apart from the viewer: names
// in lower case, backslash escapes, components.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace viewertest {

// ASCII letters in lower case, every other byte as it is.
inline std::string Lowered(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Backslash escapes decoded: \\ \, \; \: and \n \N (a line feed); any
// other backslash stays.
inline std::string Unescaped(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char c = v[i + 1];
            if (c == '\\' || c == ',' || c == ';' || c == ':') {
                out += c;
                ++i;
                continue;
            }
            if (c == 'n' || c == 'N') {
                out += '\n';
                ++i;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

// Splits at ";" that no backslash escapes; the escapes stay as written.
inline std::vector<std::string> Components(std::string_view v) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            parts.back() += v.substr(i, 2);
            ++i;
        } else if (v[i] == ';') {
            parts.emplace_back();
        } else {
            parts.back() += v[i];
        }
    }
    return parts;
}

}  // namespace viewertest
