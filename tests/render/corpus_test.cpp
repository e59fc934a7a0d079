// Every file of the shared corpus renders without a crash or a hang, and no
// value of a property that declared quoted-printable (unrecognised names
// included) shows its raw escapes:
// its decoded text appears in the events and its raw "=XX" form does not.
#include "render_fixture.h"

#include "tests/support/text_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace {

using testlines::PhysicalLines;

std::string Fold(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// How many ";"-separated components the rendering shows, by property name;
// 0 for the names whose whole value is shown.  Only names whose values the
// filter decodes as quoted-printable are listed.
const std::map<std::string, std::size_t> &DecodingNames(uint16_t fileId) {
    static const std::map<std::string, std::size_t> card = {
        {"n", 5},       {"adr", 7},   {"org", 7},     {"fn", 0},     {"label", 0}, {"bday", 0},   {"mailer", 0},
        {"tz", 0},      {"version", 0}, {"tel", 0},   {"title", 0},  {"role", 0},  {"email", 0},  {"geo", 0},
        {"location", 0}, {"url", 0},  {"uid", 0},     {"note", 0},   {"key", 0},   {"logo", 0},   {"sound", 0},
        {"photo", 0},   {"ms-cardpicture", 0},
    };
    static const std::map<std::string, std::size_t> calendar = [] {
        std::map<std::string, std::size_t> m = card;
        for (const char *name : {"summary", "class", "dcreated", "completed", "description", "due", "dtend", "exdate",
                                 "exrule", "last-modified", "m-alarm", "rnum", "priority", "related-to", "rrule",
                                 "sequence", "dtstart", "status", "transp", "attendee", "attach"})
            m[name] = 0;
        for (const char *name : {"categories", "rdate", "resources"}) m[name] = 7;
        m["aalarm"] = 4;
        m["dalarm"] = 4;
        m["palarm"] = 4;
        m["malarm"] = 5;
        return m;
    }();
    return fileId == VCF_FILE_ID_VCALENDAR ? calendar : card;
}

// How many components the rendering shows of a name whose value is decoded
// as quoted-printable (0: the whole value), or -1 when it is not decoded:
// the names above, and every name the rendering pass does not recognise
// (its value is decoded too); REV, AGENT, BEGIN and END never are.
int ShownParts(const std::string &name, uint16_t fileId) {
    const auto &names = DecodingNames(fileId);
    if (const auto it = names.find(name); it != names.end()) return static_cast<int>(it->second);
    if (name == "rev" || name == "agent" || name == "begin" || name == "end") return -1;
    // Android's rows show some of their components, in an order of their own.
    if (name == "x-android-custom" && fileId == VCF_FILE_ID_VCARD) return -1;
    // Names of the other format's table are not recognised here either.
    return 0;
}

// One content line as the check sees it.
struct ContentLine {
    std::string name;          // folded, without group
    std::string params;        // folded, between the name and the ":"
    std::string raw;           // the whole line as written (soft breaks joined)
    std::vector<std::string> valueLines;   // the value's physical lines
    bool rendered = false;
    bool quotedPrintable = false;
};

// The encoding the line ends up with: the last ENCODING parameter or bare
// encoding keyword decides.
bool DeclaresQuotedPrintable(const std::string &params) {
    bool qp = false;
    std::size_t start = 0;
    while (start <= params.size()) {
        std::size_t end = params.find(';', start);
        if (end == std::string::npos) end = params.size();
        std::string p = params.substr(start, end - start);
        std::string value = p;
        const std::size_t eq = p.find('=');
        bool isEncoding = false;
        if (eq != std::string::npos) {
            isEncoding = p.substr(0, eq) == "encoding";
            value = p.substr(eq + 1);
        } else {
            isEncoding = value == "7bit" || value == "8bit" || value == "quoted-printable" || value == "base64" ||
                         value == "utf-8";
        }
        if (isEncoding && (value == "7bit" || value == "8bit" || value == "quoted-printable" || value == "base64" ||
                           value == "utf-8" || value.rfind("x-", 0) == 0))
            qp = value == "quoted-printable";
        start = end + 1;
    }
    return qp;
}

// Splits the input into content lines and marks those the rendering pass
// shows: inside a BEGIN ... END section and not inside a card nested under
// AGENT.
std::vector<ContentLine> ContentLines(const std::string &text) {
    const std::vector<std::string> physical = PhysicalLines(text);
    std::vector<ContentLine> out;
    bool inSection = false;
    int agentDepth = 0;
    bool afterAgent = false;
    for (std::size_t i = 0; i < physical.size(); ++i) {
        const std::string &line = physical[i];
        if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;   // blank or folded
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        ContentLine cl;
        std::string head = line.substr(0, colon);
        std::string nameText = head.substr(0, head.find(';'));
        cl.params = head.size() > nameText.size() ? Fold(head.substr(nameText.size() + 1)) : "";
        std::string compact;
        for (char c : nameText)
            if (c != ' ' && c != '\t') compact += c;
        const std::size_t dot = compact.rfind('.');
        cl.name = Fold(dot == std::string::npos ? compact : compact.substr(dot + 1));
        std::string compactParams;
        for (char c : cl.params)
            if (c != ' ' && c != '\t') compactParams += c;
        cl.params = compactParams;
        cl.quotedPrintable = DeclaresQuotedPrintable(cl.params);
        cl.raw = line;
        cl.valueLines.push_back(line.substr(colon + 1));
        if (cl.quotedPrintable) {
            // Soft line breaks carry the value on.
            while (!cl.valueLines.back().empty() && cl.valueLines.back().back() == '=' && i + 1 < physical.size()) {
                ++i;
                cl.valueLines.push_back(physical[i]);
                cl.raw += "\n" + physical[i];
            }
        }

        if (agentDepth > 0) {
            if (cl.name == "begin") ++agentDepth;
            if (cl.name == "end") --agentDepth;
        } else if (afterAgent && cl.name == "begin") {
            agentDepth = 1;
        } else if (cl.name == "begin") {
            inSection = true;
        } else if (cl.name == "end") {
            inSection = false;
        } else {
            cl.rendered = inSection;
        }
        afterAgent = cl.name == "agent" && agentDepth == 0;
        out.push_back(std::move(cl));
    }
    return out;
}

std::u32string Widen(std::string_view bytes) {
    std::u32string out;
    for (unsigned char b : bytes) out += static_cast<char32_t>(b);
    return out;
}

// Strict UTF-8; false for anything invalid.
bool DecodeUtf8(std::string_view bytes, std::u32string &out) {
    out.clear();
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + static_cast<std::size_t>(n) > bytes.size()) return false;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp > 0x10FFFF) return false;
        out += cp;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

