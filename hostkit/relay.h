// One transport for the module's calls: the relay host the module calls,
// which writes every call as a compact record into fixed buffers, and the
// replay of those records into a host of any type.
//
// With a thread of its own for the host (Transport, threaded), the module
// reads on while the host's thread replays the buffers before the one
// being filled; without one, each buffer is replayed as soon as it is full
// (or handed over), on the module's thread.  Either way the host's members
// are called in the module's order with the module's arguments.
//
// What the module must be answered at the time of the call is answered
// here, once, for every host behind it: the answer to PutBreak (a stop at
// every K-th paragraph break), the object ids, and whether an object that
// a PutGraphic or an attachment's EndTag places was announced and can be
// read.  The announced objects' media types and bytes are read on the
// module's thread (as far as the settings ask) and follow their call in
// the records; the replayed host reaches them through PlacedObjects while
// it handles that call.  Nothing is allocated per call; with threads, a
// full set of buffers makes the module's thread wait.
#pragma once

#include "hostkit/calls.h"
#include "hostkit/objects.h"
#include "hostkit/routines.h"

#include <array>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

namespace hostkit {

class Session;

// The longest media type read from the input: longer than any a host knows.
inline constexpr uint32_t kLongestMediaType = 64;
// The first bytes of an object, that say what it is.
inline constexpr std::size_t kSniffBytes = 16;

using OnObjectBytes = std::function<bool(const uint8_t *data, std::size_t n)>;

// Where an announced object's media type and bytes are read on the module's
// side: the session that drives it.
class ObjectSource {
public:
    virtual ~ObjectSource() = default;
    virtual std::string mediaType(uint32_t start, uint32_t length) = 0;
    virtual ObjectRead read(uint32_t start, uint32_t length, const OnObjectBytes &onBytes) = 0;
};

// The session's own objects.
class SessionObjects final : public ObjectSource {
public:
    explicit SessionObjects(Session &session);
    std::string mediaType(uint32_t start, uint32_t length) override;
    ObjectRead read(uint32_t start, uint32_t length, const OnObjectBytes &onBytes) override;

private:
    Session &session_;
    std::vector<uint8_t> buffer_;
};

// What the transport found of the object the call being replayed places.
struct PlacedObject {
    bool announced = false;   // a complete announcement of its kind came before it
    uint32_t start = 0;       // where its text stands in the input ...
    uint32_t length = 0;      // ... and how long it is (an attachment: from start up to end)
    std::string mediaType;    // as the input names it, when objects are read
};

// The replayed host's way to that object, while it handles the call.
class PlacedObjects {
public:
    virtual ~PlacedObjects() = default;
    virtual const PlacedObject &placed() const = 0;
    // Its bytes, as far as the transport reads them (RelaySettings).
    virtual ObjectRead read(const OnObjectBytes &onBytes) = 0;
};

struct RelaySettings {
    // Answer 1 (stop) to every K-th paragraph break; 0: never.
    uint32_t stopEvery = 0;
    // How much of each placed object is read: nothing, its first kSniffBytes
    // (its size is still counted to the end), or all of it.
    enum class ObjectBytes : uint8_t { None, Head, All } objectBytes = ObjectBytes::None;
};

// The buffers between two threads: the module's thread fills one while the
// host's thread replays the ones before it.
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
    uint8_t *fillBuffer();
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

namespace relay {

// A record is one byte below 0x80 (PutChar of that code) or an operation
// byte followed by its words and bytes: a call of the routine at `index`
// of the table (calls.h), or one of the transport's own.
constexpr uint8_t kCall = 0x80;
template <typename R>
constexpr uint8_t OpOf() {
    return static_cast<uint8_t>(kCall + IndexOf<R>());
}
enum Own : uint8_t {
    kStep = 0xA0,         // kind, value: a step of the driver, in order with the calls
    kObject = 0xB0,       // announced, start, length, live, media length, media bytes
    kObjectBytes,         // length, bytes
    kObjectEnd,           // special, usable, status, size (low, high)
};

// The most bytes one call's record takes (PutGraphic's).
inline constexpr std::size_t kLongestCall = [] {
    std::size_t most = 0;
    for (const RoutineInfo &r : kRoutineInfo) most = std::max<std::size_t>(most, 1 + 4 * 5 + r.recordBytes);
    return most;
}();
// A placement's call and the object's record after it, which stand in one
// buffer.
inline constexpr std::size_t kLongestPlacement = kLongestCall + 1 + 4 * 5 + kLongestMediaType;

// Reads the words and records of one call as the replay meets them.
struct Reader {
    const uint8_t *p;
    const uint8_t *first;   // the call's first word (a tag code)
    uint32_t word() {
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    const uint8_t *take(std::size_t n) {
        const uint8_t *r = p;
        p += n;
        return r;
    }
};

// One argument of a call as the replay rebuilds it: its storage and the
// value handed to the host.
template <typename A>
struct Decoded {
    uint32_t v;
    explicit Decoded(Reader &r) : v(r.word()) {}
    uint32_t get() const { return v; }
};
template <typename R>
struct RecordDecoded {
    bool present;
    R record;
    explicit RecordDecoded(Reader &r) : present(r.word() != 0) {
        if (present) std::memcpy(&record, r.take(sizeof record), sizeof record);
    }
    const R *get() const { return present ? &record : nullptr; }
};
template <typename R>
struct Decoded<arg::Record<R>> : RecordDecoded<R> {
    using RecordDecoded<R>::RecordDecoded;
};
template <>
struct Decoded<arg::Graphic> : RecordDecoded<GraphicRecord> {
    using RecordDecoded<GraphicRecord>::RecordDecoded;
};
template <>
struct Decoded<arg::TagRecord> {
    bool present;
    alignas(8) uint8_t record[kLongestTagRecord] = {};
    explicit Decoded(Reader &r) : present(r.word() != 0) {
        uint32_t code;
        std::memcpy(&code, r.first, 4);
        const std::size_t size = TagRecordSize(code);
        if (present && size != 0) std::memcpy(record, r.take(size), size);
    }
    const void *get() const { return present ? record : nullptr; }
};
template <>
struct Decoded<arg::NewId> {
    bool present;
    mutable uint32_t id = 0;
    explicit Decoded(Reader &r) : present(r.word() != 0) {
        if (present) id = r.word();
    }
    uint32_t *get() const { return present ? &id : nullptr; }
};

// Rebuilds the call of R that starts at `r` and hands it to `host`;
// `after(end)` runs between reading the call's record and handing it over.
template <typename R, typename H, typename After, typename... Args>
[[gnu::always_inline]] inline void ReplayCall(Reader &r, H &host, const After &after, std::tuple<Args...> *) {
    // Braces take the arguments in order.
    const std::tuple<Decoded<Args>...> args{Decoded<Args>(r)...};
    after(r.p);
    std::apply([&host](const auto &...a) { Deliver<R>(host, a.get()...); }, args);
}

}  // namespace relay

// The relay host: what the module calls.
class RelayHost : public Host {
public:
    // Replays what it is handed at once, on the module's thread.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void replay(std::span<const uint8_t> records, RelayHost &live) = 0;
        virtual std::shared_ptr<const Host::Mark> mark() const = 0;
        virtual void rollbackTo(const Host::Mark &mark) = 0;
    };

