#include "viewer/host/relay.h"

#include "viewer/text/escape.h"

#include <algorithm>
#include <bit>

namespace vcfview {
namespace {

std::size_t TagRecordSize(uint32_t code) {
    if (code == VCF_TAG_STYLE) return sizeof(StyleDefinition);
    if (code == VCF_TAG_OBJECT) return sizeof(ObjectTagRecord);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The channel

RelayChannel::RelayChannel() {
    for (auto &b : buffers_) b = std::make_unique<uint8_t[]>(kBufferSize + kSlack);
}

void RelayChannel::submit(std::size_t used) {
    std::unique_lock lock(mutex_);
    used_[head_ % kBuffers] = used;
    ++head_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return head_ - tail_ < kBuffers; });
}

void RelayChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

std::span<const uint8_t> RelayChannel::take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return tail_ < head_ || closed_; });
    if (tail_ == head_) return {};
    const std::size_t at = tail_ % kBuffers;
    return {buffers_[at].get(), used_[at]};
}

void RelayChannel::release() {
    std::lock_guard lock(mutex_);
    ++tail_;
    changed_.notify_all();
}

// ---------------------------------------------------------------------------
// The module's side

CallRelay::CallRelay(RelayChannel &channel, const RelaySettings &settings)
    : channel_(channel), settings_(settings) {
    begin_ = pos_ = channel_.fillBuffer();
    end_ = begin_ + RelayChannel::kBufferSize;
    recordLimit_ = end_ - (kLongestRecord - 1);
}

namespace {

// Takes the lines of a buffer back from the host's thread before writing
// records into it.  That thread has read them on its own core, so the first
// store into each line waits for the other core to give it up; one record
// at a time, the module's thread would wait once per line.  One store per
// line, made here in a row, lets those waits overlap.
void ClaimLines(uint8_t *buffer) {
    constexpr std::size_t kLine = 64;
    volatile uint8_t *p = buffer;
    for (std::size_t i = 0; i < RelayChannel::kBufferSize; i += kLine) p[i] = 0;
}

}  // namespace

void CallRelay::handOver() {
    channel_.submit(static_cast<std::size_t>(pos_ - begin_));
    begin_ = pos_ = channel_.fillBuffer();
    ClaimLines(begin_);
    end_ = begin_ + RelayChannel::kBufferSize;
    recordLimit_ = end_ - (kLongestRecord - 1);
}

void CallRelay::finish() {
    if (pos_ != begin_) channel_.submit(static_cast<std::size_t>(pos_ - begin_));
    begin_ = pos_ = end_ = recordLimit_ = nullptr;
    channel_.close();
}

void CallRelay::bytes(const void *data, std::size_t n) {
    std::memcpy(pos_, data, n);
    pos_ += n;
}

void CallRelay::resetSection(uint32_t index) {
    Host::onSectionStart(0);
    announced_ = false;
    announcements_.reset();
    inAttachment_ = false;
    op(kSectionReset, index);
}

void CallRelay::deliverSection() { op(kSectionDeliver); }

void CallRelay::PutCharSlow(uint32_t code, CallRelay *relay) {
    if (code < 0x80) {
        relay->reserve(1);
        *relay->pos_++ = static_cast<uint8_t>(code);
        return;
    }
    relay->op(kPutCharWide, code);
}


void CallRelay::setTabStop(const TabStopRecord *stop) {
    op(kSetTabStop, stop != nullptr ? 1u : 0u);
    if (stop != nullptr) bytes(stop, sizeof *stop);
}


void CallRelay::putGraphic(const GraphicRecord *record) {
    op(kPutGraphic, record != nullptr ? 1u : 0u);
    if (record != nullptr) bytes(record, sizeof *record);
    const hostkit::ObjectAnnouncement a = announcements_.completed();
    const bool usable = announced_ && a.fact == VCF_OBJINFO_RANGE;
    announced_ = false;
    announcements_.reset();
    if (!usable || !settings_.readsObjects || objects_ == nullptr) return;
    if (a.mediaLength != 0) {
        const std::string type = objects_->mediaType(a.mediaStart, a.mediaLength);
        const std::size_t n = std::min<std::size_t>(type.size(), kLongestMediaType);
        op(kMediaType, static_cast<uint32_t>(n));
        bytes(type.data(), n);
    }
    readObject(a.start, a.length);
}

void CallRelay::beginTag(uint32_t code, uint32_t number, const void *record) {
    op(kBeginTag, code, number, record != nullptr ? 1u : 0u);
    const std::size_t size = TagRecordSize(code);
    if (record != nullptr && size != 0) bytes(record, size);
    if (code == VCF_TAG_OBJECT) inAttachment_ = true;
}

