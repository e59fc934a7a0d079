// The relay host, its channel between two threads, and the session's
// objects as the relay reads them.
#include "hostkit/relay.h"

#include "hostkit/session.h"

#include <algorithm>

namespace hostkit {
namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 16;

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

std::unique_ptr<uint8_t[]> NewBuffer() { return std::make_unique<uint8_t[]>(RelayChannel::kBufferSize + RelayChannel::kSlack); }

}  // namespace

// ---------------------------------------------------------------------------
// The session's objects

SessionObjects::SessionObjects(Session &session) : session_(session), buffer_(kReadChunk) {}

std::string SessionObjects::mediaType(uint32_t start, uint32_t length) {
    return ReadInputText(session_.input(), start, length, kLongestMediaType);
}

ObjectRead SessionObjects::read(uint32_t start, uint32_t length, const OnObjectBytes &onBytes) {
    return session_.readObjectInto(start, length, buffer_, onBytes);
}

// ---------------------------------------------------------------------------
// The channel

RelayChannel::RelayChannel() = default;

uint8_t *RelayChannel::fillBuffer() {
    // Made when first filled: a short input needs one or two.
    std::unique_ptr<uint8_t[]> &b = buffers_[head_ % kBuffers];
    if (b == nullptr) b = NewBuffer();
    return b.get();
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
// The relay host

struct RelayHost::RelayMark : Host::Mark {
    uint32_t nextObjectId = 1;
    uint64_t paragraphBreaks = 0;
    AnnouncementReader announcements;
    bool announced = false;
    bool inAttachment = false;
    std::shared_ptr<const Host::Mark> replayed;
};

RelayHost::RelayHost(RelayChannel &channel, const RelaySettings &settings) : channel_(&channel), settings_(settings) {
    startBuffer(channel.fillBuffer());
}

RelayHost::RelayHost(Sink &sink, const RelaySettings &settings) : sink_(&sink), own_(NewBuffer()), settings_(settings) {
    startBuffer(own_.get());
}

RelayHost::~RelayHost() = default;

void RelayHost::startBuffer(uint8_t *buffer) {
    begin_ = pos_ = buffer;
    end_ = begin_ + RelayChannel::kBufferSize;
    recordLimit_ = end_ - (relay::kLongestCall - 1);
}

void RelayHost::handOver() {
    const auto used = static_cast<std::size_t>(pos_ - begin_);
    if (channel_ != nullptr) {
        channel_->submit(used);
        uint8_t *next = channel_->fillBuffer();
        ClaimLines(next);
        startBuffer(next);
        return;
    }
    // The buffer is replayed before anything is written into it again.
    startBuffer(own_.get());
    sink_->replay({own_.get(), used}, *this);
}

void RelayHost::flush() {
    if (pos_ != begin_) handOver();
}

void RelayHost::finish() {
    if (channel_ == nullptr) {
        flush();
        return;
    }
    if (begin_ == nullptr) return;
    if (pos_ != begin_) channel_->submit(static_cast<std::size_t>(pos_ - begin_));
    begin_ = pos_ = end_ = recordLimit_ = nullptr;
    channel_->close();
}

void RelayHost::step(uint32_t kind, uint32_t value) {
    reserve(1 + 2 * 4);
    *pos_++ = relay::kStep;
    words({kind, value});
}

void RelayHost::PutCharSlow(uint32_t code, RelayHost *relay) {
    if (code < 0x80) {
        relay->reserve(1);
        *relay->pos_++ = static_cast<uint8_t>(code);
        return;
    }
    relay->write<routine::PutChar>(code);
}

void RelayHost::newObjectId(uint32_t *id) {
    const uint32_t value = nextObjectId_++;
    if (id != nullptr) *id = value;
    write<routine::NewObjectId>(id);
}

void RelayHost::setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
    write<routine::SetObjectInfo>(item, kind, a, b);
    // A new fact after a complete announcement starts the next one.
    if (item == VCF_OBJINFO_FACT) announced_ = false;
    if (announcements_.add(item, kind, a, b)) announced_ = true;
}

void RelayHost::beginTag(uint32_t code, uint32_t number, const void *record) {
    write<routine::BeginTag>(code, number, record);
    if (code == VCF_TAG_OBJECT) inAttachment_ = true;
}

// A graphic can be read when a range was announced for it.
void RelayHost::putGraphic(const GraphicRecord *record) {
    reserve(relay::kLongestPlacement);
    write<routine::PutGraphic>(record);
    const ObjectAnnouncement a = announcements_.completed();
    const bool usable = announced_ && a.fact == VCF_OBJINFO_RANGE;
    announced_ = false;
    announcements_.reset();
    place(usable, a.start, a.length, a.mediaStart, a.mediaLength);
}

