// Character sets, UTF-8 and quoted-printable decoding.
#include "input/reader.h"
#include "render/decode.h"
#include "render/render.h"

#include <array>
#include <cstring>
#include <string_view>

namespace vcf {
namespace {

// Whole-text comparison folding only ASCII A to Z: no trimming, no aliases.
bool EqualsFolded(const Text &text, std::string_view keyword) {
    std::size_t i = 0;
    for (; i < keyword.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != keyword[i]) return false;
    }
    return text[i] == '\0';
}

// ---- the other named sets ---------------------------------------------------

struct NamedCharset {
    std::string_view name;   // lower case
    uint32_t code;
};

constexpr std::array<NamedCharset, 29> kNamedCharsets = {{
    {"shift_jis", VCF_CHARSET_SHIFT_JIS},
    {"sjis", VCF_CHARSET_SHIFT_JIS},
    {"x-sjis", VCF_CHARSET_SHIFT_JIS},
    {"shift-jis", VCF_CHARSET_SHIFT_JIS},
    {"ms_kanji", VCF_CHARSET_SHIFT_JIS},
    {"windows-31j", VCF_CHARSET_SHIFT_JIS},
    {"cp932", VCF_CHARSET_SHIFT_JIS},
    {"gbk", VCF_CHARSET_GBK},
    {"gb2312", VCF_CHARSET_GBK},
    {"cp936", VCF_CHARSET_GBK},
    {"euc-cn", VCF_CHARSET_GBK},
    {"x-gbk", VCF_CHARSET_GBK},
    {"euc-kr", VCF_CHARSET_EUC_KR},
    {"ks_c_5601-1987", VCF_CHARSET_EUC_KR},
    {"ks_c_5601", VCF_CHARSET_EUC_KR},
    {"cp949", VCF_CHARSET_EUC_KR},
    {"big5", VCF_CHARSET_BIG5},
    {"cp950", VCF_CHARSET_BIG5},
    {"x-x-big5", VCF_CHARSET_BIG5},
    {"ibm866", VCF_CHARSET_IBM866},
    {"cp866", VCF_CHARSET_IBM866},
    {"latin1", VCF_CHARSET_ISO_8859_1},
    {"l1", VCF_CHARSET_ISO_8859_1},
    {"latin2", VCF_CHARSET_ISO_8859_2},
    {"latin9", VCF_CHARSET_ISO_8859_15},
    {"koi8-r", VCF_CHARSET_KOI8_R},
    {"koi8-u", VCF_CHARSET_KOI8_U},
    {"euc-jp", VCF_CHARSET_EUC_JP},
    {"gb18030", VCF_CHARSET_GB18030},
}};

// The longest accepted name ("ks_c_5601-1987") is 14 bytes.
constexpr std::size_t kLongestName = 14;

constexpr std::array<std::string_view, 3> kIsoPrefixes = {"iso-8859-", "iso8859-", "iso_8859-"};
constexpr std::array<std::string_view, 2> kWindowsPrefixes = {"windows-125", "cp125"};

// "1" to "16" without leading zeros, 0 for anything else.
uint32_t SmallNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
    uint32_t n = 0;
    for (char d : digits) {
        if (d < '0' || d > '9') return 0;
        n = n * 10 + static_cast<uint32_t>(d - '0');
    }
    return n;
}

uint32_t LookupOtherCharset(const Text &text) {
    char folded[kLongestName];
    std::size_t length = 0;
    for (; text[length] != '\0'; ++length) {
        if (length == kLongestName) return kCharsetDefault;
        char c = text[length];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        folded[length] = c;
    }
    const std::string_view name(folded, length);
    for (const NamedCharset &entry : kNamedCharsets)
        if (entry.name == name) return entry.code;
    for (std::string_view prefix : kIsoPrefixes) {
        if (!name.starts_with(prefix)) continue;
        const uint32_t n = SmallNumber(name.substr(prefix.size()));
        if (n >= 1 && n <= 16 && n != 12) return VCF_CHARSET_ISO_8859_1 - 1 + n;
        return kCharsetDefault;
    }
    for (std::string_view prefix : kWindowsPrefixes) {
        if (name.size() != prefix.size() + 1 || !name.starts_with(prefix)) continue;
        const char digit = name.back();
        // windows-1250 to windows-1258: the code page in hexadecimal in the
        // code's middle digits, 0x14E2 for 1250.  windows-1251 is matched
        // before; cp1251 is none of its names and selects the default set.
        if (digit >= '0' && digit <= '8' && digit != '1')
            return VCF_CHARSET_WINDOWS_1250 + (static_cast<uint32_t>(digit - '0') << 16);
        return kCharsetDefault;
    }
    return kCharsetDefault;
}

}  // namespace