    // To a host on another thread, through `channel`.
    RelayHost(RelayChannel &channel, const RelaySettings &settings);
    // To a host on this thread: each buffer replayed into `sink` when full.
    RelayHost(Sink &sink, const RelaySettings &settings);
    ~RelayHost() override;

    // The relay's words are its address alone: it is registered only with
    // its own session, which hands them back as given, and a check word
    // would cost every character call two instructions more.  A call
    // without an address does nothing.
    std::pair<uint64_t, uint64_t> userWords() const {
        return {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)), 0};
    }
    static RelayHost *FromUserWords(uint64_t user1, uint64_t) {
        return reinterpret_cast<RelayHost *>(static_cast<uintptr_t>(user1));
    }

    // Where the placed objects are read: the session's own.
    void attach(ObjectSource &objects) { objects_ = &objects; }
    // A step of the driver, replayed in order as the host's onStep(kind, value).
    void step(uint32_t kind, uint32_t value = 0);
    // Hands over everything written so far (on this thread: replays it).
    void flush();
    // Hands over the rest; with a channel, closes it.
    void finish();
    // While the object placed by the call being replayed on this thread is
    // read: its bytes, from the source.
    ObjectRead readLive(const OnObjectBytes &onBytes);

    // The session's hooks; marks and rollbacks (on this thread only) take
    // the replayed host's along.
    void onSectionStart(uint64_t start) override;
    std::shared_ptr<const Host::Mark> hostMark() const override;
    void rollbackTo(const Host::Mark &mark) override;

    // The routines.
    void putChar(uint32_t code) {
        uint8_t *p = pos_;
        if (code < 0x80) {
            if (p != end_) {
                *p = static_cast<uint8_t>(code);
                pos_ = p + 1;
                return;
            }
        } else if (p < recordLimit_) {
            *p = relay::OpOf<routine::PutChar>();
            std::memcpy(p + 1, &code, 4);
            pos_ = p + 5;
            return;
        }
        PutCharSlow(code, this);
    }
    int32_t putBreak(uint32_t kind, uint32_t zero) {
        write<routine::PutBreak>(kind, zero);
        // A stop at every K-th paragraph break.
        if (kind == VCF_BREAK_PARAGRAPH && settings_.stopEvery != 0) {
            ++paragraphBreaks_;
            if (paragraphBreaks_ % settings_.stopEvery == 0) return 1;
        }
        return 0;
    }
    void putGraphic(const GraphicRecord *record);
    void beginTag(uint32_t code, uint32_t number, const void *record);
    void endTag(uint32_t code, uint32_t number);
    void newObjectId(uint32_t *id);
    void setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b);
    // Every other call: its record alone.
    template <typename R, typename... A>
    void onCall(R, A... args) {
        write<R>(args...);
    }

