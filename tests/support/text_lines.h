// Splitting the tests' texts into lines, header-only so that every suite
// can use it without linking the module.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testlines {

// Physical lines: split at CR LF, LF or CR; empty lines kept, an empty
// last line after the final break not.
inline std::vector<std::string> PhysicalLines(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Lines split at LF only (a CR stays in its line), as std::getline reads
// them.
inline std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace testlines