// A CHARSET stays in force for the lines after it, and every value and text
// asks for its set: the last name looked up is kept with its code.  Equal
// first 16 bytes holding the NUL are the same name.
uint32_t LookupNamedCharset(const Text &name, WorkingState &w) {
    std::array<uint64_t, 2> key;
    std::memcpy(key.data(), name.data(), sizeof key);
    if (w.charsetCode != 0 && key == w.charsetKey) return w.charsetCode;
    const uint32_t code = EqualsFolded(name, "windows-1251") ? kCharsetWindows1251 : LookupOtherCharset(name);
    if (std::memchr(name.data(), '\0', sizeof key) != nullptr) {
        w.charsetKey = key;
        w.charsetCode = code;
    }
    return code;
}

int32_t DecodeUtf8FromReader(uint32_t lead, Instance *inst) {
    if (lead < 0x80) return static_cast<int32_t>(lead);
    ByteReader *reader = W(inst).reader;
    const bool qp = W(inst).encoding == Encoding::QuotedPrintable;
    auto continuation = [&]() -> uint32_t {
        bool afterBreak = false;
        for (;;) {
            const uint32_t c = ReadByte(reader);
            if (afterBreak && (c == '\r' || c == '\n')) {
                // A soft break into an empty line: the value ends there, and
                // its line break is left for the caller.
                UnreadByte(reader);
                return '\r';
            }
            if (c != '=' || !qp) return c;
            uint8_t d;
            const QpEscape e = DecodeQuotedPrintableEscape(&d, inst);
            if (e == QpEscape::Byte) return d;
            if (e == QpEscape::End) return 255;
            afterBreak = true;   // the sequence goes on with the next line
        }
    };
    return DecodeUtf8Sequence(lead, continuation, [&] { ReadByte(reader); });
}

int32_t DecodeUtf8FromText(uint8_t lead, const uint8_t **cursor) {
    const uint8_t *p = *cursor;
    if (lead < 0x80) {
        *cursor = p + 1;
        return lead;
    }
    const int n = kSequenceLength[lead];
    // The bytes after the lead, never past the NUL.
    uint32_t c[3] = {0, 0, 0};
    for (int i = 1; i < n; ++i) {
        if (p[i] == 0) {
            *cursor = p + i;
            return kInvalidChar;
        }
        if (i <= 3) c[i - 1] = p[i];
    }
    *cursor = p + (n == 0 ? 1 : n);
    if (n == 2) return static_cast<int32_t>(((lead & 0x1Fu) << 6) | (c[0] & 0x3Fu));
    if (n == 3) return static_cast<int32_t>(((lead & 0x0Fu) << 12) | ((c[0] & 0x3Fu) << 6) | (c[1] & 0x3Fu));
    if (n == 4 && lead <= 0xF4) return FourByteValue(lead, c[0], c[1], c[2]);
    return kInvalidChar;
}

QpEscape DecodeQuotedPrintableEscape(uint8_t *out, Instance *inst) {
    ByteReader *reader = W(inst).reader;
    // The first byte after the line break that `b` (CR or LF) starts: a CR
    // takes any further CRs and one LF with it.
    auto afterLineBreak = [reader](uint32_t b) {
        uint32_t c = ReadByte(reader);
        if (b == '\r') {
            while (c == '\r') c = ReadByte(reader);
            if (c == '\n') c = ReadByte(reader);
        }
        return c;
    };
    auto inputEnds = [inst]() {
        W(inst).endOfInput = 1;
        return QpEscape::End;
    };
    uint32_t c1 = ReadByte(reader);
    if (c1 == '\n' || c1 == '\r') {
        // A soft line break.  What follows it is read by the caller as if
        // the line had not been broken: a separator separates, a line break
        // (an empty line) ends the value, a "=" starts an escape.
        if (afterLineBreak(c1) == kEndMarker) return inputEnds();
        UnreadByte(reader);
        return QpEscape::SoftBreak;
    }
    uint32_t c2 = c1 == kEndMarker ? kEndMarker : ReadByte(reader);
    while (c1 == '=' && (c2 == '\r' || c2 == '\n')) {
        // A soft break between the escape's "=" and its digits: they stand
        // at the start of the next line.
        c1 = afterLineBreak(c2);
        if (c1 == '\r' || c1 == '\n') {
            // The value ends there, inside the escape: it yields nothing.
            UnreadByte(reader);
            return QpEscape::SoftBreak;
        }
        c2 = c1 == kEndMarker ? kEndMarker : ReadByte(reader);
    }
    // The input ends inside the escape ("=" or "=4" as its last bytes):
    // nothing follows, and no byte is made up from the missing digits.
    if (c2 == kEndMarker) return inputEnds();
    *out = HexByte(c1, c2);
    return QpEscape::Byte;
}

}  // namespace vcf
