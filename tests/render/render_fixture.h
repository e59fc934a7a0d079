// Helpers of the rendering tests: an instance positioned on a value, and
// views of a whole run's events.
#pragma once

#include "support/support.h"

#include "input/reader.h"
#include "module/instance.h"

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace rendertest {

// What a value is read under; Under().Version(3).Pass(1) and so on.
struct Under {
    uint16_t version = 1;                       // versionCode
    std::string charset;                        // charsetName
    vcf::Encoding encoding = vcf::Encoding::SevenBit;
    uint32_t renderPass = 0;
    vcf::ValueKind valueKind = vcf::ValueKind::Inline;

    Under Version(uint16_t v) const { Under u = *this; u.version = v; return u; }
    Under Charset(std::string c) const { Under u = *this; u.charset = std::move(c); return u; }
    Under Encoded(vcf::Encoding e) const { Under u = *this; u.encoding = e; return u; }
    Under Qp() const { return Encoded(vcf::Encoding::QuotedPrintable); }
    Under Pass(uint32_t p) const { Under u = *this; u.renderPass = p; return u; }
    Under Kind(vcf::ValueKind k) const { Under u = *this; u.valueKind = k; return u; }
};

// An instance whose input is a BEGIN:VCARD line followed by `body`.  After
// construction the reader stands on the first byte of `body` with nothing
// pending, the fields of `setup` are in place, the style ids are 0 to 8 and
// the recorder is empty.
class ValueFixture {
public:
    explicit ValueFixture(std::string_view body, const Under &setup = {});

    FilterInstance *inst() const { return harness_.inst(); }
    std::vector<std::string> lines() const { return harness_.lines(); }
    hostkit::Recorder &recorder() { return harness_.recorder(); }
    // The next raw byte of the input (kEndMarker at the end).
    uint32_t nextByte() const { return vcf::ReadByte(vcf::W(inst()).reader); }

private:
    vcftest::Harness harness_;
};

// The line EventLines gives for a run of printable ASCII characters.
std::string Chars(std::string_view text);

// Builds an event table: each argument is one line.
template <typename... T>
std::vector<std::string> L(T... lines) {
    return {std::string(lines)...};
}
// Concatenates event tables.
std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts);

// The summary block of the first section: from the end of its setup up to
// the first event of the rendering pass (its first paragraph style or the
// break that ends the section).
std::vector<std::string> SummaryLines(const hostkit::SessionResult &result);
// The rendering pass of the first section, as lines: from its first
// paragraph style to the end of the section.
std::vector<std::string> RenderingLines(const hostkit::SessionResult &result);

// The text a run shows, as code points: PutChar codes (surrogate pairs
// joined), a tab for PutSpecialChar 1, a line feed for 5, U+001F for 6.
std::u32string ShownText(const std::vector<hostkit::Event> &events);

// The components of the value `f` stands on, up to the seventh, as the
// component reader shows them, each from its character set to its line
// break; the rest of the value is passed over.
std::vector<std::vector<std::string>> ShownComponents(ValueFixture &f);
// What EmitText shows of `text` under `setup`, with its line break.
std::vector<std::string> EmitTextLines(std::string_view text, const Under &setup);

// Number of PutBreak calls of `kind`.
std::size_t CountBreaks(const std::vector<hostkit::Event> &events, uint32_t kind);

std::string GoldenDir();

}  // namespace rendertest
