/*
 * Finds inputs and turns each into a seekable stream for the module. PreparedInput::open copies
 * standard input and pipes into a temporary file, converts UTF-16 into another, opens the result,
 * and puts a range over it when a UTF-8 byte-order mark has to be hidden. The first 64 KiB then
 * decide the file ID and whether legacy text is possible. Temporary files are unlinked once the
 * stream has been opened, or on failure, so the open stream is what keeps their data.
 * WalkDirectory chooses by extension and leaves the content to open.
 */
#include "viewer/run/input.h"

#include "viewer/text/output.h"
#include "viewer/text/utf8.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vcfview {
namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences pass through
// intact.
std::string Lower(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool WantedExtension(const fs::path &p) {
    const std::string ext = Lower(p.extension().string());
    return ext == ".vcf" || ext == ".vcard" || ext == ".vcs" || ext == ".ics";
}


// A temporary file that is gone from the directory as soon as it is open.
int MakeTemp(std::string *path) {
    std::string pattern = TempDirectory() + "/vcfview-XXXXXX";
    // mkstemp writes the real name over the X's in pattern. The file keeps that name until the
    // caller unlinks it.
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) *path = pattern;
    return fd;
}

// Copies everything readable from `in` into a new temporary file.
bool Spool(int in, std::string *tempPath, std::string *error) {
    const int out = MakeTemp(tempPath);
    if (out < 0) {
        *error = "cannot create a temporary file: " + Reason(errno);
        return false;
    }
    char buffer[1 << 16];
    // Breaking out of this loop means failure. The message is built from errno before the close
    // and unlink after the loop can change it.
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = Reason(errno);
            break;
        }
        if (n == 0) {
            // The last of a write can fail only at the close.
            if (::close(out) == 0) return true;
            *error = "cannot write a temporary file: " + Reason(errno);
            ::unlink(tempPath->c_str());
            return false;
        }
        if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
            *error = "cannot write a temporary file: " + Reason(errno);
            break;
        }
    }
    ::close(out);
    ::unlink(tempPath->c_str());
    return false;
}

