/*
 * Creates a file under the wanted name, or under the first numbered variant that is not taken,
 * leaving it to the open call itself to decide which names are free.
 */
#include "viewer/host/folder_names.h"

#include "viewer/text/strcat.h"

#include <fcntl.h>

#include <cerrno>

namespace vcfview {

std::string NumberedName(std::string_view name, unsigned n) {
    const std::size_t dot = name.rfind('.');
    const std::string suffix = Cat("-", std::to_string(n));
    // A leading dot is no extension: ".notes" gives ".notes-2". Otherwise the last dot counts, so
    // "a.tar.gz" gives "a.tar-2.gz".
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + suffix;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

int FolderNames::create(const std::string &name, std::string *path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = next_.find(name);
    unsigned n = known != next_.end() ? known->second : 1;
    // The test for zero ends the search if the number wraps round.
    for (unsigned tried = 0; tried < kMaxProbes && n != 0; ++tried, ++n) {
        const std::string candidate = dir_ + "/" + (n == 1 ? name : NumberedName(name, n));
        ++probes_;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Only a name that was taken is kept: one used once costs nothing.
            if (n > 1) next_[name] = n + 1;
            *path = candidate;
            return fd;
        }
        // Another number helps only against a taken name, so other errors go straight to the
        // caller.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

uint64_t FolderNames::probes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return probes_;
}

}  // namespace vcfview
