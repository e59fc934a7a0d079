/*
 * Tells what an embedded object is from three separate sources: its first bytes, the media type
 * the input names, and the label of its paragraph. The first two yield a Magic whose strings are
 * literals, so it can be copied and kept freely. The label yields only a kind, which has a
 * printable name. File names are cleaned apart from all this, and no function keeps state between
 * calls.
 */
#include "viewer/paragraph/objects.h"

#include "vcfilter.h"

#include <cstring>

namespace vcfview {
namespace {

// substr() clamps to the length of `s`, so a head shorter than the prefix compares unequal and
// needs no check.
bool Starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The size test must come first: substr() throws when the offset lies past the end. Finding "WEBP"
// at 8 takes at least 12 bytes.
bool At(std::string_view s, std::size_t offset, std::string_view text) {
    return s.size() >= offset + text.size() && s.substr(offset, text.size()) == text;
}

}  // namespace

// The first match wins, so a narrow signature has to stand before a wider one that covers it, as
// "-----BEGIN PGP" does before "-----BEGIN". The sv suffix keeps zero bytes in a signature; as a
// plain C string "MM\0*" would shrink to "MM".
Magic Sniff(std::string_view h) {
    using namespace std::string_view_literals;
    if (Starts(h, "\xFF\xD8\xFF"sv)) return {"image/jpeg", "jpg", "JPEG image", true, false};
    if (Starts(h, "\x89PNG\r\n\x1A\n"sv)) return {"image/png", "png", "PNG image", true, false};
    if (Starts(h, "GIF87a"sv) || Starts(h, "GIF89a"sv)) return {"image/gif", "gif", "GIF image", true, false};
    // Two letters alone could begin ordinary text, so the whole 14-byte file header must be there
    // with its four reserved bytes zero.
    if (Starts(h, "BM"sv) && h.size() >= 14 && At(h, 6, "\0\0\0\0"sv)) return {"image/bmp", "bmp", "BMP image", true, false};
    // RIFF is a container shared with WAV; the form type at offset 8, after the four size bytes,
    // tells them apart.
    if (Starts(h, "RIFF"sv) && At(h, 8, "WEBP"sv)) return {"image/webp", "webp", "WebP image", true, false};
    if (Starts(h, "II*\0"sv) || Starts(h, "MM\0*"sv)) return {"image/tiff", "tif", "TIFF image", false, false};
    if (Starts(h, "RIFF"sv) && At(h, 8, "WAVE"sv)) return {"audio/wav", "wav", "WAV sound", false, true};
    // Without an ID3 tag the data starts at a frame header. The mask keeps the last three sync
    // bits and the two layer bits and ignores version and checksum: 0xFB & 0xE6 is 0xE2, Layer
    // III, while 0xF1 gives 0xE0 and is passed over.
    if (Starts(h, "ID3"sv) || (h.size() >= 2 && static_cast<uint8_t>(h[0]) == 0xFF && (static_cast<uint8_t>(h[1]) & 0xE6) == 0xE2))
        return {"audio/mpeg", "mp3", "MP3 sound", false, true};
    if (Starts(h, "OggS"sv)) return {"audio/ogg", "ogg", "Ogg sound", false, true};
    if (Starts(h, "fLaC"sv)) return {"audio/flac", "flac", "FLAC sound", false, true};
    if (Starts(h, "FORM"sv) && (At(h, 8, "AIFF"sv) || At(h, 8, "AIFC"sv))) return {"audio/aiff", "aif", "AIFF sound", false, false};
    if (Starts(h, ".snd"sv)) return {"audio/basic", "au", "AU sound", false, false};
    if (Starts(h, "MThd"sv)) return {"audio/midi", "mid", "MIDI sound", false, false};
    if (Starts(h, "-----BEGIN PGP"sv)) return {"application/pgp-keys", "asc", "PGP key", false, false};
    if (Starts(h, "-----BEGIN"sv)) return {"application/x-pem-file", "pem", "PEM data", false, false};
    // A DER SEQUENCE whose length is in the long form: 30 82 passes, but a short one such as 30 10
    // does not.
    if (h.size() >= 2 && static_cast<uint8_t>(h[0]) == 0x30 && (static_cast<uint8_t>(h[1]) & 0xF0) == 0x80)
        return {"application/pkix-cert", "der", "DER data", false, false};
    // Binary OpenPGP has no signature string, so the header byte of a public-key packet has to do:
    // 0x98 and 0x99 in the old format, 0xC6 in the new.
    if (h.size() >= 1 && (static_cast<uint8_t>(h[0]) == 0x99 || static_cast<uint8_t>(h[0]) == 0xC6 ||
                          static_cast<uint8_t>(h[0]) == 0x98))
        return {"application/pgp-keys", "pgp", "PGP key", false, false};
    if (Starts(h, "%PDF-"sv)) return {"application/pdf", "pdf", "PDF document", false, false};
    if (Starts(h, "PK\x03\x04"sv)) return {"application/zip", "zip", "ZIP archive", false, false};
    // An empty head ends here too, as every test above needs at least one byte.
    return {"application/octet-stream", "bin", "data", false, false};
}

// The whole type must match, so one with a parameter, such as "text/plain;charset=utf-8", is not
// found. `*out` is written only on success.
bool MagicForMediaType(std::string_view mediaType, Magic *out) {
    // Unfolded and folded to lower case; a type longer than any below is unknown.
    std::string type;
    bool afterBreak = false;
    for (const char c : mediaType) {
        // Tested before each append, so a long input costs no more than 33 stored characters. A
        // longer key in the table could not be reached.
        if (type.size() > 32) return false;
        if (c == '\r' || c == '\n') {
            afterBreak = true;
            continue;
        }
        // "image/", a line break, a blank and "jpeg" join to "image/jpeg". Only one blank is
        // dropped per fold; a second one stays in the type and spoils the match.
        if (afterBreak && (c == ' ' || c == '\t')) {
            afterBreak = false;   // the fold's one blank
            continue;
        }
        afterBreak = false;
        type += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    struct Entry {
        const char *type;
        Magic magic;
    };
    // Several spellings share one Magic, so its mime can differ from the key: "audio/x-wav" yields
    // "audio/wav". Keys must be in lower case, because the input has been folded to it.
    static constexpr Entry kTypes[] = {
        {"image/jpeg", {"image/jpeg", "jpg", "JPEG image", true, false}},
        {"image/jpg", {"image/jpeg", "jpg", "JPEG image", true, false}},
        {"image/pjpeg", {"image/jpeg", "jpg", "JPEG image", true, false}},
        {"image/png", {"image/png", "png", "PNG image", true, false}},
        {"image/gif", {"image/gif", "gif", "GIF image", true, false}},
        {"image/bmp", {"image/bmp", "bmp", "BMP image", true, false}},
        {"image/x-ms-bmp", {"image/bmp", "bmp", "BMP image", true, false}},
        {"image/webp", {"image/webp", "webp", "WebP image", true, false}},
        {"image/svg+xml", {"image/svg+xml", "svg", "SVG image", true, false}},
        {"image/tiff", {"image/tiff", "tif", "TIFF image", false, false}},
        {"image/heic", {"image/heic", "heic", "HEIC image", false, false}},
        {"image/heif", {"image/heif", "heif", "HEIF image", false, false}},
        {"image/avif", {"image/avif", "avif", "AVIF image", false, false}},
        {"audio/wav", {"audio/wav", "wav", "WAV sound", false, true}},
        {"audio/x-wav", {"audio/wav", "wav", "WAV sound", false, true}},
        {"audio/wave", {"audio/wav", "wav", "WAV sound", false, true}},
        {"audio/mpeg", {"audio/mpeg", "mp3", "MP3 sound", false, true}},
        {"audio/mp3", {"audio/mpeg", "mp3", "MP3 sound", false, true}},
        {"audio/ogg", {"audio/ogg", "ogg", "Ogg sound", false, true}},
        {"audio/flac", {"audio/flac", "flac", "FLAC sound", false, true}},
        {"audio/aac", {"audio/aac", "aac", "AAC sound", false, false}},
        {"audio/mp4", {"audio/mp4", "m4a", "MPEG-4 sound", false, false}},
        {"audio/aiff", {"audio/aiff", "aif", "AIFF sound", false, false}},
        {"audio/x-aiff", {"audio/aiff", "aif", "AIFF sound", false, false}},
        {"audio/basic", {"audio/basic", "au", "AU sound", false, false}},
        {"audio/midi", {"audio/midi", "mid", "MIDI sound", false, false}},
        {"application/pgp-keys", {"application/pgp-keys", "asc", "PGP key", false, false}},
        {"application/pkix-cert", {"application/pkix-cert", "der", "DER data", false, false}},
        {"application/x-x509-ca-cert", {"application/pkix-cert", "der", "DER data", false, false}},
        {"application/pdf", {"application/pdf", "pdf", "PDF document", false, false}},
        {"application/zip", {"application/zip", "zip", "ZIP archive", false, false}},
        {"text/plain", {"text/plain", "txt", "text", false, false}},
    };
    for (const Entry &e : kTypes) {
        if (type == e.type) {
            *out = e.magic;
            return true;
        }
    }
    return false;
}

ObjectKind KindForLabel(uint32_t labelId) {
    switch (labelId) {
    case VCF_LABEL_PHOTO: return ObjectKind::Photo;
    case VCF_LABEL_LOGO: return ObjectKind::Logo;
    case VCF_LABEL_SOUND: return ObjectKind::Sound;
    case VCF_LABEL_KEY: return ObjectKind::Key;
    case VCF_LABEL_ATTACH: return ObjectKind::Attachment;
    default: return ObjectKind::Other;
    }
}

const char *KindName(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Photo: return "photo";
    case ObjectKind::Logo: return "logo";
    case ObjectKind::Sound: return "sound";
    case ObjectKind::Key: return "key";
    case ObjectKind::Attachment: return "attachment";
    case ObjectKind::Other: return "object";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new kind lacks a case.
    return "object";
}

// The path is cut off first, then bytes are replaced, then the ends trimmed, and the length is
// limited last. "dir/.a..txt" becomes ".a..txt", ".a.txt" and then "a.txt".
std::string SafeFileName(std::string_view name) {
    // Only the last component, for either kind of slash.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<uint8_t>(name[i]);
        // C0 controls, DEL, and the C1 controls as UTF-8 (C2 80 to C2 9F).
        if (c < 0x20 || c == 0x7F) {
            out += '_';
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<uint8_t>(name[i + 1]) >= 0x80 &&
                   static_cast<uint8_t>(name[i + 1]) <= 0x9F) {
            out += '_';
            // Skips the second byte of the pair, so that one control character becomes one
            // underscore and no stray continuation byte is left.
            ++i;
        } else if (c == '.' && !out.empty() && out.back() == '.') {
            // No "..": a run of dots is one dot.
        } else {
            out += static_cast<char>(c);
        }
    }
    // No hidden files, and nothing that is all dots and blanks.
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    // Names such as "..." or "dir/" end here, so a caller must be ready to supply a name of its
    // own.
    if (out.empty()) return out;
    constexpr std::size_t kMax = 200;
    if (out.size() > kMax) {
        const std::size_t dot = out.rfind('.');
        // An extension counts only up to 16 bytes with its dot; a longer tail is cut like the rest
        // of the name.
        std::string ext = (dot != std::string::npos && out.size() - dot <= 16) ? out.substr(dot) : std::string();
        // A 300-byte name ending in ".jpeg" keeps 195 bytes plus 5. out[keep] is in range because
        // `out` is longer than 200 bytes, and stepping back to the start of a character can make
        // the result slightly shorter than the limit.
        std::size_t keep = kMax - ext.size();
        // Do not cut a UTF-8 sequence in two.
        while (keep > 0 && (static_cast<uint8_t>(out[keep]) & 0xC0u) == 0x80u) --keep;
        out = out.substr(0, keep) + ext;
    }
    return out;
}

}  // namespace vcfview
