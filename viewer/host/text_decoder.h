// Turning the module's character codes into UTF-8.
//
// The module passes characters with PutChar under the set chosen last with
// SetCharSet: in the UTF-8 set every code is a UTF-16 unit, in the
// windows-1251 set and in every other named set a byte of that set, in the
// default set a byte of the input's own set, which the host chooses
// (--charset): "auto" takes a run of bytes as UTF-8 when it is valid UTF-8
// and as windows-1252 otherwise, unless the input's legacy set was detected
// (viewer/run/detect.h): then every run is read in that set.  A run named ISO-8859-1 or windows-1252
// that is valid UTF-8 with a multi-byte sequence in it is UTF-8 as well:
// many writers name Latin-1 and write UTF-8.  What cannot be mapped becomes
// U+FFFD.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <cstddef>
#include <string_view>
#include <vector>

namespace vcfview {

// One per thread: iconv descriptors are not shared.
class TextDecoder {
public:
    TextDecoder() = default;
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    // `charset`: "auto", "utf-8" or any name iconv knows.  False (and a
    // message) when the name is unknown.
    bool init(const std::string &charset, std::string *error);

    // For one input: its default set is UTF-8 whatever --charset says (the
    // input began with a UTF-8 byte-order mark, or was UTF-16).
    void setForceUtf8(bool on) { forceUtf8_ = on; }
    // Whether the default set of the next input is to be detected: "auto",
    // and no byte-order mark.
    bool detects() const { return mode_ == Mode::Auto && !forceUtf8_; }
    // For one input: the legacy set its default-set text was found in (its
    // iconv name, and the name it is shown by), or "" for none.  False when
    // iconv cannot read it (then none is used).
    bool setDetected(const std::string &iconvName, const std::string &name = {});
    bool detected() const { return detectedCd_ != reinterpret_cast<iconv_t>(-1); }
    // The name of the set the default set is read in, for JSON: "UTF-8",
    // the --charset name, the detected set's name, or "auto".
    std::string defaultName() const;

    // How bytes of the default set are taken: kept when they are valid UTF-8
    // (else windows-1252), taken as UTF-8, converted by iconv, or, with a
    // detected legacy set, converted when they are not ASCII.  Text in
    // ASCII stays as it is unless it is converted.
    enum class DefaultRule { KeepValidUtf8, Utf8, Convert, Legacy };
    DefaultRule defaultRule() const {
        if (forceUtf8_ || mode_ == Mode::Utf8) return DefaultRule::Utf8;
        if (mode_ == Mode::Iconv) return DefaultRule::Convert;
        return detected() ? DefaultRule::Legacy : DefaultRule::KeepValidUtf8;
    }

    // Bytes of the default set, of windows-1251.
    void decodeDefault(std::string_view bytes, std::string &out);
    void decodeWindows1251(std::string_view bytes, std::string &out);

    // A SetCharSet: what follows is a new value, whose characters owe
    // nothing to the bytes before it.
    void beginBracket() { bracketBegun_ = true; }
    // One run of bytes under the byte set `code` (any code but UTF-8's): the
    // default set, windows-1251, or one of the further named sets.  An
    // unknown code, or a set this system's iconv lacks, is decoded as the
    // default set.
    void decode(uint32_t code, std::string_view bytes, std::string &out);

    // The iconv name for a named set's code; nullptr for the default set,
    // UTF-8 and unknown codes.
    static const char *IconvName(uint32_t code);
    // Whether runs under `code` are read as the default set: the default
    // set itself, an unknown code, or a named set this system's iconv lacks.
    bool readsAsDefault(uint32_t code);

private:
    static void Convert(iconv_t cd, std::string_view bytes, std::string &out);
    // The same keeping the descriptor's state, which a new bracket resets.
    void ConvertInBracket(iconv_t cd, std::string_view bytes, std::string &out);
    iconv_t named(uint32_t code);

    struct Named {
        uint32_t code;
        iconv_t cd;   // kNoIconv when the set is not available
    };

    enum class Mode { Auto, Utf8, Iconv };
    Mode mode_ = Mode::Auto;
    std::string chosenName_;   // --charset as given
    bool forceUtf8_ = false;
    // The detected set of the current input; its descriptors stay open for
    // the next input that is found in the same set.
    iconv_t detectedCd_ = reinterpret_cast<iconv_t>(-1);
    bool detectedWindows1252_ = false;   // read as the named windows-1252 is
    std::string detectedName_;
    struct Detected {
        std::string name;
        iconv_t cd;
    };
    std::vector<Detected> detectedSets_;
    iconv_t cp1251_ = reinterpret_cast<iconv_t>(-1);
    iconv_t cp1252_ = reinterpret_cast<iconv_t>(-1);
    iconv_t chosen_ = reinterpret_cast<iconv_t>(-1);
    std::vector<Named> named_;   // opened when first used
    uint32_t lastSetCode_ = 0xFFFFFFFFu;   // readsAsDefault's last question and answer
    bool lastSetDefault_ = false;
    iconv_t bracketCd_ = reinterpret_cast<iconv_t>(-1);   // the descriptor of the current bracket
    bool bracketBegun_ = true;
};

}  // namespace vcfview
