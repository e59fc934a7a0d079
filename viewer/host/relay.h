// The module's calls carried to vcfview's host on a thread of its own.
//
// The thread that drives the module registers a CallRelay: its routines
// write each call into a compact record (a printable or control ASCII
// character is one byte), in a few fixed buffers that the host's thread
// takes in turn and replays into the ViewerHost, so that the module reads
// on while the host builds paragraphs and the format lays them out.  What
// the module must be asked at the time of the call is asked on its thread:
// the answer to PutBreak, the object ids, and the announced objects' bytes
// and media types, which follow their call in the records.  Nothing is
// allocated per call; a full set of buffers makes the module's thread wait.
#pragma once

#include "hostkit/objects.h"
#include "hostkit/routines.h"
#include "viewer/host/host.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace vcfview {

// A record is one byte below 0x80 (PutChar of that code) or an operation
// byte followed by its 32-bit words and bytes.  No record crosses the end of
// a buffer.
enum RelayOp : uint8_t {
    kPutCharWide = 0x80,
    kPutSpecialChar,
    kSetCharHeight,
    kSetTabStop,   // flag, then the record when the flag is 1
    kPutBreak,
    kStartSection,
    kPutGraphic,   // flag, then the record when the flag is 1
    kBeginTag,     // code, number, flag, then the style or object record when present
    kEndTag,
    kSetTextOptionA,
    kSetTextOptionB,
    kSetCharSet,
    kNewObjectId,   // flag
    kPutStringById,
    kSetObjectInfo,
    kSetStyle,
    kSetFormatAttribute,
    kSectionReset = 0xA0,   // index
    kSectionDeliver,
    kMediaType = 0xB0,   // length, bytes
    kObjectBytes,        // length, bytes
    kObjectEnd,          // special, usable, status, size (low, high)
};

// The buffers between the two threads: the module's thread fills one while
// the host's thread replays the ones before it.
class RelayChannel {
public:
    static constexpr std::size_t kBuffers = 6;
    static constexpr std::size_t kBufferSize = std::size_t{128} << 10;
    // Zeroed bytes after each buffer, so that the replay may read a word
    // that starts in its last seven bytes.
    static constexpr std::size_t kSlack = 8;

    RelayChannel();

    // The module's side: a buffer to fill, then handing it over (waits while
    // every buffer is full); close() after the last.
    uint8_t *fillBuffer() { return buffers_[head_ % kBuffers].get(); }
    void submit(std::size_t used);
    void close();

    // The host's side: the next full buffer (empty once closed and drained),
    // then giving it back.
    std::span<const uint8_t> take();
    void release();

private:
    std::array<std::unique_ptr<uint8_t[]>, kBuffers> buffers_;
    std::array<std::size_t, kBuffers> used_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t head_ = 0;   // buffers handed over
    uint64_t tail_ = 0;   // buffers given back
    bool closed_ = false;
};

// What the module's thread must know of the host's settings to answer as
// the host would.
struct RelaySettings {
    uint32_t pageSize = 0;      // answer 1 to every K-th paragraph break
    bool readsObjects = false;  // the format or --extract wants objects read
    bool allBytes = false;      // ... and all their bytes, not only the first
};

class CallRelay : public hostkit::Host {
public:
    // The most one record other than an object's bytes takes.
    static constexpr std::size_t kLongestRecord = 1 + 4 * 5 + sizeof(GraphicRecord) + kLongestMediaType;

    CallRelay(RelayChannel &channel, const RelaySettings &settings);