// Converts the UTF-16 file behind `in` (its byte-order mark at the start)
// into UTF-8 in a new temporary file.  Unpaired surrogates become U+FFFD.
bool ConvertUtf16(int in, bool bigEndian, std::string *tempPath, std::string *error) {
    // With the byte order named, iconv looks for no mark, which is why reading starts behind it at
    // offset 2.
    iconv_t cd = iconv_open("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *error = "UTF-16 conversion is not available";
        return false;
    }
    const int out = MakeTemp(tempPath);
    if (out < 0) {
        iconv_close(cd);
        *error = "cannot create a temporary file: " + Reason(errno);
        return false;
    }
    bool ok = true;
    char inBuf[1 << 16];
    // A 2-byte unit gives at most 3 bytes of UTF-8, so a full inBuf of 65536 bytes needs at most
    // 98304 and fits.
    char outBuf[3 * (1 << 16) + 16];
    std::size_t held = 0;   // bytes kept from the previous read (a cut unit)
    off_t offset = 2;       // after the byte-order mark
    for (;;) {
        // At most 3 bytes are held (a high surrogate and half of the next unit), so there is room
        // to read and 0 can only mean the end of the file.
        const ssize_t n = ::pread(in, inBuf + held, sizeof inBuf - held, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = Reason(errno);
            ok = false;
            break;
        }
        offset += n;
        // The final pass reads nothing but still runs the loop below, so that held bytes become
        // U+FFFD instead of being lost.
        const bool last = n == 0;
        std::size_t avail = held + static_cast<std::size_t>(n);
        char *src = inBuf;
        std::string converted;
        while (avail > 0) {
            char *dst = outBuf;
            std::size_t room = sizeof outBuf;
            const std::size_t r = iconv(cd, &src, &avail, &dst, &room);
            converted.append(outBuf, static_cast<std::size_t>(dst - outBuf));
            if (r != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            if (errno == EINVAL && !last) break;   // cut at the end: read more
            // Ill-formed (or cut at the very end): one unit becomes U+FFFD.
            AppendUtf8(0xFFFD, converted);
            // For the units D800 0041, iconv stops at D800; two bytes are skipped and the next
            // call converts the "A". A lone last byte is skipped as one.
            const std::size_t skip = std::min<std::size_t>(2, avail);
            src += skip;
            avail -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        if (!WriteAll(out, converted.data(), converted.size())) {
            *error = "cannot write a temporary file: " + Reason(errno);
            ok = false;
            break;
        }
        // The cut unit moves to the front, where the next read continues it.
        std::memmove(inBuf, src, avail);
        held = avail;
        if (last) break;
    }
    iconv_close(cd);
    // The close comes first in the condition so that it happens after a failure too, while the
    // earlier message is kept.
    if (::close(out) != 0 && ok) {
        *error = "cannot write a temporary file: " + Reason(errno);
        ok = false;
    }
    if (!ok) ::unlink(tempPath->c_str());
    return ok;
}

// See PreparedInput::mayHoldLegacyText.  A sequence cut off by the end of
// `head` does not count.
bool MayHoldLegacyText(std::string_view head, bool whole) {
    // If head ends in E2 82, the byte two back asks for 3 bytes and only 2 are there, so both are
    // dropped. When head is the whole input nothing follows to complete them, so they stay and
    // count as invalid.
    if (!whole) {
        std::size_t keep = head.size();
        for (std::size_t back = 1; back <= 3 && back <= head.size(); ++back) {
            const auto b = static_cast<uint8_t>(head[head.size() - back]);
            if ((b & 0xC0u) == 0x80u) continue;
            const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (need > back) keep = head.size() - back;
            break;
        }
        head = head.substr(0, keep);
    }
    if (!IsValidUtf8(head)) return true;
    constexpr std::string_view kQp = "quoted-printable";
    // Compares without regard to case at each q. The search ends once fewer than the 16 letters of
    // the name remain.
    for (std::size_t at = head.find_first_of("qQ"); at != std::string_view::npos; at = head.find_first_of("qQ", at + 1)) {
        if (head.size() - at < kQp.size()) break;
        bool same = true;
        for (std::size_t i = 0; i < kQp.size() && same; ++i) {
            char c = head[at + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == kQp[i];
        }
        if (same) return true;
    }
    return false;
}

std::string TrimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

std::vector<FoundInput> WalkDirectory(const std::string &dir) {
    std::vector<FoundInput> found;
    // Folders still to be read; their order does not matter because the result is sorted at the
    // end.
    std::vector<fs::path> folders = {fs::path(dir)};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code typeEc;
            // symlink_status looks at the link itself, so linked directories are not entered and a
            // link back to a parent cannot make the walk endless.
            const fs::file_status own = it->symlink_status(typeEc);
            if (!typeEc && fs::is_directory(own)) {
                folders.push_back(it->path());
                continue;
            }
            if (!WantedExtension(it->path())) continue;
            std::error_code fileEc;
            const bool regular = it->is_regular_file(fileEc);
            if (regular || (fileEc && fileEc != std::errc::no_such_file_or_directory))
                found.push_back(FoundInput{it->path().string(), {}});
        }
        // Files found before the error stay in the list beside this entry.
        if (ec) found.push_back(FoundInput{folder.string(), folder.string() + ": " + ec.message()});
    }
    std::sort(found.begin(), found.end(), [](const FoundInput &a, const FoundInput &b) { return a.path < b.path; });
    return found;
}

uint16_t IdentifyFileId(std::string_view head, const std::string &path) {
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t end = head.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        const std::string line = Lower(TrimBlanks(head.substr(pos, end - pos)));
        // Steps over one line-end character; the second of a CR LF pair gives an empty line, which
        // is passed over.
        pos = end + 1;
        if (line.compare(0, 5, "begin") != 0) continue;
        // Blanks before the colon are allowed: "BEGIN : VCARD" leaves ": vcard". "BEGINNING:x"
        // leaves "ning:x", and the search goes on with the next line.
        const std::string rest = TrimBlanks(std::string_view(line).substr(5));
        if (rest.empty() || rest[0] != ':') continue;
        // The value's name, as the module reads it: blanks before it passed
        // over, then letters, digits and "-" (BEGIN:VCALENDAR: is a calendar).
        const std::string_view after = std::string_view(rest).substr(1);
        std::size_t from = 0;
        while (from < after.size() && (after[from] == ' ' || after[from] == '\t')) ++from;
        std::size_t to = from;
        auto inName = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
        while (to < after.size() && inName(after[to])) ++to;
        const std::string_view value = after.substr(from, to - from);
        if (value == "vcard") return VCF_FILE_ID_VCARD;
        if (value == "vcalendar") return VCF_FILE_ID_VCALENDAR;
        // A calendar entry without a VCALENDAR around it.
        if (value == "vevent" || value == "vtodo" || value == "vjournal" || value == "vfreebusy" ||
            value == "vtimezone")
            return VCF_FILE_ID_VCALENDAR;
        break;   // the first BEGIN line decides; anything else: the extension
    }
    const std::string ext = path == "-" ? std::string() : Lower(fs::path(path).extension().string());
    return (ext == ".vcs" || ext == ".ics") ? VCF_FILE_ID_VCALENDAR : VCF_FILE_ID_VCARD;
}

std::string DisplayName(const std::string &path) { return path; }

// "dir/a.b.vcf" gives "a.b". A path without a usable last part, such as ".." or one ending in a
// slash, gives "input".
std::string StemOf(const std::string &path) {
    if (path == "-") return "stdin";
    std::string stem = fs::path(path).stem().string();
    if (stem.empty() || stem == "." || stem == "..") stem = "input";
    return stem;
}