private:
    struct RelayMark;
    // Takes its arguments in the registers the routine got them in (the
    // code, then the relay's address), so that the routine jumps to it
    // without moving them.
    static void PutCharSlow(uint32_t code, RelayHost *relay);
    void startBuffer(uint8_t *buffer);
    // Room for `n` more bytes in the buffer being filled.
    void reserve(std::size_t n) {
        if (static_cast<std::size_t>(end_ - pos_) < n) handOver();
    }
    void handOver();
    // One call's record.  The common case stays a leaf that writes through
    // a local pointer (a store through pos_ would make every later access
    // reload it); a full buffer takes the out-of-line path.
    template <typename R, typename... A>
    void write(A... args) {
        uint8_t *p = pos_;
        if (p >= recordLimit_) [[unlikely]] {
            writeAfterHandOver<R>(args...);
            return;
        }
        *p++ = relay::OpOf<R>();
        pos_ = encode<R>(p, args...);
    }
    template <typename R, typename... A>
    [[gnu::noinline]] void writeAfterHandOver(A... args) {
        handOver();
        write<R>(args...);
    }
    template <typename R, typename... A>
    static uint8_t *encode(uint8_t *p, A... args) {
        const uint8_t *first = p;
        return [&]<typename... S>(std::tuple<S...> *) {
            ((p = encodeOne<S>(p, first, args)), ...);
            return p;
        }(static_cast<typename R::Arguments *>(nullptr));
    }
    template <typename S, typename T>
    static uint8_t *encodeOne(uint8_t *p, const uint8_t *first, T value);
    void words(std::initializer_list<uint32_t> w) {
        for (const uint32_t v : w) {
            std::memcpy(pos_, &v, 4);
            pos_ += 4;
        }
    }
    void bytes(const void *data, std::size_t n) {
        std::memcpy(pos_, data, n);
        pos_ += n;
    }
    // The object record after a placement, and what is read of the object.
    void place(bool announced, uint32_t start, uint32_t length, uint32_t mediaStart, uint32_t mediaLength);
    ObjectRead readObject(uint32_t start, uint32_t length, const OnObjectBytes &onBytes);
    void writeObjectBytes(uint32_t start, uint32_t length);

    RelayChannel *channel_ = nullptr;
    Sink *sink_ = nullptr;
    std::unique_ptr<uint8_t[]> own_;   // the buffer of a relay without a channel
    RelaySettings settings_;
    ObjectSource *objects_ = nullptr;
    uint8_t *begin_ = nullptr;
    uint8_t *pos_ = nullptr;
    uint8_t *end_ = nullptr;
    // The first place from which the longest call would not fit.
    uint8_t *recordLimit_ = nullptr;
    // What the module is answered, per input (marks put it back).
    uint32_t nextObjectId_ = 1;
    uint64_t paragraphBreaks_ = 0;
    // Per section: the announcement under way, and the placement being
    // replayed on this thread.
    AnnouncementReader announcements_;
    bool announced_ = false;      // an announcement is complete and not yet placed
    bool inAttachment_ = false;   // an object tag is open
    uint32_t liveStart_ = 0;
    uint32_t liveLength_ = 0;
};

