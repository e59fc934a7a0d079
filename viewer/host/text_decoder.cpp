/*
 * Turns runs of bytes in a document's character sets into UTF-8, appended to the caller's string.
 * init comes first: it opens the two Windows converters and settles how text without a usable set
 * of its own is read. decode then picks a converter by the run's set code and falls back to
 * decodeDefault, which weighs forced UTF-8, the chosen set, the detected set and finally a guess
 * from the bytes. iconv descriptors are opened once and kept until the destructor, and since they
 * carry conversion state, the two convert routines differ mainly in when they reset it.
 */
#include "viewer/host/text_decoder.h"

#include "viewer/text/utf8.h"

#include "vcfilter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vcfview {
namespace {

// iconv_open reports failure with this value, not with null.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);
constexpr uint32_t kReplacement = 0xFFFD;

// Changes ASCII letters alone, whatever the locale.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char &c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

}  // namespace

// detectedCd_ and bracketCd_ are copies of descriptors owned elsewhere, so closing them too would
// close one twice. named_ can hold failed opens, hence its check; detectedSets_ takes only opened
// ones.
TextDecoder::~TextDecoder() {
    for (iconv_t cd : {cp1251_, cp1252_, chosen_}) {
        if (cd != kNoIconv) iconv_close(cd);
    }
    for (const Named &n : named_) {
        if (n.cd != kNoIconv) iconv_close(n.cd);
    }
    for (const Detected &d : detectedSets_) iconv_close(d.cd);
}

// An empty iconvName clears the detection and succeeds. When the set can't be opened the old
// detection is gone as well, so decodeDefault goes back to guessing.
bool TextDecoder::setDetected(const std::string &iconvName, const std::string &name) {
    detectedCd_ = kNoIconv;
    detectedWindows1252_ = false;
    detectedName_.clear();
    if (iconvName.empty()) return true;
    for (const Detected &d : detectedSets_) {
        if (d.name == iconvName) detectedCd_ = d.cd;
    }
    if (detectedCd_ == kNoIconv) {
        const iconv_t cd = iconv_open("UTF-8", iconvName.c_str());
        if (cd == kNoIconv) return false;
        detectedSets_.push_back({iconvName, cd});
        detectedCd_ = cd;
    }
    // Compared by exact spelling: only "CP1252" turns on the UTF-8 test in decodeDefault.
    detectedWindows1252_ = iconvName == "CP1252";
    detectedName_ = name.empty() ? iconvName : name;
    return true;
}

std::string TextDecoder::defaultName() const {
    if (forceUtf8_ || mode_ == Mode::Utf8) return "UTF-8";
    if (mode_ == Mode::Iconv) return chosenName_;
    return detected() ? detectedName_ : "auto";
}

// Run once per object, as the opens overwrite the members without closing them. On failure *error
// is written, so it must not be null; what was opened stays for the destructor.
bool TextDecoder::init(const std::string &charset, std::string *error) {
    cp1251_ = iconv_open("UTF-8", "WINDOWS-1251");
    cp1252_ = iconv_open("UTF-8", "WINDOWS-1252");
    if (cp1251_ == kNoIconv || cp1252_ == kNoIconv) {
        *error = "the character sets windows-1251 and windows-1252 are not available";
        return false;
    }
    const std::string lower = Lower(charset);
    if (lower == "auto") {
        mode_ = Mode::Auto;
    } else if (lower == "utf-8" || lower == "utf8") {
        mode_ = Mode::Utf8;
    } else {
        // iconv gets the name as the caller spelled it; the lowered copy serves only to recognise
        // the keywords.
        chosen_ = iconv_open("UTF-8", charset.c_str());
        if (chosen_ == kNoIconv) {
            *error = "unknown character set '" + charset + "'";
            return false;
        }
        mode_ = Mode::Iconv;
        chosenName_ = charset;
    }
    return true;
}

// Each call stands alone: it starts from the initial shift state and flushes at the end.
void TextDecoder::Convert(iconv_t cd, std::string_view bytes, std::string &out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[1024];
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    // 3000 ASCII bytes take three rounds of 1024, 1024 and 952; the first two end with E2BIG, with
    // in and inLeft already moved past what was converted.
    while (inLeft > 0) {
        char *o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        // Appended before the result is looked at, because iconv also writes the characters that
        // precede an error.
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a sequence cut off at the end): one byte
            // becomes U+FFFD and conversion goes on after it.
            AppendUtf8(kReplacement, out);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char *o = buffer;
    std::size_t oLeft = sizeof buffer;
    // Some converters hold back a letter in case a combining mark follows; this call writes it
    // out.
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
}