// An attachment can be read when its start and end were announced, in that
// order; its tag closes it.
void RelayHost::endTag(uint32_t code, uint32_t number) {
    reserve(relay::kLongestPlacement);
    write<routine::EndTag>(code, number);
    if (code != VCF_TAG_OBJECT) return;
    const ObjectAnnouncement a = announcements_.completed();
    const bool usable = announced_ && a.fact == VCF_OBJINFO_ATTACHMENT && a.end >= a.start;
    announced_ = false;
    announcements_.reset();
    if (!inAttachment_) return;
    inAttachment_ = false;
    place(usable, a.start, a.end - a.start, 0, 0);
}

void RelayHost::place(bool announced, uint32_t start, uint32_t length, uint32_t mediaStart, uint32_t mediaLength) {
    const bool reads = announced && settings_.objectBytes != RelaySettings::ObjectBytes::None && objects_ != nullptr;
    std::string type;
    if (reads && mediaLength != 0) type = objects_->mediaType(mediaStart, mediaLength);
    const std::size_t n = std::min<std::size_t>(type.size(), kLongestMediaType);
    // On this thread the host reads the object from the source while it
    // takes the call, which is replayed at once.
    const bool live = reads && sink_ != nullptr;
    *pos_++ = relay::kObject;
    if (announced) words({1u, start, length, live ? 1u : 0u, static_cast<uint32_t>(n)});
    else words({0u, 0u, 0u, 0u, 0u});
    bytes(type.data(), n);
    if (!reads) return;
    if (live) {
        liveStart_ = start;
        liveLength_ = length;
        flush();
        return;
    }
    writeObjectBytes(start, length);
}

ObjectRead RelayHost::readLive(const OnObjectBytes &onBytes) { return readObject(liveStart_, liveLength_, onBytes); }

// The object's bytes as far as the settings ask; its size is counted to
// the end all the same.
ObjectRead RelayHost::readObject(uint32_t start, uint32_t length, const OnObjectBytes &onBytes) {
    uint64_t seen = 0;
    const bool all = settings_.objectBytes == RelaySettings::ObjectBytes::All;
    return objects_->read(start, length, [&](const uint8_t *p, std::size_t n) {
        if (!all) n = static_cast<std::size_t>(std::min<uint64_t>(n, seen < kSniffBytes ? kSniffBytes - seen : 0));
        seen += n;
        if (n != 0) onBytes(p, n);
        return true;
    });
}

void RelayHost::writeObjectBytes(uint32_t start, uint32_t length) {
    const ObjectRead r = readObject(start, length, [&](const uint8_t *p, std::size_t n) {
        while (n != 0) {
            reserve(relay::kLongestCall);
            const auto take = static_cast<uint32_t>(std::min<std::size_t>(n, static_cast<std::size_t>(end_ - pos_) - 5));
            *pos_++ = relay::kObjectBytes;
            words({take});
            bytes(p, take);
            p += take;
            n -= take;
        }
        return true;
    });
    reserve(1 + 5 * 4);
    *pos_++ = relay::kObjectEnd;
    words({static_cast<uint32_t>(r.special), r.usable ? 1u : 0u, static_cast<uint32_t>(r.status),
           static_cast<uint32_t>(r.size), static_cast<uint32_t>(r.size >> 32)});
}

void RelayHost::onSectionStart(uint64_t start) {
    Host::onSectionStart(start);
    announced_ = false;
    announcements_.reset();
    inAttachment_ = false;
}

// A mark speaks of every call so far: what is written is replayed first.
std::shared_ptr<const Host::Mark> RelayHost::hostMark() const {
    const_cast<RelayHost *>(this)->flush();
    auto m = std::make_shared<RelayMark>();
    m->sectionEnd = sectionEnd();
    m->stopAnswered = stopAnswered();
    m->nextObjectId = nextObjectId_;
    m->paragraphBreaks = paragraphBreaks_;
    m->announcements = announcements_;
    m->announced = announced_;
    m->inAttachment = inAttachment_;
    if (sink_ != nullptr) m->replayed = sink_->mark();
    return m;
}

void RelayHost::rollbackTo(const Host::Mark &mark) {
    flush();
    Host::rollbackTo(mark);
    const auto *m = dynamic_cast<const RelayMark *>(&mark);
    if (m == nullptr) return;
    nextObjectId_ = m->nextObjectId;
    paragraphBreaks_ = m->paragraphBreaks;
    announcements_ = m->announcements;
    announced_ = m->announced;
    inAttachment_ = m->inAttachment;
    if (sink_ != nullptr && m->replayed) sink_->rollbackTo(*m->replayed);
}

}  // namespace hostkit
