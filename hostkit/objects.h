// Embedded objects on the host side: the announcement the filter makes with
// SetObjectInfo, and reading an announced object back through VwDoSpecial.
#pragma once

#include "hostkit/loader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hostkit {

// An object announced by the filter: SetObjectInfo 193 facts closed by 194.
// A graphic (fact 8): start and length as announced, form from fact 8192
// (0 when absent).  An attachment (fact 256): start and end as announced,
// length = end - start, the bytes from start up to end (0 when end < start).
// A graphic that came as a data: URI may also name its media type (fact
// 16384: the input bytes of the type as written).
struct ObjectAnnouncement {
    uint32_t fact = 0;         // VCF_OBJINFO_RANGE or VCF_OBJINFO_ATTACHMENT
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t end = 0;          // attachments only
    uint32_t form = 0;
    uint32_t mediaStart = 0;     // fact 16384; mediaLength 0 when not announced
    uint32_t mediaLength = 0;
    std::size_t section = 0;     // 0-based; filled in by RunSession
    std::size_t eventIndex = 0;  // index of the closing 194 event; RunSession
};

// Follows the SetObjectInfo calls of one instance.  Facts accumulate until
// 194; 194 after a range or attachment fact completes an announcement.
class AnnouncementReader {
public:
    // True when this call completed an announcement (see completed()).
    bool add(uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
        if (item == VCF_OBJINFO_FACT) {
            if (kind == VCF_OBJINFO_RANGE) {
                pending_.fact = kind;
                pending_.start = a;
                pending_.length = b;
                inObject_ = true;
            } else if (kind == VCF_OBJINFO_ATTACHMENT) {
                pending_.fact = kind;
                pending_.start = a;
                pending_.end = b;
                pending_.length = b >= a ? b - a : 0;
                inObject_ = true;
            } else if (kind == VCF_OBJINFO_FORM) {
                pending_.form = a;
            } else if (kind == VCF_OBJINFO_MEDIA_TYPE) {
                pending_.mediaStart = a;
                pending_.mediaLength = b;
            }
            return false;
        }
        if (item != VCF_OBJINFO_END) return false;
        const bool done = inObject_;
        if (done) completed_ = pending_;
        reset();
        return done;
    }
    const ObjectAnnouncement &completed() const { return completed_; }
    // The announcement under way (its facts so far), when there is one.
    const ObjectAnnouncement *pending() const { return inObject_ ? &pending_ : nullptr; }
    // Forgets an announcement under way.
    void reset() {
        pending_ = ObjectAnnouncement{};
        inObject_ = false;
    }

private:
    ObjectAnnouncement pending_;
    ObjectAnnouncement completed_;
    bool inObject_ = false;
};

// What became of reading an object.
struct ObjectRead {
    int32_t special = -1;     // VwDoSpecial's result
    bool usable = false;      // it gave an object with Read and Close
    int32_t status = -1;      // 0 read to its end; else VwDoSpecial's result, -1 (no
                              // usable object), a Read result, or -2 (more bytes
                              // than the text has, or than one Read was asked for)
    uint64_t size = 0;        // bytes delivered
    // Broken promises, for hosts that check them ("" when none).
    std::string fault;
};

// Reads an announced object: VwDoSpecial(handle, start, &object, length,
// nullptr, 2), Read into `buffer` until a Read delivers 0 bytes, Close.
// `onBytes(const uint8_t *, std::size_t)` gets every piece; it answers
// false to stop reading (status stays 0).
template <typename OnBytes>
ObjectRead ReadObjectInto(const EntryPoints &entry, ByteReader *handle, uint32_t start, uint32_t length,
                          std::span<uint8_t> buffer, OnBytes &&onBytes) {
    ObjectRead read;
    if (entry.VwDoSpecial == nullptr || buffer.empty()) return read;
    StreamIo sentinel{};
    StreamIo *object = &sentinel;
    read.special = entry.VwDoSpecial(handle, start, &object, length, nullptr, 2);
    if (read.special != 0) {
        read.status = read.special;
        if (read.special != -1) read.fault = "VwDoSpecial result " + std::to_string(read.special);
        if (object != &sentinel && object != nullptr) read.fault = "a failed VwDoSpecial left an object";
        return read;
    }
    if (object == nullptr || object == &sentinel || object->Read == nullptr || object->Close == nullptr) {
        read.fault = "VwDoSpecial succeeded without an object";
        return read;
    }
    read.usable = true;
    read.status = 0;
    const auto chunk = static_cast<uint32_t>(buffer.size());
    for (;;) {
        uint32_t count = 0;
        const int32_t r = object->Read(object, buffer.data(), chunk, &count);
        if (r != 0) {
            read.status = r;
            break;
        }
        if (count == 0) break;
        // Decoding never makes more bytes than the text had.
        if (count > chunk) {
            read.status = -2;
            read.fault = "an object's Read delivered more than asked";
            break;
        }
        if (read.size + count > length) {
            read.status = -2;
            read.fault = "an object delivered more bytes than its text has";
            break;
        }
        read.size += count;
        if (!onBytes(static_cast<const uint8_t *>(buffer.data()), static_cast<std::size_t>(count))) break;
    }
    if (object->Close(object) != 0 && read.fault.empty()) read.fault = "closing an object failed";
    return read;
}

// Reads an announced object to its end in 4096-byte steps and gives its
// bytes.  *result (when given): VwDoSpecial's result when it failed, -1 when
// it gave no usable object, else the first non-zero Read result, else -2
// when the object delivered more than `length` bytes or more than asked in
// one Read, else 0.
std::vector<uint8_t> ReadObject(const EntryPoints &entry, ByteReader *handle, uint32_t start, uint32_t length,
                                int32_t *result = nullptr);

// Up to `most` bytes of the input from `start` (of `length` there), read
// through a range view the input opens (the filter's reader is not moved):
// for short texts an announcement points at, such as a media type.  "" when
// the input has no Open or the view fails.
std::string ReadInputText(StreamIo *input, uint32_t start, uint32_t length, uint32_t most);

}  // namespace hostkit