template <typename S, typename T>
uint8_t *RelayHost::encodeOne(uint8_t *p, const uint8_t *first, T value) {
    if constexpr (std::is_same_v<S, arg::NewId>) {
        const uint32_t flag = value != nullptr ? 1 : 0;
        std::memcpy(p, &flag, 4);
        p += 4;
        if (value != nullptr) {
            std::memcpy(p, value, 4);
            p += 4;
        }
    } else if constexpr (std::is_pointer_v<T>) {
        const uint32_t flag = value != nullptr ? 1 : 0;
        std::memcpy(p, &flag, 4);
        p += 4;
        std::size_t size = detail::RecordBytesOf<S>();
        if constexpr (std::is_same_v<S, arg::TagRecord>) {
            uint32_t code;
            std::memcpy(&code, first, 4);
            size = TagRecordSize(code);
        }
        if (value != nullptr && size != 0) {
            std::memcpy(p, value, size);
            p += size;
        }
    } else {
        const uint32_t w = value;
        std::memcpy(p, &w, 4);
        p += 4;
    }
    return p;
}

// The host's side: replays records into `host`, whose members take the
// calls (see routines.h: a member by name, or onCall); the host may also
// have putAscii(p, n) for a run of printable PutChar calls and
// onStep(kind, value) for the driver's steps.
template <typename H>
class Replayer final : public RelayHost::Sink, public PlacedObjects {
public:
    explicit Replayer(H &host) : host_(host) {}

    // Every buffer of the channel until it is closed (on the host's thread);
    // gives every buffer back even when the host fails (what it threw is
    // returned).
    std::exception_ptr run(RelayChannel &channel) {
        channel_ = &channel;
        try {
            while (next()) records();
        } catch (...) {
            failure_ = std::current_exception();
            while (next()) {
            }
        }
        channel_ = nullptr;
        return std::exchange(failure_, nullptr);
    }

    // On the module's thread: the records at once.  What the host throws is
    // kept (and the records after it dropped) until takeFailure().
    void replay(std::span<const uint8_t> records, RelayHost &live) override {
        if (failure_) return;
        p_ = records.data();
        e_ = records.data() + records.size();
        live_ = &live;
        try {
            this->records();
        } catch (...) {
            failure_ = std::current_exception();
        }
        live_ = nullptr;
    }
    std::exception_ptr takeFailure() { return std::exchange(failure_, nullptr); }

    std::shared_ptr<const Host::Mark> mark() const override {
        if constexpr (requires { host_.hostMark(); }) return host_.hostMark();
        else return nullptr;
    }
    void rollbackTo(const Host::Mark &mark) override {
        if constexpr (requires { host_.rollbackTo(mark); }) host_.rollbackTo(mark);
    }

    const PlacedObject &placed() const override { return placed_; }
    ObjectRead read(const OnObjectBytes &onBytes) override;

private:
    // The records of the buffer under way.
    void records();
    [[gnu::always_inline]] void dispatch(uint8_t op);
    void readPlacement();
    bool next();
    uint8_t peek() {
        while (p_ == e_)
            if (!next()) return 0;
        return *p_;
    }
    uint32_t word() {
        uint32_t v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    // One call's record; after a placement, the object's record too.
    template <typename R>
    [[gnu::always_inline]] void call() {
        relay::Reader r{p_, p_};
        const auto after = [this](const uint8_t *end) {
            p_ = end;
            if constexpr (R::kId == VCF_RTN_PUT_GRAPHIC || R::kId == VCF_RTN_END_TAG) readPlacement();
        };
        relay::ReplayCall<R>(r, host_, after, static_cast<typename R::Arguments *>(nullptr));
    }

    H &host_;
    RelayChannel *channel_ = nullptr;
    bool holding_ = false;
    const uint8_t *p_ = nullptr;
    const uint8_t *e_ = nullptr;
    RelayHost *live_ = nullptr;
    bool liveObject_ = false;
    PlacedObject placed_;
    std::exception_ptr failure_;
};

// The end of the run of printable ASCII bytes that starts at p, at most e:
// eight bytes at a time, the first byte that is not printable found in the
// word itself.  Reads up to seven bytes past e (a buffer's slack).
inline const uint8_t *PrintableRunEnd(const uint8_t *p, const uint8_t *e) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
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
        while (p != e && static_cast<uint8_t>(*p - 0x20) < 0x5F) ++p;
        return p;
    }
}

template <typename H>
bool Replayer<H>::next() {
    if (channel_ == nullptr) return false;
    if (holding_) channel_->release();
    const std::span<const uint8_t> b = channel_->take();
    holding_ = !b.empty();
    p_ = b.data();
    e_ = b.data() + b.size();
    return holding_;
}