void CallRelay::endTag(uint32_t code, uint32_t number) {
    op(kEndTag, code, number);
    if (code != VCF_TAG_OBJECT) return;
    const hostkit::ObjectAnnouncement a = announcements_.completed();
    const bool usable = announced_ && a.fact == VCF_OBJINFO_ATTACHMENT && a.end >= a.start;
    announced_ = false;
    announcements_.reset();
    if (!inAttachment_) return;
    inAttachment_ = false;
    if (usable && settings_.readsObjects && objects_ != nullptr) readObject(a.start, a.end - a.start);
}


void CallRelay::newObjectId(uint32_t *id) {
    // The host counts the ids the same way.
    const uint32_t value = nextObjectId_++;
    if (id != nullptr) *id = value;
    op(kNewObjectId, id != nullptr ? 1u : 0u);
}



void CallRelay::readObject(uint32_t start, uint32_t length) {
    objectBytes_ = 0;
    const hostkit::ObjectRead r =
        objects_->read(start, length, [&](const uint8_t *p, std::size_t n) {
            // Where the host needs only its size, the first bytes say what
            // it is; the rest stays here.
            if (!settings_.allBytes) {
                const uint64_t wanted = objectBytes_ < kSniffBytes ? kSniffBytes - objectBytes_ : 0;
                n = static_cast<std::size_t>(std::min<uint64_t>(n, wanted));
            }
            objectBytes_ += n;
            while (n != 0) {
                reserve(kLongestRecord);
                const auto take =
                    static_cast<uint32_t>(std::min<std::size_t>(n, static_cast<std::size_t>(end_ - pos_) - 5));
                *pos_++ = kObjectBytes;
                bytes(&take, 4);
                bytes(p, take);
                p += take;
                n -= take;
            }
            return true;
        });
    op(kObjectEnd, static_cast<uint32_t>(r.special), r.usable ? 1u : 0u, static_cast<uint32_t>(r.status),
                    static_cast<uint32_t>(r.size), static_cast<uint32_t>(r.size >> 32));
}

// ---------------------------------------------------------------------------
// The host's side

namespace {

// Where the replay stands: the buffer being read and the next record in it.
class Cursor : public ObjectSource {
public:
    explicit Cursor(RelayChannel &channel) : channel_(channel) {}