void TextDecoder::decodeDefault(std::string_view bytes, std::string &out) {
    if (forceUtf8_ || mode_ == Mode::Utf8) {
        DecodeUtf8(bytes, out);
    } else if (mode_ == Mode::Iconv) {
        Convert(chosen_, bytes, out);
    } else if (detectedCd_ != kNoIconv) {
        // A detected windows-1252 is read as the named set is: a run that is
        // UTF-8 with a multi-byte sequence in it stays UTF-8.
        if (detectedWindows1252_ && IsValidUtf8(bytes) &&
            std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
            out.append(bytes);
        else
            Convert(detectedCd_, bytes, out);
    } else if (IsValidUtf8(bytes)) {
        out.append(bytes);
    } else {
        // Judged run by run: the bytes C3 A9 are valid UTF-8 and were copied above, while a lone
        // E9 is not and becomes é here.
        Convert(cp1252_, bytes, out);
    }
}

void TextDecoder::decodeWindows1251(std::string_view bytes, std::string &out) { Convert(cp1251_, bytes, out); }

// Null for a code outside the table. VCF_CHARSET_WINDOWS1251 is not in it, so callers must handle
// that code themselves.
const char *TextDecoder::IconvName(uint32_t code) {
    // Each set is read by the form its writers use: Shift_JIS as
    // windows-31j (0x5C a backslash, the NEC and IBM rows), GBK and GB2312
    // as CP936, EUC-KR as CP949, Big5 as CP950, ISO-8859-1 as windows-1252,
    // which only gives the C1 bytes their printable characters.
    struct Entry {
        uint32_t code;
        const char *name;
    };
    static constexpr Entry kNames[] = {
        {VCF_CHARSET_SHIFT_JIS, "CP932"},
        {VCF_CHARSET_GBK, "CP936"},              {VCF_CHARSET_EUC_KR, "CP949"},
        {VCF_CHARSET_BIG5, "CP950"},             {VCF_CHARSET_IBM866, "IBM866"},
        {VCF_CHARSET_WINDOWS_1250, "CP1250"},    {VCF_CHARSET_WINDOWS_1252, "CP1252"},
        {VCF_CHARSET_WINDOWS_1253, "CP1253"},    {VCF_CHARSET_WINDOWS_1254, "CP1254"},
        {VCF_CHARSET_WINDOWS_1255, "CP1255"},    {VCF_CHARSET_WINDOWS_1256, "CP1256"},
        {VCF_CHARSET_WINDOWS_1257, "CP1257"},    {VCF_CHARSET_WINDOWS_1258, "CP1258"},
        {VCF_CHARSET_ISO_8859_1, "CP1252"},      {VCF_CHARSET_ISO_8859_2, "ISO-8859-2"},
        {VCF_CHARSET_ISO_8859_3, "ISO-8859-3"},  {VCF_CHARSET_ISO_8859_4, "ISO-8859-4"},
        {VCF_CHARSET_ISO_8859_5, "ISO-8859-5"},  {VCF_CHARSET_ISO_8859_6, "ISO-8859-6"},
        {VCF_CHARSET_ISO_8859_7, "ISO-8859-7"},  {VCF_CHARSET_ISO_8859_8, "ISO-8859-8"},
        {VCF_CHARSET_ISO_8859_9, "ISO-8859-9"},  {VCF_CHARSET_ISO_8859_10, "ISO-8859-10"},
        {VCF_CHARSET_ISO_8859_11, "ISO-8859-11"}, {VCF_CHARSET_ISO_8859_13, "ISO-8859-13"},
        {VCF_CHARSET_ISO_8859_14, "ISO-8859-14"}, {VCF_CHARSET_ISO_8859_15, "ISO-8859-15"},
        {VCF_CHARSET_ISO_8859_16, "ISO-8859-16"}, {VCF_CHARSET_KOI8_R, "KOI8-R"},
        {VCF_CHARSET_KOI8_U, "KOI8-U"},          {VCF_CHARSET_EUC_JP, "EUC-JP"},
        {VCF_CHARSET_GB18030, "GB18030"},
    };
    for (const Entry &e : kNames) {
        if (e.code == code) return e.name;
    }
    return nullptr;
}

iconv_t TextDecoder::named(uint32_t code) {
    for (const Named &n : named_) {
        if (n.code == code) return n.cd;
    }
    const char *name = IconvName(code);
    const iconv_t cd = name != nullptr ? iconv_open("UTF-8", name) : kNoIconv;
    // A failed open is stored too, so a set iconv lacks is not tried again for every run.
    named_.push_back({code, cd});
    return cd;
}

// Unlike Convert, keeps the shift state from one run to the next, so a set switched by an earlier
// run still holds. It resets only when bracketBegun_ is set or another descriptor comes in.
void TextDecoder::ConvertInBracket(iconv_t cd, std::string_view bytes, std::string &out) {
    if (bracketBegun_ || cd != bracketCd_) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bracketBegun_ = false;
    bracketCd_ = cd;
    char buffer[1024];
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char *o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // A byte that starts no character here, or a character cut off
            // by the end of the run (a tab or a line break never stands
            // inside one): U+FFFD, and on after it.
            AppendUtf8(kReplacement, out);
            // No reset here, so the bytes after the bad one are still read in the current shift
            // state.
            ++in;
            --inLeft;
        }
    }
}

// Tells whether decode would pass this code to decodeDefault, so its test must change together
// with decode's. It may open the set's descriptor to find out.
bool TextDecoder::readsAsDefault(uint32_t code) {
    // Every value names its set: the answer for the last code is kept.
    if (code == lastSetCode_) return lastSetDefault_;
    const bool byDefault =
        code != VCF_CHARSET_WINDOWS1251 && (IconvName(code) == nullptr || named(code) == kNoIconv);
    lastSetCode_ = code;
    lastSetDefault_ = byDefault;
    return byDefault;
}

void TextDecoder::decode(uint32_t code, std::string_view bytes, std::string &out) {
    if (code == VCF_CHARSET_WINDOWS1251) {
        decodeWindows1251(bytes, out);
        return;
    }
    // Text labelled as one of these sets but holding valid multi-byte UTF-8 is copied: C3 A9 stays
    // é instead of turning into Ã©. Pure ASCII goes on to the converter, which gives the same
    // bytes.
    if ((code == VCF_CHARSET_ISO_8859_1 || code == VCF_CHARSET_WINDOWS_1252) && IsValidUtf8(bytes) &&
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; })) {
        out.append(bytes);
        return;
    }
    // Looking in the table first keeps unknown codes from adding entries to named_.
    const iconv_t cd = IconvName(code) != nullptr ? named(code) : kNoIconv;
    if (cd == kNoIconv) decodeDefault(bytes, out);
    else ConvertInBracket(cd, bytes, out);
}

}  // namespace vcfview
