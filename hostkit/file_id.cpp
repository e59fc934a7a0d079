#include "hostkit/file_id.h"

#include <array>
#include <filesystem>

namespace hostkit {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

// Whether `text` begins with `lower` (lower case), in any case.
bool StartsWithFolded(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (Lower(text[i]) != lower[i]) return false;
    return true;
}

// The value of a BEGIN line (the line without its line end), in lower case;
// false when the line is no BEGIN line.
bool BeginValue(std::string_view line, std::string &value) {
    line = TrimBlanks(line);
    if (!StartsWithFolded(line, "begin")) return false;
    std::string_view rest = TrimBlanks(line.substr(5));
    if (rest.empty() || rest.front() != ':') return false;
    rest = TrimBlanks(rest.substr(1));
    value.clear();
    for (const char c : rest) {
        const char l = Lower(c);
        if (!((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '-')) break;
        value += l;
    }
    return true;
}

}  // namespace

uint16_t FileIdOf(std::string_view head, uint16_t otherwise) {
    // A calendar, or one of its entries written without a VCALENDAR around it.
    static constexpr std::array<std::string_view, 6> kCalendar = {"vcalendar", "vevent",    "vtodo",
                                                                  "vjournal",  "vfreebusy", "vtimezone"};
    std::string value;
    for (std::size_t pos = 0; pos < head.size();) {
        std::size_t end = head.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = head.substr(pos, end - pos);
        pos = end + 1;
        if (!BeginValue(line, value)) continue;
        if (value == "vcard") return VCF_FILE_ID_VCARD;
        for (const std::string_view name : kCalendar)
            if (value == name) return VCF_FILE_ID_VCALENDAR;
        break;   // the first BEGIN line decides
    }
    return otherwise;
}

uint16_t FileIdOfName(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char &c : ext) c = Lower(c);
    return ext == ".vcs" || ext == ".ics" ? VCF_FILE_ID_VCALENDAR : VCF_FILE_ID_VCARD;
}

}  // namespace hostkit
