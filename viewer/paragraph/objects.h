// Embedded objects: what their bytes are, what they were announced as, and
// a safe file name for one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vcfview {

// What the first bytes of an object say it is.
struct Magic {
    const char *mime;          // "image/jpeg", ..., "application/octet-stream"
    const char *extension;     // "jpg", ..., "bin"
    const char *description;   // "JPEG image", ..., "data"
    bool image;                // a picture a browser shows in <img>
    bool audio;                // a sound a browser plays in <audio>
};

// Looks at up to the first 16 bytes of an object.
Magic Sniff(std::string_view head);

// What an object is by the media type its data: URI names ("image/jpeg"),
// as the input writes it: a folded line's line break and blank are passed
// over, case does not count.  False for a type this table does not know.
bool MagicForMediaType(std::string_view mediaType, Magic *out);

// Which paragraph an object was announced in.
enum class ObjectKind { Photo, Logo, Sound, Key, Attachment, Other };
ObjectKind KindForLabel(uint32_t labelId);
const char *KindName(ObjectKind kind);   // "photo", "logo", ...

// A file name taken from outside input, made safe to create inside a
// directory: only its last path component, no control characters, no "..",
// no leading dot, at most 200 bytes (the extension kept).  Empty when
// nothing usable is left.
std::string SafeFileName(std::string_view name);

}  // namespace vcfview