template <typename H>
void Replayer<H>::records() {
    const uint8_t *p = p_;
    const uint8_t *e = e_;
    while (p != e) {
        const uint8_t b = *p++;
        if (static_cast<uint8_t>(b - 0x20) < 0x5F) {
            const uint8_t *run = p - 1;
            p = PrintableRunEnd(p, e);
            if constexpr (requires { host_.putAscii("", std::size_t{0}); }) {
                host_.putAscii(reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
            } else {
                for (const uint8_t *c = run; c != p; ++c) Deliver<routine::PutChar>(host_, uint32_t{*c});
            }
            continue;
        }
        if (b < 0x80) {
            Deliver<routine::PutChar>(host_, uint32_t{b});
            continue;
        }
        if (b == relay::OpOf<routine::PutSpecialChar>()) {
            // Tabs and line breaks, the most of the other records: inline,
            // read through the local pointer.
            relay::Reader r{p, p};
            relay::ReplayCall<routine::PutSpecialChar>(r, host_, [](const uint8_t *) {},
                                                      static_cast<routine::PutSpecialChar::Arguments *>(nullptr));
            p = r.p;
            continue;
        }
        p_ = p;
        dispatch(b);
        p = p_;
        e = e_;
    }
    p_ = p;
}

template <typename H>
[[gnu::always_inline]] inline void Replayer<H>::dispatch(uint8_t op) {
    switch (op) {
#define HOSTKIT_REPLAY_CASE(ID, Name, ...)                                            \
    case relay::OpOf<routine::Name>():                                                 \
        call<routine::Name>();                                                         \
        break;
        HOSTKIT_CALLS(HOSTKIT_REPLAY_CASE)
#undef HOSTKIT_REPLAY_CASE
    case relay::kStep: {
        const uint32_t kind = word();
        const uint32_t value = word();
        if constexpr (requires { host_.onStep(kind, value); }) host_.onStep(kind, value);
        break;
    }
    case relay::kObject:
        // An object record the call before it did not take (a placement
        // replayed into a host that has no such call): pass over it.
        p_ += 4 * 4;
        p_ += word();
        break;
    case relay::kObjectBytes: p_ += word(); break;
    case relay::kObjectEnd: p_ += 5 * 4; break;
    default: break;
    }
}

// The object record the relay writes after a PutGraphic or an EndTag (in
// the same buffer) when the call places an object.
template <typename H>
void Replayer<H>::readPlacement() {
    placed_ = PlacedObject{};
    liveObject_ = false;
    if (p_ == e_ || *p_ != relay::kObject) return;
    ++p_;
    placed_.announced = word() != 0;
    placed_.start = word();
    placed_.length = word();
    liveObject_ = word() != 0;
    const uint32_t media = word();
    placed_.mediaType.assign(reinterpret_cast<const char *>(p_), media);
    p_ += media;
}

template <typename H>
ObjectRead Replayer<H>::read(const OnObjectBytes &onBytes) {
    if (liveObject_) {
        liveObject_ = false;
        return live_ != nullptr ? live_->readLive(onBytes) : ObjectRead{};
    }
    ObjectRead r;
    for (;;) {
        const uint8_t code = peek();
        if (code == relay::kObjectBytes) {
            ++p_;
            const uint32_t n = word();
            onBytes(p_, n);
            p_ += n;
            continue;
        }
        if (code != relay::kObjectEnd) return r;
        ++p_;
        r.special = static_cast<int32_t>(word());
        r.usable = word() != 0;
        r.status = static_cast<int32_t>(word());
        r.size = word();
        r.size |= static_cast<uint64_t>(word()) << 32;
        return r;
    }
}

// The transport for one input: a relay host for the module and the replay
// into `host`, on a thread of its own when `threaded` and a thread can be
// had, else on the module's thread.
template <typename H>
class Transport {
public:
    Transport(H &host, const RelaySettings &settings, bool threaded) : replayer_(host) {
        if (threaded) {
            try {
                thread_ = std::thread([this] { failure_ = replayer_.run(channel_); });
            } catch (const std::system_error &) {
                // No thread to be had: the replay runs on this one.
            }
        }
        if (thread_.joinable()) relay_ = std::make_unique<RelayHost>(channel_, settings);
        else relay_ = std::make_unique<RelayHost>(replayer_, settings);
    }
    ~Transport() {
        if (!thread_.joinable()) return;
        relay_->finish();
        thread_.join();
    }
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    RelayHost &relay() { return *relay_; }
    PlacedObjects &objects() { return replayer_; }
    bool threaded() const { return thread_.joinable(); }
    // Hands over the rest and waits until every call is replayed; rethrows
    // what the host threw.
    void finish() {
        relay_->finish();
        if (thread_.joinable()) thread_.join();
        if (!failure_) failure_ = replayer_.takeFailure();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    Replayer<H> replayer_;
    RelayChannel channel_;
    std::unique_ptr<RelayHost> relay_;
    std::thread thread_;
    std::exception_ptr failure_;
};

}  // namespace hostkit
