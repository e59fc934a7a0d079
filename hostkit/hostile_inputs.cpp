#include "hostkit/hostile_inputs.h"

#include <algorithm>
#include <cstdint>

namespace hostkit {
namespace {

using namespace std::string_literals;

std::string Repeat(const std::string &piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kBegin = "BEGIN:VCARD\r\n";
const std::string kEnd = "END:VCARD\r\n";

}  // namespace

std::string SweepCard() {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Do;Jo\r\nTEL;TYPE=HOME:5\r\n"
           "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=C3=A9\\n\r\n"
           "PHOTO;ENCODING=b:QUJD\r\nEND:VCARD\r\n";
}

std::vector<HostileInput> HostileInputs(std::size_t scale) {
    scale = std::max<std::size_t>(scale, 1);
    auto n = [scale](std::size_t count) { return std::max<std::size_t>(count / scale, 1); };
    const std::size_t mib = n(std::size_t{1} << 20);
    std::vector<HostileInput> out;
    auto add = [&out](std::string name, std::string bytes) { out.push_back({std::move(name), std::move(bytes)}); };

    // NUL bytes in every part of a line, and a card of nothing else.
    add("nul-bytes", kBegin + "N\0ME:a\0b\r\nTEL;TY\0PE=HOME:1\0\0 2\r\n"s +
                         "PHOTO;ENCODING=BASE64:QU\0JD\r\n"s + std::string(n(4096), '\0') + "\r\n" +
                         kEnd);
    add("nul-only-after-begin", kBegin + std::string(n(65536), '\0'));

    // A 1 MiB line: a value, a name, a parameter and a quoted-printable value.
    add("long-value-line", kBegin + "NOTE:" + std::string(mib, 'a') + "\r\n" + kEnd);
    add("long-name-line", kBegin + std::string(mib, 'X') + ":v\r\n" + kEnd);
    add("long-parameter-line", kBegin + "TEL;TYPE=" + std::string(mib, 'w') + ":1\r\n" + kEnd);
    add("long-qp-line", kBegin + "NOTE;ENCODING=QUOTED-PRINTABLE:" + Repeat("=41", mib / 3) + "\r\n" + kEnd);
    add("long-summary-value", kBegin + "FN:" + std::string(mib, 'f') + "\r\nN:" + std::string(mib / 2, ';') + "\r\n" +
                                  kEnd);

    // 100 000 parameters on one line, known and unknown (echoed as written).
    add("many-parameters", kBegin + "TEL" + Repeat(";HOME;WORK", n(50000)) + ":5\r\n" + kEnd);
    add("many-unknown-parameters", kBegin + "X-THING" + Repeat(";A=1", n(100000)) + ":v\r\n" + kEnd);
    add("many-type-values", kBegin + "EMAIL;TYPE=" + Repeat("INTERNET,", n(100000)) + ":a@b\r\n" + kEnd);

    // 70 000 AGENT cards, each nested in the one before.
    {
        const std::size_t depth = n(70000);
        std::string s = kBegin + "FN:outer\r\n";
        s += Repeat("AGENT:\r\nBEGIN:VCARD\r\nFN:inner\r\n", depth);
        s += Repeat(kEnd, depth);
        s += "NOTE:after\r\n" + kEnd;
        add("nested-agents", std::move(s));
        add("nested-agents-unclosed", kBegin + Repeat("AGENT:\r\nBEGIN:VCARD\r\n", depth));
    }

    // Only line breaks, with and without a card around them.
    add("only-line-breaks", Repeat("\r\n", n(65536)));
    add("only-line-breaks-after-begin", kBegin + Repeat("\r\n\n\r", n(65536)));
    add("only-folds", kBegin + "NOTE:a" + Repeat("\r\n ", n(100000)) + "\r\n" + kEnd);

    // Base64 that never ends.
    add("base64-without-end", kBegin + "PHOTO;ENCODING=BASE64:" + Repeat("QUJD", mib / 4));
    add("base64-folded-without-end", kBegin + "PHOTO;ENCODING=BASE64:\r\n" + Repeat(" QUJDRA\r\n", n(100000)));
    add("base64-then-junk", kBegin + "LOGO;ENCODING=BASE64:QUJD\r\n !!!\r\n" + kEnd);

    // Quoted-printable ending in "=".
    add("qp-ends-in-equals", kBegin + "NOTE;ENCODING=QUOTED-PRINTABLE:abc=");
    add("qp-ends-in-equals-cr", kBegin + "NOTE;ENCODING=QUOTED-PRINTABLE:abc=\r");
    add("qp-ends-in-soft-break", kBegin + "NOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\n");
    add("qp-ends-in-half-escape", kBegin + "NOTE;ENCODING=QUOTED-PRINTABLE:abc=4");
    add("qp-soft-breaks-only", kBegin + "NOTE;ENCODING=QUOTED-PRINTABLE:" + Repeat("=\r\n", n(100000)) + kEnd);
    add("qp-components-ending-in-equals", kBegin + "N;ENCODING=QUOTED-PRINTABLE:a;b=");

    // Cards and card boundaries in bulk.
    add("many-empty-cards", Repeat(kBegin + kEnd, n(100000)));
    add("begin-prefixes-after-end", kBegin + kEnd + Repeat("BEGIN", n(200000)));
    add("b-after-end", kBegin + kEnd + std::string(mib, 'B'));
    add("many-phones", kBegin + Repeat("TEL;CELL:123\r\n", n(10000)) + kEnd);
    add("end-without-begin", Repeat(kEnd, n(10000)));

    // Bytes that look like the end of the input, and broken encodings.
    add("ff-bytes", kBegin + "N:\xFF\xFF;\xFF\r\nNOTE;CHARSET=windows-1251:\xFF\xFF\r\n" + std::string(n(4096), '\xFF') +
                        "\r\n" + kEnd);
    add("bad-utf8", kBegin + "NOTE;CHARSET=UTF-8:" + Repeat("\xF0\x9F\xF8\x80\xC3\xED\xA0\x80\xFE", n(10000)) + "\r\n" +
                        kEnd);
    add("backslash-at-end", kBegin + "VERSION:3.0\r\nNOTE:a\\");
    add("backslashes-3.0", kBegin + "VERSION:3.0\r\nNOTE:" + Repeat("\\n\\,\\;\\\\\\x", n(50000)) + "\r\n" + kEnd);
    add("long-charset-name", kBegin + "NOTE;CHARSET=" + std::string(n(100000), 'u') + ":x\r\n" + kEnd);
    // Double-byte values with escapes: lead bytes before line ends, folds,
    // backslashes and the end of the input, and a long run of them.
    add("double-byte-edges", kBegin + "VERSION:3.0\r\nN;CHARSET=SHIFT_JIS:\x95;\x95\\;\x95\r\n \\\x95\r\n"
                                       "NOTE;CHARSET=GBK:" + Repeat("\xFE\\\\\x81\r\n \\n", n(20000)) + "\r\n"
                                       "ADR;CHARSET=BIG5:\xA5\\\r\nNOTE;CHARSET=SJIS:\x95\\");
    add("calendar-many-attachments",
        "BEGIN:VCALENDAR\r\n" + Repeat("BEGIN:VEVENT\r\nATTACH;VALUE=BINARY;ENCODING=BASE64:QUJD\r\nEND:VEVENT\r\n",
                                       n(20000)) +
            "END:VCALENDAR\r\n");
    // Calendar components nested without end, and END lines in bulk: every
    // label stays within eight tabs, every section ends.
    const std::string kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    add("calendar-deep-nesting", kCalendar + "BEGIN:VEVENT\r\n" + Repeat("BEGIN:X-A\r\nX-P:v\r\n", n(100000)) +
                                     Repeat("END:X-A\r\n", n(100000)) + "END:VEVENT\r\nEND:VCALENDAR\r\n");
    add("calendar-deep-alarms-unclosed", kCalendar + "BEGIN:VTODO\r\n" + Repeat("BEGIN:VALARM\r\n", n(100000)));
    add("calendar-ends-naming-nothing", kCalendar + "BEGIN:VEVENT\r\n" + Repeat("END:VTODO\r\nEND:\r\n", n(50000)) +
                                            "END:VEVENT\r\n");
    add("calendar-entries-never-ended", kCalendar + Repeat("BEGIN:VEVENT\r\nSUMMARY:s\r\n", n(50000)));
    add("calendar-fragments", Repeat("BEGIN:VTODO\r\nBEGIN:VALARM\r\nEND:VTODO\r\n", n(50000)));
    return out;
}

}  // namespace hostkit