    // The next buffer when this one is read; false once the channel is
    // closed and drained.
    bool next() {
        if (holding_) channel_.release();
        const std::span<const uint8_t> b = channel_.take();
        holding_ = !b.empty();
        p = b.data();
        e = b.data() + b.size();
        return holding_;
    }
    // Gives back every buffer still to come.
    void drain() {
        while (next()) {
        }
    }
    uint32_t word() {
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    // The next record's operation byte, moving on to the next buffer at the
    // end of this one; 0 when there is none.
    uint8_t peek() {
        while (p == e)
            if (!next()) return 0;
        return *p;
    }

    std::string mediaType(uint32_t, uint32_t) override {
        if (peek() != kMediaType) return {};
        ++p;
        const uint32_t n = word();
        std::string t(reinterpret_cast<const char *>(p), n);
        p += n;
        return t;
    }

    hostkit::ObjectRead read(uint32_t, uint32_t, const OnBytes &onBytes) override {
        hostkit::ObjectRead r;
        for (;;) {
            const uint8_t code = peek();
            if (code == kObjectBytes) {
                ++p;
                const uint32_t n = word();
                onBytes(p, n);
                p += n;
                continue;
            }
            if (code != kObjectEnd) return r;
            ++p;
            r.special = static_cast<int32_t>(word());
            r.usable = word() != 0;
            r.status = static_cast<int32_t>(word());
            r.size = word();
            r.size |= static_cast<uint64_t>(word()) << 32;
            return r;
        }
    }

    const uint8_t *p = nullptr;
    const uint8_t *e = nullptr;

private:
    RelayChannel &channel_;
    bool holding_ = false;
};

// One record that is not a plain character; the cursor stands after its
// operation byte.
void Dispatch(uint8_t code, Cursor &c, ViewerHost &host, Format &format) {
    auto record = [&](std::size_t size) {
        const uint8_t *r = c.p;
        c.p += size;
        return r;
    };
    switch (code) {
    case kPutCharWide: host.putChar(c.word()); break;
    case kPutSpecialChar: host.putSpecialChar(c.word()); break;
    case kSetCharHeight: host.setCharHeight(c.word()); break;
    case kSetTabStop: {
        if (c.word() == 0) {
            host.setTabStop(nullptr);
            break;
        }
        TabStopRecord stop;
        std::memcpy(&stop, record(sizeof stop), sizeof stop);
        host.setTabStop(&stop);
        break;
    }
    case kPutBreak: {
        const uint32_t kind = c.word();
        host.putBreak(kind, c.word());
        break;
    }
    case kStartSection: {
        const uint32_t a = c.word();
        const uint32_t b = c.word();
        host.startSection(a, b, c.word());
        break;
    }
    case kPutGraphic: {
        if (c.word() == 0) {
            host.putGraphic(nullptr);
            break;
        }
        GraphicRecord g;
        std::memcpy(&g, record(sizeof g), sizeof g);
        host.putGraphic(&g);
        break;
    }
    case kBeginTag: {
        const uint32_t tag = c.word();
        const uint32_t number = c.word();
        const bool present = c.word() != 0;
        const std::size_t size = TagRecordSize(tag);
        alignas(8) uint8_t r[std::max(sizeof(StyleDefinition), sizeof(ObjectTagRecord))] = {};
        if (present && size != 0) std::memcpy(r, record(size), size);
        host.beginTag(tag, number, present ? r : nullptr);
        break;
    }
    case kEndTag: {
        const uint32_t tag = c.word();
        host.endTag(tag, c.word());
        break;
    }
    case kSetTextOptionA: {
        const uint32_t a = c.word();
        host.setTextOptionA(a, c.word());
        break;
    }
    case kSetTextOptionB: {
        const uint32_t a = c.word();
        host.setTextOptionB(a, c.word());
        break;
    }
    case kSetCharSet: host.setCharSet(c.word()); break;
    case kNewObjectId: {
        uint32_t id = 0;
        host.newObjectId(c.word() != 0 ? &id : nullptr);
        break;
    }
    case kPutStringById: host.putStringById(c.word()); break;
    case kSetObjectInfo: {
        const uint32_t item = c.word();
        const uint32_t kind = c.word();
        const uint32_t a = c.word();
        host.setObjectInfo(item, kind, a, c.word());
        break;
    }
    case kSetStyle: host.setStyle(c.word()); break;
    case kSetFormatAttribute: {
        const uint32_t group = c.word();
        const uint32_t item = c.word();
        const uint32_t value = c.word();
        host.setFormatAttribute(group, item, value, c.word());
        break;
    }
    case kSectionReset: {
        const uint32_t index = c.word();
        host.resetSection(index);
        format.sectionStart(index);
        break;
    }
    case kSectionDeliver: host.deliverSection(); break;
    default:
        // Object records the host did not ask for: skip them.
        if (code == kMediaType || code == kObjectBytes) {
            c.p += c.word();
        } else if (code == kObjectEnd) {
            c.p += 5 * 4;
        }
        break;
    }
}

// The end of the run of printable ASCII bytes that starts at p, at most e:
// eight bytes at a time, the first byte that is not printable found in the
// word itself.  Reads up to seven bytes past e (a buffer's slack).
const uint8_t *PrintableRunEnd(const uint8_t *p, const uint8_t *e) {
    using escape::kHighs;
    using escape::kOnes;
    if constexpr (std::endian::native == std::endian::little) {
        for (;;) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            // Bytes below 0x20 and above 0x7E; the lowest flag is exact
            // (borrows and carries only move flags upwards).
            const uint64_t stop = (((v - kOnes * 0x20) & ~v) | ((v + kOnes) | v)) & kHighs;
            if (stop != 0) {
                p += std::countr_zero(stop) >> 3;
                break;
            }
            p += 8;
            if (p >= e) break;
        }
        return p < e ? p : e;
    } else {
        while (e - p >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            if (!escape::WordPlain<>(v)) break;
            p += 8;
        }
        while (p != e && static_cast<uint8_t>(*p - 0x20) < 0x5F) ++p;
        return p;
    }
}

}  // namespace

std::exception_ptr Replay(RelayChannel &channel, ViewerHost &host, Format &format) {
    Cursor cursor(channel);
    host.attach(cursor);
    std::exception_ptr failure;
    try {
        while (cursor.next()) {
            const uint8_t *p = cursor.p;
            const uint8_t *e = cursor.e;
            while (p != e) {
                const uint8_t b = *p++;
                if (static_cast<uint8_t>(b - 0x20) < 0x5F) {
                    const uint8_t *run = p - 1;
                    p = PrintableRunEnd(p, e);
                    host.putAscii(reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
                    continue;
                }
                if (b < 0x80) {
                    host.putChar(b);
                    continue;
                }
                if (b == kPutSpecialChar) {
                    // Tabs and line breaks, the most of the other records.
                    uint32_t code;
                    std::memcpy(&code, p, 4);
                    p += 4;
                    host.putSpecialChar(code);
                    continue;
                }
                cursor.p = p;
                Dispatch(b, cursor, host, format);
                p = cursor.p;
                e = cursor.e;
            }
            cursor.p = p;
        }
    } catch (...) {
        failure = std::current_exception();
        cursor.drain();
    }
    return failure;
}

}  // namespace vcfview
