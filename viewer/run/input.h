// Inputs: finding them, identifying them and handing the module a stream.
#pragma once

#include "hostkit/streams.h"
#include "viewer/run/options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vcfview {

// What a directory holds for the run: its .vcf, .vcard, .vcs and .ics files
// (the extension in any case; symbolic links to files followed, to
// directories not), recursively, and every directory in it that could not
// be read, all in sorted order.  A file of such a name that cannot be
// examined is kept too (opening it reports why); one that is not there (a
// dangling link) is passed over.
struct FoundInput {
    std::string path;    // built from `dir` as given
    std::string error;   // set: a directory that could not be read, "PATH: reason"
};
std::vector<FoundInput> WalkDirectory(const std::string &dir);

// The file ID for `head` (the first bytes of the stream the module reads):
// the value of the first BEGIN line (VCARD 1141, VCALENDAR 1196), else the
// extension of `path` (.vcs and .ics 1196, others 1141).
uint16_t IdentifyFileId(std::string_view head, const std::string &path);

// One input, ready for the module.
class PreparedInput {
public:
    PreparedInput() = default;
    ~PreparedInput();
    PreparedInput(const PreparedInput &) = delete;
    PreparedInput &operator=(const PreparedInput &) = delete;

    // Opens `path` ("-" = standard input, spooled to a temporary file;
    // pipes likewise).  A UTF-8 byte-order mark is passed over (the module
    // reads a range of the file after it) and makes UTF-8 the default set;
    // a UTF-16 file is converted to UTF-8 first.  False with a reason in
    // *error when the input cannot be read.
    bool open(const std::string &path, ForcedType type, std::string *error);

    StreamIo *io() const { return io_; }
    hostkit::HostStream *root() const { return file_.get(); }
    uint16_t fileId() const { return fileId_; }
    bool utf8Default() const { return utf8Default_; }
    // Whether the module may pass text from the first 64 KiB that is not
    // UTF-8 under the default set: those bytes are not all UTF-8, or they
    // name quoted-printable (whose escapes may give any byte).  When not,
    // there is nothing to detect (viewer/run/detect.h).
    bool mayHoldLegacyText() const { return mayHoldLegacyText_; }
    uint64_t size() const { return size_; }   // bytes the module reads
    // What the module has read so far, for the progress bar.
    uint64_t position() const { return file_ ? file_->position() : 0; }

private:
    std::unique_ptr<hostkit::FileStream> file_;
    StreamIo *range_ = nullptr;
    StreamIo *io_ = nullptr;
    uint16_t fileId_ = 0;
    bool utf8Default_ = false;
    bool mayHoldLegacyText_ = false;
    uint64_t size_ = 0;
};

// The name an input goes by in messages ("-" for standard input) and the
// base name its extracted objects and outputs are named after.
std::string DisplayName(const std::string &path);
std::string StemOf(const std::string &path);

}  // namespace vcfview
