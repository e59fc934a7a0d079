#include "viewer/host/host_objects.h"

#include "viewer/host/host.h"
#include "viewer/paragraph/objects.h"
#include "viewer/text/output.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vcfview {

// Where an object's bytes go as they are read: into the object itself for a
// format that writes them, and with --extract into its file, which is named
// and created once the first bytes say what the object is.
class ObjectFile {
public:
    ObjectFile(HostObjects &objects, ObjectInfo &object, bool keepBytes, bool extract)
        : objects_(objects), object_(object), keepBytes_(keepBytes), extract_(extract) {}
    ~ObjectFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ObjectFile(const ObjectFile &) = delete;
    ObjectFile &operator=(const ObjectFile &) = delete;

    void add(const char *data, std::size_t n) {
        if (keepBytes_) object_.bytes.append(data, n);
        if (named_) {
            write(data, n);
            return;
        }
        held_.append(data, n);
        if (held_.size() >= hostkit::kSniffBytes) name();
    }
    // After the last bytes: the object is named if its bytes were too few to
    // say what it is, and its file is closed (a failure reported).
    void finish() {
        if (!named_) name();
        if (fd_ < 0) return;
        if (::close(std::exchange(fd_, -1)) != 0 && error_ == 0) error_ = errno;
        if (error_ != 0) objects_.errors_->push_back(path_ + ": " + Reason(error_));
    }

private:
    // The media type the file names wins over what the bytes look like.
    void name() {
        named_ = true;
        if (object_.mediaType.empty() || !MagicForMediaType(object_.mediaType, &object_.magic))
            object_.magic = Sniff(std::string_view(held_).substr(0, hostkit::kSniffBytes));
        if (extract_) {
            fd_ = objects_.createFile(OfferedName(object_, objects_.info_.stem), &path_);
            if (fd_ >= 0) object_.savedAs = path_;
        }
        write(held_.data(), held_.size());
        held_.clear();
    }
    void write(const char *data, std::size_t n) {
        if (fd_ >= 0 && error_ == 0 && !WriteAll(fd_, data, n)) error_ = errno;
    }

    HostObjects &objects_;
    ObjectInfo &object_;
    const bool keepBytes_;
    const bool extract_;
    bool named_ = false;
    std::string held_;   // the first bytes, until they say what the object is
    int fd_ = -1;
    int error_ = 0;      // the first write's or the close's failure
    std::string path_;
};

HostObjects::HostObjects(ObjectNeed need, const ConvertSettings &settings, const InputInfo &info)
    : need_(need), settings_(settings), info_(info) {}

HostObjects::~HostObjects() = default;

void HostObjects::read(ObjectInfo &object) {
    const hostkit::PlacedObject *placed = placed_ != nullptr ? &placed_->placed() : nullptr;
    if (placed == nullptr || !placed->announced) {
        object.result = -1;   // placed, but never announced
        return;
    }
    object.offset = placed->start;
    object.length = placed->length;
    object.mediaType = placed->mediaType;
    const bool extract = !settings_.extractDir.empty();
    if (need_ == ObjectNeed::None && !extract) return;
    ObjectFile file(*this, object, need_ == ObjectNeed::Bytes, extract);
    const hostkit::ObjectRead r = placed_->read([&file](const uint8_t *p, std::size_t n) {
        file.add(reinterpret_cast<const char *>(p), n);
        return true;
    });
    object.result = r.special != 0 ? r.special : !r.usable ? -1 : r.status;
    if (r.special != 0 || !r.usable) return;
    object.size = r.size;
    file.finish();
}

int HostObjects::createFile(const std::string &name, std::string *path) {
    if (!gatePassed_) {
        gatePassed_ = true;
        if (extractGate_) extractGate_();
    }
    FolderNames *names = settings_.extractNames;
    if (names == nullptr) {
        if (ownNames_ == nullptr) ownNames_ = std::make_unique<FolderNames>(settings_.extractDir);
        names = ownNames_.get();
    }
    const int fd = names->create(name, path);
    if (fd < 0) errors_->push_back(settings_.extractDir + "/" + name + ": " + Reason(errno));
    return fd;
}

uint32_t HostObjects::keep(ObjectInfo &&object) {
    const auto index = base_ + static_cast<uint32_t>(kept_.size());
    kept_.push_back(std::move(object));
    return index;
}

void HostObjects::handedOver() {
    base_ += static_cast<uint32_t>(kept_.size());
    kept_.clear();
}

void HostObjects::resetSection() {
    kept_.clear();
    base_ = 0;
}

}  // namespace vcfview
