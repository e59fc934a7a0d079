// The files an extraction creates in one folder: never one that exists,
// the names numbered when they are taken.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vcfview {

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
