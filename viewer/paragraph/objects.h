// Embedded objects: what their bytes are, and safe file names for them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// "name.ext" -> "name-N.ext" (N >= 2): the name tried after `name` exists.
std::string NumberedName(std::string_view name, unsigned n);

// The files one run creates in one folder.  A file is created without ever
// replacing one (O_EXCL, no symbolic link followed): `name`, and when that
// is taken name-2.ext, name-3.ext and so on.  For each name that was found
// taken, the number to try next is kept, so that many objects of one name
// cost one probe each, not one for every name tried before them.  The
// numbers come out as the lowest free ones as long as nothing else creates
// or removes files of those names during the run.  Safe to share between
// threads.
class FolderNames {
public:
    explicit FolderNames(std::string dir) : dir_(std::move(dir)) {}
    FolderNames(const FolderNames &) = delete;
    FolderNames &operator=(const FolderNames &) = delete;

    // Creates the file for `name`.  Returns the descriptor (and the path used
    // in *path), or -1 with errno set.
    int create(const std::string &name, std::string *path);
    // The number of files tried so far (each an open with O_EXCL).
    uint64_t probes() const;

    // The most files tried for one name in one call.
    static constexpr unsigned kMaxProbes = 100000;

private:
    const std::string dir_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, unsigned> next_;   // name -> the number to try next
    uint64_t probes_ = 0;
};

}  // namespace vcfview
