/*
 * Sets up an instance on a single value so a test can render that value alone, and cuts the events
 * of a whole run into the parts that tests compare. The fixture opens a session on a small card,
 * then overwrites the reading state and drops the events recorded so far. The slicing functions
 * share a few predicates: the leading setup events are skipped, the summary lasts until the first
 * event that starts rendering, and the rendering goes on through the break that ends the section.
 * They scan from the first event and stop at the first boundary, so later sections are not seen.
 */
#include "render_fixture.h"

#include "input/tokenizer.h"
#include "render/render.h"

#include <algorithm>

namespace rendertest {
namespace {

constexpr std::string_view kBeginLine = "BEGIN:VCARD\r\n";

// Styles and breaks are not in this list, so the first of either ends the setup that SetupEnd
// skips.
bool IsSetupRoutine(uint16_t routine) {
    switch (routine) {
    case VCF_RTN_START_SECTION:
    case VCF_RTN_SET_TEXT_OPTION_A:
    case VCF_RTN_SET_TEXT_OPTION_B:
    case VCF_RTN_BEGIN_TAG:
    case VCF_RTN_END_TAG:
    case VCF_RTN_SET_FORMAT_ATTRIBUTE:
    case VCF_RTN_SET_TAB_STOP:
    case VCF_RTN_SET_CHAR_HEIGHT:
        return true;
    default:
        return false;
    }
}

// The breaks that end a section count as well, so the summary of a section with no rendered
// paragraph stops there and does not run on into the next section.
bool StartsRendering(const hostkit::Event &e) {
    if (e.routine == VCF_RTN_SET_STYLE && !e.args.empty())
        return e.args[0] == VCF_STYLE_PROPERTY_PARA || e.args[0] == VCF_STYLE_STRUCTURED_PARA;
    return e.routine == VCF_RTN_PUT_BREAK && !e.args.empty() &&
           (e.args[0] == VCF_BREAK_END_INPUT || e.args[0] == VCF_BREAK_SECTION);
}

bool EndsSection(const hostkit::Event &e) {
    return e.routine == VCF_RTN_PUT_BREAK && !e.args.empty() &&
           (e.args[0] == VCF_BREAK_END_INPUT || e.args[0] == VCF_BREAK_SECTION);
}

// Index of the first event after the setup that opens the events.
std::size_t SetupEnd(const std::vector<hostkit::Event> &events) {
    std::size_t i = 0;
    while (i < events.size() && IsSetupRoutine(events[i].routine)) ++i;
    return i;
}

}  // namespace

ValueFixture::ValueFixture(std::string_view body, const Under &setup)
    : harness_(std::string(kBeginLine) + std::string(body)) {
    harness_.open();
    FilterInstance *in = inst();
    vcf::S(in).hasPendingChar = vcf::Pending::None;
    // The offset is the 13 bytes of the BEGIN line, CR and LF included, which is where the body
    // starts.
    vcf::RepositionReader(vcf::W(in).reader, kBeginLine.size());
    vcf::S(in).versionCode = setup.version;
    vcf::CopyText(vcf::S(in).charsetName, setup.charset.c_str());
    vcf::W(in).encoding = setup.encoding;
    vcf::W(in).valueKind = setup.valueKind;
    vcf::S(in).renderPass = setup.renderPass;
    // Each style id equals its index, so a recorded "SetStyle 6" names entry 6 of the table
    // directly.
    for (uint32_t i = 0; i < vcf::kStyleCount; ++i) vcf::W(in).styleIds[i] = i;
    // Drops what opening recorded, so that lines() holds just the events a test causes.
    harness_.recorder().clear();
}

std::string Chars(std::string_view text) {
    std::string line = "chars \"";
    for (char c : text) {
        // Quotes and backslashes get a backslash in front: a"b becomes chars "a\"b".
        if (c == '"' || c == '\\') line += '\\';
        line += c;
    }
    return line + "\"";
}

std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<std::string> SummaryLines(const hostkit::SessionResult &result) {
    const auto &events = result.events;
    const std::size_t begin = SetupEnd(events);
    std::size_t end = begin;
    while (end < events.size() && !StartsRendering(events[end])) ++end;
    return hostkit::EventLines(std::span(events).subspan(begin, end - begin));
}

std::vector<std::string> RenderingLines(const hostkit::SessionResult &result) {
    const auto &events = result.events;
    std::size_t begin = SetupEnd(events);
    while (begin < events.size() && !StartsRendering(events[begin])) ++begin;
    std::size_t end = begin;
    while (end < events.size() && !EndsSection(events[end])) ++end;
    // Takes in the closing break itself; without one, the slice runs to the last event.
    if (end < events.size()) ++end;
    return hostkit::EventLines(std::span(events).subspan(begin, end - begin));
}

std::u32string ShownText(const std::vector<hostkit::Event> &events) {
    std::u32string text;
    char32_t high = 0;
    for (const hostkit::Event &e : events) {
        if (e.args.empty()) continue;
        const auto code = static_cast<char32_t>(e.args[0]);
        if (e.routine == VCF_RTN_PUT_CHAR) {
            // A high surrogate is only held back; it adds nothing until a low one follows.
            if (code >= 0xD800 && code < 0xDC00) {
                high = code;
                continue;
            }
            if (code >= 0xDC00 && code < 0xE000 && high != 0) {
                // For example, D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                text += static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00));
            } else {
                text += code;
            }
            high = 0;
        } else if (e.routine == VCF_RTN_PUT_SPECIAL_CHAR) {
            if (code == VCF_SPECIAL_TAB) text += U'\t';
            else if (code == VCF_SPECIAL_LINE_BREAK) text += U'\n';
            else if (code == VCF_SPECIAL_SEPARATOR) text += U'\x1F';
        }
    }
    return text;
}

std::size_t CountBreaks(const std::vector<hostkit::Event> &events, uint32_t kind) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const hostkit::Event &e) {
        return e.routine == VCF_RTN_PUT_BREAK && !e.args.empty() && e.args[0] == kind;
    }));
}

std::vector<std::vector<std::string>> ShownComponents(ValueFixture &f) {
    std::vector<std::vector<std::string>> shown;
    vcf::ComponentReader parts(f.inst());
    uint16_t status = 0;
    for (std::size_t i = 0; i < vcf::kComponentCount && status == 0; ++i) {
        // An index, not an iterator, marks the start, since emit may grow the event vector.
        const std::size_t mark = f.recorder().events().size();
        status = parts.emit({}, true, true).status;
        // Added before the loop tests the status, so the component that ends the value is kept
        // too.
        shown.push_back(hostkit::EventLines(std::span(f.recorder().events()).subspan(mark)));
    }
    parts.finish(status);
    return shown;
}

std::vector<std::string> EmitTextLines(std::string_view text, const Under &setup) {
    ValueFixture f("", setup);
    vcf::EmitText(std::string(text).c_str(), 1, f.inst());
    return f.lines();
}

std::string GoldenDir() { return VCF_RENDER_GOLDEN_DIR; }

}  // namespace rendertest
