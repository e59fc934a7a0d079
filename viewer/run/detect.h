// Finding the legacy character set of a file's text without a CHARSET.
//
// The module passes text of lines without a CHARSET parameter under the
// host's default set, as the bytes of the file.  When those runs hold bytes
// outside ASCII that are not valid UTF-8, the file was written in some
// older set (windows-1255, KOI8-R, ...).  The detection runs the module over
// the first 64 KiB of the input with a host that keeps only those runs (of
// the properties, not of the summary block, which repeats them), and asks
// uchardet what set their bytes are in.  It needs at least
// kMinLegacyBytes bytes outside ASCII in runs that are not UTF-8, or
// kMinNonLatinBytes when uchardet names a set of a script other than Latin
// (a few letters of Hebrew or Cyrillic are told apart from Latin-1 well,
// a few accented Latin letters are not); below that, or when uchardet names
// no set that reads ASCII as ASCII, nothing is detected and each run stays
// UTF-8 where valid, else windows-1252.
#pragma once

#include "hostkit/loader.h"
#include "viewer/run/input.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vcfview {

class TextDecoder;

inline constexpr std::size_t kDetectWindow = std::size_t{1} << 16;   // bytes of the input looked at
inline constexpr std::size_t kMinLegacyBytes = 32;
inline constexpr std::size_t kMinNonLatinBytes = 6;

// Whether uchardet's name is that of a set of a script other than Latin:
// Cyrillic, Greek, Arabic, Hebrew, Thai, Japanese, Chinese or Korean.
bool NamesNonLatinSet(std::string_view uchardetName);

// A set that detection can name: how iconv reads it and the name it is
// shown by.
struct LegacyCharset {
    std::string iconvName;   // empty: nothing detected
    std::string name;
    explicit operator bool() const { return !iconvName.empty(); }
};

// The set for what uchardet answered ("WINDOWS-1255", "KOI8-R", ...), read
// in the form its writers use (ISO-8859-1 as windows-1252, SHIFT_JIS as
// windows-31j, ...); nothing for ASCII, UTF-8, sets that do not read ASCII
// as ASCII (UTF-16, ISO-2022-JP, ...) and names iconv does not know.
LegacyCharset CharsetForDetected(std::string_view uchardetName);

// What the runs of the input's default set hold.
struct LegacySample {
    std::string bytes;          // the runs with bytes outside ASCII, one a line
    std::size_t legacyBytes = 0;   // bytes outside ASCII in runs that are not UTF-8
};

// uchardet's verdict on the sample when it holds enough legacy bytes for
// the set it names.
LegacyCharset DetectInSample(const LegacySample &sample);

// Runs the module over the first kDetectWindow bytes of `input` and detects
// the set of its default-set text; `decoder` says which set codes are read
// as the default set.
LegacyCharset DetectLegacyCharset(const hostkit::EntryPoints &entry, const PreparedInput &input,
                                  TextDecoder &decoder);

}  // namespace vcfview