struct Finding {
    std::size_t values = 0;      // quoted-printable values with escapes checked
    std::size_t segments = 0;    // decoded pieces found in the events
    std::size_t unverifiable = 0;
    std::vector<std::string> missing;
    std::vector<std::string> leaks;
};

Finding CheckQuotedPrintable(const std::string &text, uint16_t fileId, const std::u32string &shown) {
    Finding f;
    const auto lines = ContentLines(text);

    struct Checked {
        const ContentLine *line;
        std::string decoded;
    };
    std::vector<Checked> checked;
    std::string allowed;   // text that may show raw: other lines, decoded values
    for (const ContentLine &cl : lines) {
        bool eligible = cl.rendered && cl.quotedPrintable && ShownParts(cl.name, fileId) >= 0 &&
                        cl.params.find("value=") == std::string::npos;
        std::string joined;
        for (std::size_t k = 0; k < cl.valueLines.size(); ++k) {
            std::string part = cl.valueLines[k];
            if (k + 1 < cl.valueLines.size()) {
                part.pop_back();   // the "=" of the soft break
                if (cl.valueLines[k + 1].empty()) eligible = false;   // a soft break into an empty line
            }
            joined += part;
        }
        std::string decoded;
        bool escapes = false;
        for (std::size_t k = 0; k < joined.size(); ++k) {
            if (joined[k] != '=') {
                decoded += joined[k];
                continue;
            }
            if (k + 2 < joined.size() && IsHex(joined[k + 1]) && IsHex(joined[k + 2])) {
                decoded += static_cast<char>(HexDigit(joined[k + 1]) * 16 + HexDigit(joined[k + 2]));
                escapes = true;
                k += 2;
            } else {
                eligible = false;   // malformed: the decoder's guess is not checked
                decoded += '=';
            }
        }
        if (!(eligible && escapes)) {
            allowed += cl.raw + "\n";
            continue;
        }
        checked.push_back({&cl, decoded});
        allowed += decoded + "\n";
    }

    for (const Checked &c : checked) {
        ++f.values;
        const auto shownParts = static_cast<std::size_t>(ShownParts(c.line->name, fileId));
        // The pieces of the decoded value: split at ";" (components), line
        // breaks and tabs, each trimmed; components past those shown are
        // not expected.  An escaped ";" stays in its component.
        std::vector<std::string> components;
        if (shownParts == 0) {
            components.push_back(c.decoded);
        } else {
            // Split the raw value at its raw ";", then decode each part.
            std::vector<std::string> rawParts;
            std::string rawJoined;
            for (std::size_t k = 0; k < c.line->valueLines.size(); ++k) {
                std::string part = c.line->valueLines[k];
                if (k + 1 < c.line->valueLines.size()) part.pop_back();
                rawJoined += part;
            }
            std::size_t start = 0;
            while (start <= rawJoined.size() && rawParts.size() < shownParts) {
                std::size_t end = rawJoined.find(';', start);
                while (end != std::string::npos && end > start && rawJoined[end - 1] == '\\')
                    end = rawJoined.find(';', end + 1);
                if (end == std::string::npos) end = rawJoined.size();
                rawParts.push_back(rawJoined.substr(start, end - start));
                start = end + 1;
            }
            for (const std::string &raw : rawParts) {
                std::string d;
                for (std::size_t k = 0; k < raw.size(); ++k) {
                    if (raw[k] == '=' && k + 2 < raw.size() && IsHex(raw[k + 1]) && IsHex(raw[k + 2])) {
                        d += static_cast<char>(HexDigit(raw[k + 1]) * 16 + HexDigit(raw[k + 2]));
                        k += 2;
                    } else if (raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == ';') {
                        d += ';';
                        k += 1;
                    } else {
                        d += raw[k];
                    }
                }
                components.push_back(d);
            }
        }
        for (const std::string &component : components) {
            std::size_t start = 0;
            while (start <= component.size()) {
                std::size_t end = component.find_first_of(";\r\n\t", start);
                if (end == std::string::npos) end = component.size();
                std::string piece = component.substr(start, end - start);
                start = end + 1;
                const std::size_t b = piece.find_first_not_of(' ');
                if (b == std::string::npos) continue;
                piece = piece.substr(b, piece.find_last_not_of(' ') - b + 1);
                std::u32string asUtf8;
                const bool validUtf8 = DecodeUtf8(piece, asUtf8);
                if (shown.find(Widen(piece)) != std::u32string::npos ||
                    (validUtf8 && shown.find(asUtf8) != std::u32string::npos)) {
                    ++f.segments;
                } else if (!validUtf8) {
                    ++f.unverifiable;   // not UTF-8: only the raw-byte reading was possible
                } else {
                    f.missing.push_back(c.line->name + ": \"" + piece + "\"");
                }
            }
        }
        // Raw escapes: each "=XX" with the printable text around it on its
        // physical line must not reach the events.
        for (const std::string &v : c.line->valueLines) {
            for (std::size_t k = 0; k + 2 < v.size(); ++k) {
                if (v[k] != '=' || !IsHex(v[k + 1]) || !IsHex(v[k + 2])) continue;
                auto printable = [&](std::size_t at) { return v[at] > 0x20 && v[at] < 0x7F && v[at] != ';'; };
                std::size_t from = k;
                while (from > 0 && k - from < 12 && printable(from - 1)) --from;
                std::size_t to = k + 3;
                while (to < v.size() && to - k < 15 && printable(to)) ++to;
                const std::string probe = v.substr(from, to - from);
                if (allowed.find(probe) != std::string::npos) continue;
                if (shown.find(Widen(probe)) != std::u32string::npos) f.leaks.push_back(c.line->name + ": " + probe);
            }
        }
    }
    return f;
}

class CorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, RendersAndDecodesQuotedPrintable) {
    const std::string path = vcftest::CorpusDir() + "/" + GetParam();
    const std::string text = vcftest::ReadFile(path);
    ASSERT_FALSE(text.empty()) << path;
    const uint16_t fileId = vcftest::FileIdFor(text);
    const auto result = vcftest::Run(text, fileId);
    ASSERT_FALSE(result.hitLimit) << "the filter did not finish";
    if (result.openResult == 0) {
        EXPECT_TRUE(result.reachedEnd);
    }
    const std::size_t paragraphs = rendertest::CountBreaks(result.events, VCF_BREAK_PARAGRAPH);

    const Finding f = CheckQuotedPrintable(text, fileId, rendertest::ShownText(result.events));
    std::printf("[corpus] %-52s open=%d sections=%zu paragraphs=%zu qp-values=%zu pieces=%zu unverifiable=%zu\n",
                GetParam().c_str(), result.openResult, result.sections, paragraphs, f.values, f.segments,
                f.unverifiable);
    for (const std::string &m : f.missing) ADD_FAILURE() << "decoded text not shown: " << m;
    for (const std::string &l : f.leaks) ADD_FAILURE() << "raw escapes shown: " << l;
}

std::vector<std::string> CorpusNames() {
    std::vector<std::string> names;
    for (const std::string &path : vcftest::CorpusFiles())
        names.push_back(std::filesystem::path(path).filename().string());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(CorpusNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The check is meaningful only if it finds quoted-printable values to check.
TEST(Corpus, QuotedPrintableValuesAreFoundAndChecked) {
    std::size_t values = 0;
    std::size_t pieces = 0;
    for (const std::string &path : vcftest::CorpusFiles()) {
        const std::string text = vcftest::ReadFile(path);
        const uint16_t fileId = vcftest::FileIdFor(text);
        const auto result = vcftest::Run(text, fileId);
        const Finding f = CheckQuotedPrintable(text, fileId, rendertest::ShownText(result.events));
        values += f.values;
        pieces += f.segments;
    }
    std::printf("[corpus] quoted-printable values checked: %zu, decoded pieces found: %zu\n", values, pieces);
    EXPECT_GE(values, 20u);
    EXPECT_GE(pieces, values);
}

}  // namespace