    // The relay's words are its address alone: it is registered only with
    // its own session, which hands them back as given, and a check word
    // would cost every character call two instructions more.  A call
    // without an address does nothing.
    std::pair<uint64_t, uint64_t> userWords() const {
        return {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)), 0};
    }
    static CallRelay *FromUserWords(uint64_t user1, uint64_t) {
        return reinterpret_cast<CallRelay *>(static_cast<uintptr_t>(user1));
    }

    // Where the announced objects are read back: the session's own.
    void attach(ObjectSource &objects) { objects_ = &objects; }
    // The driver's steps, carried to the host in order.
    void resetSection(uint32_t index);
    void deliverSection();
    // Hands over what is written and closes the channel.
    void finish();

    void putChar(uint32_t code) {
        uint8_t *p = pos_;
        if (code < 0x80) {
            if (p != end_) {
                *p = static_cast<uint8_t>(code);
                pos_ = p + 1;
                return;
            }
        } else if (p < recordLimit_) {
            *p = kPutCharWide;
            std::memcpy(p + 1, &code, 4);
            pos_ = p + 5;
            return;
        }
        PutCharSlow(code, this);
    }
    void putSpecialChar(uint32_t code) { op(kPutSpecialChar, code); }
    void setCharHeight(uint32_t height) { op(kSetCharHeight, height); }
    void setTabStop(const TabStopRecord *stop);
    int32_t putBreak(uint32_t kind, uint32_t zero) {
        op(kPutBreak, kind, zero);
        // The host's answer: a stop at every K-th paragraph break.
        if (kind == VCF_BREAK_PARAGRAPH && settings_.pageSize != 0) {
            ++paragraphBreaks_;
            if (paragraphBreaks_ % settings_.pageSize == 0) return 1;
        }
        return 0;
    }
    void startSection(uint32_t a, uint32_t b, uint32_t c) { op(kStartSection, a, b, c); }
    void putGraphic(const GraphicRecord *record);
    void beginTag(uint32_t code, uint32_t number, const void *record);
    void endTag(uint32_t code, uint32_t number);
    void setTextOptionA(uint32_t a, uint32_t b) { op(kSetTextOptionA, a, b); }
    void setTextOptionB(uint32_t a, uint32_t b) { op(kSetTextOptionB, a, b); }
    void setCharSet(uint32_t code) { op(kSetCharSet, code); }
    void newObjectId(uint32_t *id);
    void putStringById(uint32_t id) { op(kPutStringById, id); }
    void setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
        op(kSetObjectInfo, item, kind, a, b);
        if (item == VCF_OBJINFO_FACT) announced_ = false;
        if (announcements_.add(item, kind, a, b)) announced_ = true;
    }
    void setStyle(uint32_t id) { op(kSetStyle, id); }
    void setFormatAttribute(uint32_t group, uint32_t item, uint32_t value, uint32_t zero) {
        op(kSetFormatAttribute, group, item, value, zero);
    }

private:
    // Takes its arguments in the registers the routine got them in (the
    // code, then the relay's address), so that the routine jumps to it
    // without moving them.
    static void PutCharSlow(uint32_t code, CallRelay *relay);
    // Room for `n` more bytes in the buffer being filled.
    void reserve(std::size_t n) {
        if (static_cast<std::size_t>(end_ - pos_) < n) handOver();
    }
    void handOver();
    // One record: the operation byte and its words.  The common case stays
    // a leaf that writes through a local pointer (a store through pos_
    // would make every later access reload it); a full buffer takes the
    // out-of-line path.
    template <typename... Words>
    void op(uint8_t code, Words... words) {
        static_assert((std::is_same_v<Words, uint32_t> && ...));
        uint8_t *p = pos_;
        if (p >= recordLimit_) [[unlikely]] {
            opAfterHandOver(code, words...);
            return;
        }
        *p++ = code;
        ((std::memcpy(p, &words, 4), p += 4), ...);
        pos_ = p;
    }
    template <typename... Words>
    [[gnu::noinline]] void opAfterHandOver(uint8_t code, Words... words) {
        handOver();
        op(code, words...);
    }
    void bytes(const void *data, std::size_t n);
    void readObject(uint32_t start, uint32_t length);

    RelayChannel &channel_;
    RelaySettings settings_;
    ObjectSource *objects_ = nullptr;
    uint8_t *begin_ = nullptr;
    uint8_t *pos_ = nullptr;
    uint8_t *end_ = nullptr;
    // The first place from which the longest record would not fit.
    uint8_t *recordLimit_ = nullptr;
    uint32_t nextObjectId_ = 1;
    uint64_t paragraphBreaks_ = 0;
    hostkit::AnnouncementReader announcements_;
    bool announced_ = false;
    bool inAttachment_ = false;
    uint64_t objectBytes_ = 0;   // bytes of the object being read so far
};

// The host's thread: replays the channel into `host` and its format until
// the channel is closed, and gives every buffer back even when the host
// fails (what it threw is returned).  The host's objects come from the
// records.
std::exception_ptr Replay(RelayChannel &channel, ViewerHost &host, Format &format);

}  // namespace vcfview