PreparedInput::~PreparedInput() {
    // The range reads through file_, and members are destroyed after this body, so it is closed
    // while its file is still open.
    if (range_ != nullptr) range_->Close(range_);
}

// Expects a newly made object, since range_ and the flags are not reset first. The reason in
// *error goes without the path, which the caller puts in front.
bool PreparedInput::open(const std::string &path, ForcedType type, std::string *error) {
    std::string local = path;
    std::string tempPath;
    if (path == "-") {
        if (!Spool(0, &tempPath, error)) return false;
        local = tempPath;
    } else {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            *error = Reason(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *error = "is a directory";
            return false;
        }
        // The steps below read the start and then go back to it, which a pipe cannot do.
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                *error = Reason(errno);
                return false;
            }
            const bool ok = Spool(fd, &tempPath, error);
            ::close(fd);
            if (!ok) return false;
            local = tempPath;
        } else if (!S_ISREG(st.st_mode)) {
            *error = "not a regular file";
            return false;
        }
    }

    // The first bytes: byte-order marks.
    {
        const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = Reason(errno);
            if (!tempPath.empty()) ::unlink(tempPath.c_str());
            return false;
        }
        unsigned char bom[2] = {0, 0};
        const ssize_t n = ::pread(fd, bom, 2, 0);
        if (n < 0) {
            *error = Reason(errno);
            ::close(fd);
            if (!tempPath.empty()) ::unlink(tempPath.c_str());
            return false;
        }
        // FF FE is little-endian and FE FF big-endian. An input shorter than two bytes has no mark
        // and goes on as it is.
        if (n == 2 && ((bom[0] == 0xFF && bom[1] == 0xFE) || (bom[0] == 0xFE && bom[1] == 0xFF))) {
            std::string converted;
            const bool ok = ConvertUtf16(fd, bom[0] == 0xFE, &converted, error);
            ::close(fd);
            // The spooled copy has served once it is converted; tempPath then takes the converted
            // file's name, so the later unlink removes that one.
            if (!tempPath.empty()) ::unlink(tempPath.c_str());
            if (!ok) return false;
            tempPath = converted;
            local = converted;
            utf8Default_ = true;
        } else {
            ::close(fd);
        }
    }

    hostkit::StreamOptions options;
    options.with64 = true;
    options.keepLogs = false;
    std::string openError;
    file_ = hostkit::FileStream::Open(local, options, &openError);
    // Saved now because the unlink may change errno.
    const int openErrno = errno;
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    if (file_ == nullptr) {
        *error = openError.empty() ? Reason(openErrno) : openError.substr(openError.rfind(": ") + 2);
        return false;
    }

    // A UTF-8 byte-order mark: the module reads the range after it.
    uint8_t head[1 << 16];
    uint32_t got = 0;
    StreamIo *fio = file_->io();
    fio->Seek64(fio, 0, 0);
    if (fio->Read(fio, head, sizeof head, &got) != 0) {
        *error = "read error";
        return false;
    }
    std::string_view headView(reinterpret_cast<const char *>(head), got);
    io_ = fio;
    size_ = file_->size();
    if (headView.substr(0, 3) == "\xEF\xBB\xBF") {
        // A file of 103 bytes gives a range of 100 starting at offset 3. size_ and headView drop
        // the same three bytes to agree with it.
        VcfRangeParams params{fio, 3, file_->size() - 3};
        if (fio->Open(&range_, VCF_OPEN_RANGE, &params, VCF_OPEN_FLAGS) != 0 || range_ == nullptr) {
            // Cleared so that the destructor does not close a range that failed to open.
            range_ = nullptr;
            *error = "cannot open a view of the file";
            return false;
        }
        io_ = range_;
        size_ -= 3;
        headView.remove_prefix(3);
        utf8Default_ = true;
    }
    // The head is the whole input when size_ does not exceed it, and then a sequence cut at its
    // end is truly invalid.
    mayHoldLegacyText_ = !utf8Default_ && MayHoldLegacyText(headView, size_ <= headView.size());
    // Without a range, io_ is this same stream, so the module would otherwise start after the
    // bytes read into head.
    fio->Seek64(fio, 0, 0);
    // A forced type wins over the content. IdentifyFileId gets headView without the mark, which
    // would hide a BEGIN on the first line, and the original path, because a temporary name has no
    // extension.
    switch (type) {
    case ForcedType::VCard: fileId_ = VCF_FILE_ID_VCARD; break;
    case ForcedType::VCalendar: fileId_ = VCF_FILE_ID_VCALENDAR; break;
    case ForcedType::None: fileId_ = IdentifyFileId(headView, path); break;
    }
    return true;
}

}  // namespace vcfview
