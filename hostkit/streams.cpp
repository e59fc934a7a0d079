// Host stream objects: the C trampolines, the sources, and the derived
// range and base64 objects that Open makes.
//
//   filter --StreamIo*--> Binding{io, tag, owner} --owner--> StreamObject
//                                                             |
//        HostStream (root: options, counters, logs, live list)|
//          ^ root_                                            |
//        DerivedStream --base_--> the StreamIo it reads ------+
#include "hostkit/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hostkit {
namespace {

constexpr uint64_t kBindingTag = 0x21746b74736f68ull;   // "hostkt!"
constexpr int32_t kFail = -1;
constexpr uint64_t kLimit32 = uint64_t{1} << 32;
constexpr uint32_t kRawChunk = 16384;

// Every live StreamObject, for telling hostkit objects from foreign ones.
constinit std::mutex gLiveMutex;
constinit StreamObject *gLiveHead = nullptr;

static_assert(sizeof(VcfRangeParams) == 24, "kind-8 record is 24 bytes");
static_assert(sizeof(VcfDecodeParams) == 40, "kind-19 record is 40 bytes");
static_assert(sizeof(StreamIo) == 72, "nine operation pointers");

// One seek of `io` to a 64-bit position, by the widest form it offers.
int32_t SeekBase(StreamIo *io, uint64_t position) {
    if (io->Seek64 != nullptr) return io->Seek64(io, 0, position);
    if (io->Seek != nullptr && position < kLimit32) return io->Seek(io, 0, static_cast<uint32_t>(position));
    return kFail;
}

template <typename F>
int32_t Guarded(F &&f) noexcept {
    try {
        return f();
    } catch (...) {
        return kFail;
    }
}

// What each byte is to the base64 view: a digit's value (0 to 63), passed
// over (CR, LF, space, tab), the pad character, or the end of the data.
constexpr uint8_t kSkipped = 64;
constexpr uint8_t kPad = 65;
constexpr uint8_t kForeign = 66;
constexpr std::array<uint8_t, 256> kBase64Values = [] {
    std::array<uint8_t, 256> v{};
    v.fill(kForeign);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) v[static_cast<uint8_t>(alphabet[i])] = i;
    for (const char c : {'\r', '\n', ' ', '\t'}) v[static_cast<uint8_t>(c)] = kSkipped;
    v['='] = kPad;
    return v;
}();

// The same as the digit's value shifted to its place in a group of four
// (18, 12, 6 or 0 bits), and any byte that is no digit as a bit above the
// group's 24, so that a whole group is four look-ups and one test.
constexpr uint32_t kNotDigit = uint32_t{1} << 24;
constexpr std::array<uint32_t, 256> ShiftedDigits(unsigned shift) {
    std::array<uint32_t, 256> t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = kBase64Values[c] < 64 ? uint32_t{kBase64Values[c]} << shift : kNotDigit;
    return t;
}
constexpr auto kDigits18 = ShiftedDigits(18);
constexpr auto kDigits12 = ShiftedDigits(12);
constexpr auto kDigits6 = ShiftedDigits(6);
constexpr auto kDigits0 = ShiftedDigits(0);

// Whether the base64 view may use the vector path (a test turns it off).
constinit std::atomic<bool> gBase64Vectors{true};

#if defined(__x86_64__)
#define HOSTKIT_SSSE3 __attribute__((target("ssse3")))

// Which of 16 bytes are no digit, as the low 16 bits of a mask.  A byte is
// a digit when no bit of its low nibble's entry is set in its high nibble's
// entry: the high nibble picks one bit (for 2, 3, 4 or 6, 5 or 7, and 0x10
// for the rest, where nothing is a digit), the low nibble's entry holds the
// bits of the high nibbles it is no digit under.
HOSTKIT_SSSE3 inline uint32_t NotDigits(__m128i bytes) {
    const __m128i lowInvalid = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                             0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highClass = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi32(bytes, 4), nibble);
    const __m128i invalid = _mm_and_si128(_mm_shuffle_epi8(lowInvalid, _mm_and_si128(bytes, nibble)),
                                          _mm_shuffle_epi8(highClass, high));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(invalid, _mm_setzero_si128())));
}

// Which of 16 bytes are blanks (CR, LF, space, tab).
HOSTKIT_SSSE3 inline uint32_t Blanks(__m128i bytes) {
    const __m128i cr = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
    const __m128i lf = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
    const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const __m128i tab = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(cr, lf), _mm_or_si128(space, tab))));
}

// The twelve bytes of 16 digits, in the first twelve places.
HOSTKIT_SSSE3 inline __m128i Pack(__m128i digits) {
    // What to add to a digit for its value, by high nibble, where "/" (the
    // one digit sharing its high nibble with "+") looks one place lower.
    const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i high = _mm_and_si128(_mm_srli_epi32(digits, 4), _mm_set1_epi8(0x0F));
    const __m128i slash = _mm_cmpeq_epi8(digits, _mm_set1_epi8('/'));
    const __m128i values = _mm_add_epi8(digits, _mm_shuffle_epi8(offsets, _mm_add_epi8(high, slash)));
    // Pairs of six bits to twelve, pairs of twelve to 24, then the three
    // bytes of each group in order.
    const __m128i packed = _mm_madd_epi16(_mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140)),
                                          _mm_set1_epi32(0x00011000));
    return _mm_shuffle_epi8(packed, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// Decodes whole groups of digits 16 bytes at a time, for as long as 16
// bytes are left, and returns the bytes of `in` consumed.  A window broken
// by one run of blanks (a line break and its folding blank) is joined from
// the digits before the run and those after it, so that folded data stays
// on this path.  Any other window ends the run after its leading whole
// groups; the scalar loop goes on from there.  Each window is stored as 16
// bytes at `out`, which then advances by three per group: the bytes past
// those are overwritten next or lie in slack.
HOSTKIT_SSSE3 uint32_t DecodeWindows(const uint8_t *in, uint32_t size, uint8_t *&out) {
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    uint8_t *to = out;
    uint32_t i = 0;
    while (size - i >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const uint32_t notDigits = NotDigits(bytes);
        if (notDigits == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), Pack(bytes));
            to += 12;
            i += 16;
            continue;
        }
        // The bytes from the first that is no digit on: when they are one
        // run of blanks with 16 bytes after its start left to read, the
        // window is the bytes before the run, then as many after it.
        const auto at = static_cast<uint32_t>(std::countr_zero(notDigits));
        const uint32_t run = notDigits >> at;
        const auto length = static_cast<uint32_t>(std::bit_width(run));
        if ((run & (run + 1)) == 0 && (notDigits & ~Blanks(bytes)) == 0 && size - i >= 16 + length) {
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + length));
            const __m128i before = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(at)), lanes);
            const __m128i joined = _mm_or_si128(_mm_and_si128(before, bytes), _mm_andnot_si128(before, after));
            if (NotDigits(joined) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to), Pack(joined));
                to += 12;
                i += 16 + length;
                continue;
            }
        }
        // Otherwise the whole groups before the first byte that is no digit.
        const uint32_t groups = at / 4;
        if (groups != 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), Pack(bytes));
            to += 3 * groups;
            i += 4 * groups;
        }
        break;
    }
    out = to;
    return i;
}
#undef HOSTKIT_SSSE3

bool HaveBase64Vectors() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

}  // namespace

bool SetBase64Vectors(bool allowed) { return gBase64Vectors.exchange(allowed); }

// The C face of every object.  Each operation converts the StreamIo back to
// its object, refuses one without the tag, and lets no exception out.
struct StreamOps {
    static int32_t Close(StreamIo *io) {
        StreamObject *s = StreamObject::Bound(io);
        return s ? Guarded([&] { return s->doClose(); }) : kFail;
    }
    static int32_t Read(StreamIo *io, uint8_t *buffer, uint32_t size, uint32_t *count) {
        StreamObject *s = StreamObject::Bound(io);
        return s ? Guarded([&] { return s->doRead(buffer, size, count); }) : kFail;
    }
    static int32_t Write(StreamIo *io, const uint8_t *, uint32_t, uint32_t *count) {
        if (count != nullptr) *count = 0;
        StreamObject *s = StreamObject::Bound(io);
        return s ? Guarded([&] { return s->doWrite(); }) : kFail;
    }
    static int32_t Seek(StreamIo *io, int32_t mode, uint32_t position) {
        StreamObject *s = StreamObject::Bound(io);
        return s ? Guarded([&] { return s->doSeek(mode, position, false); }) : kFail;
    }
    static int32_t Seek64(StreamIo *io, int32_t mode, uint64_t position) {
        StreamObject *s = StreamObject::Bound(io);
        return s ? Guarded([&] { return s->doSeek(mode, position, true); }) : kFail;
    }
    static int32_t Tell(StreamIo *io, uint32_t *position) {
        StreamObject *s = StreamObject::Bound(io);
        if (s == nullptr) return kFail;
        return Guarded([&] {
            uint64_t p = 0;
            int32_t r = s->doTell(&p, false);
            if (r != 0) return r;
            if (position == nullptr || p >= kLimit32) return kFail;
            *position = static_cast<uint32_t>(p);
            return 0;
        });
    }
    static int32_t Tell64(StreamIo *io, uint64_t *position) {
        StreamObject *s = StreamObject::Bound(io);
        if (s == nullptr) return kFail;
        return Guarded([&] {
            uint64_t p = 0;
            int32_t r = s->doTell(&p, true);
            if (r != 0) return r;
            if (position == nullptr) return kFail;
            *position = p;
            return 0;
        });
    }
    static int32_t GetInfo(StreamIo *io, uint32_t code, void *) {
        StreamObject *s = StreamObject::Bound(io);
        return s ? Guarded([&] { return s->doGetInfo(code); }) : kFail;
    }
    // The base object is inside the parameter record; the Open is logged on
    // the base's root stream.
    static int32_t Open(StreamIo **out, uint32_t kind, void *params, uint32_t flags) {
        if (out == nullptr || params == nullptr) return kFail;
        return Guarded([&] {
            StreamIo *baseIo = nullptr;
            std::size_t paramSize = 0;
            if (kind == VCF_OPEN_RANGE) {
                VcfRangeParams p;
                std::memcpy(&p, params, sizeof p);
                baseIo = p.input;
                paramSize = sizeof p;
            } else if (kind == VCF_OPEN_BASE64) {
                VcfDecodeParams p;
                std::memcpy(&p, params, sizeof p);
                baseIo = p.range;
                paramSize = sizeof p;
            } else {
                return kFail;
            }
            StreamObject *base = StreamObject::FromIo(baseIo);
            return base != nullptr ? base->doOpen(out, kind, params, paramSize, flags, base) : kFail;
        });
    }
};

// ---------------------------------------------------------------------------
// StreamObject

StreamObject::StreamObject() {
    binding_.io = StreamIo{&StreamOps::Close,   &StreamOps::Read, &StreamOps::Write,
                           &StreamOps::Seek,    &StreamOps::Tell, &StreamOps::GetInfo,
                           &StreamOps::Open,    &StreamOps::Seek64, &StreamOps::Tell64};
    binding_.tag = kBindingTag;
    binding_.owner = this;
    std::lock_guard<std::mutex> lock(gLiveMutex);
    next_ = gLiveHead;
    if (gLiveHead != nullptr) gLiveHead->prev_ = this;
    gLiveHead = this;
}

StreamObject::~StreamObject() {
    {
        std::lock_guard<std::mutex> lock(gLiveMutex);
        if (prev_ != nullptr) prev_->next_ = next_;
        if (next_ != nullptr) next_->prev_ = prev_;
        if (gLiveHead == this) gLiveHead = next_;
    }
    binding_.tag = 0;
    binding_.owner = nullptr;
}

StreamObject *StreamObject::Bound(StreamIo *io) {
    if (io == nullptr) return nullptr;
    Binding *binding = reinterpret_cast<Binding *>(io);
    return binding->tag == kBindingTag ? binding->owner : nullptr;
}

StreamObject *StreamObject::FromIo(StreamIo *io) {
    // Records that copied our operations (the filter's embedded stream
    // copies Open) are not ours; only the list of live objects can tell.
    if (io == nullptr || io->Open != &StreamOps::Open) return nullptr;
    std::lock_guard<std::mutex> lock(gLiveMutex);
    for (StreamObject *object = gLiveHead; object != nullptr; object = object->next_) {
        if (object->io() == io) return object;
    }
    return nullptr;
}

void StreamObject::set64(bool on) {
    binding_.io.Seek64 = on ? &StreamOps::Seek64 : nullptr;
    binding_.io.Tell64 = on ? &StreamOps::Tell64 : nullptr;
}

int32_t StreamObject::doWrite() { return kFail; }

// ---------------------------------------------------------------------------
// Derived objects

// Where a derived object comes from: its root, the StreamIo it reads, the
// object Opens with it as their base go through (the root, or the
// FaultyStream it was opened through), its kind and its number.
struct DerivedOrigin {
    HostStream *root;
    StreamIo *base;
    StreamObject *opener;
    uint32_t kind;
    uint32_t serial;
};

// An object made by Open: heap-allocated, tracked by its root, released by
// its own Close.  `base_` is null once the object it read from was closed.
class DerivedStream : public StreamObject {
public:
    explicit DerivedStream(const DerivedOrigin &origin)
        : root_(origin.root), base_(origin.base), opener_(origin.opener), kind_(origin.kind), serial_(origin.serial) {
        set64(true);
    }
    uint32_t kind() const { return kind_; }
    uint32_t serial() const { return serial_; }
    StreamIo *base() const { return base_; }
    StreamObject *opener() const { return opener_; }
    void detachBase() { base_ = nullptr; }
    void detachOpener() { opener_ = nullptr; }
    void detachRoot() { root_ = nullptr; }

private:
    int32_t doClose() final {
        if (root_ != nullptr) root_->derivedClosed(this);
        delete this;
        return 0;
    }
    int32_t doGetInfo(uint32_t code) final { return code == VCF_INFO_64BIT ? 0 : kFail; }
    int32_t doOpen(StreamIo **out, uint32_t kind, const void *params, std::size_t paramSize, uint32_t flags,
                   StreamObject *base) final {
        if (root_ == nullptr || opener_ == nullptr) return kFail;
        return opener_->doOpen(out, kind, params, paramSize, flags, base);
    }

    HostStream *root_;

protected:
    StreamIo *base_;

private:
    StreamObject *opener_;
    uint32_t kind_;
    uint32_t serial_;
};

namespace {

// Kind 8: bytes [start, start + length) of the base, clipped at its end.
class RangeStream final : public DerivedStream {
public:
    RangeStream(const DerivedOrigin &origin, uint64_t start, uint64_t length)
        : DerivedStream(origin), start_(start),
          length_(std::min(length, std::numeric_limits<uint64_t>::max() - start)) {}

private:
    int32_t doRead(uint8_t *buffer, uint32_t size, uint32_t *count) override {
        if (count == nullptr) return kFail;
        *count = 0;
        if (base_ == nullptr || (buffer == nullptr && size != 0)) return kFail;
        if (position_ >= length_ || size == 0) return 0;
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, length_ - position_));
        // The filter's reader moves the same input: position it every time.
        int32_t r = SeekBase(base_, start_ + position_);
        if (r != 0) return r;
        uint32_t got = 0;
        r = base_->Read(base_, buffer, want, &got);
        if (r != 0) return r;
        got = std::min(got, want);
        position_ += got;
        *count = got;
        return 0;
    }
    int32_t doSeek(int32_t mode, uint64_t position, bool) override {
        if (mode != 0) return kFail;
        position_ = position;
        return 0;
    }
    int32_t doTell(uint64_t *position, bool) override {
        *position = position_;
        return 0;
    }

    uint64_t start_;
    uint64_t length_;
    uint64_t position_ = 0;
};

// Kind 19: the base64 data of the base, decoded.  Bytes are read from the
// base in chunks and decoded through a table, four digits to three bytes
// (sixteen to twelve with vector instructions where the processor has
// them); blanks are passed over, "=" or a foreign byte ends the data.
class DecodeStream final : public DerivedStream {
public:
    explicit DecodeStream(const DerivedOrigin &origin) : DerivedStream(origin) {
        restart();
    }

private:
    int32_t doRead(uint8_t *buffer, uint32_t size, uint32_t *count) override {
        if (count == nullptr) return kFail;
        *count = 0;
        if (base_ == nullptr || (buffer == nullptr && size != 0)) return kFail;
        if (position_ < bufferedStart()) restart();
        uint32_t done = 0;
        while (done < size) {
            const std::size_t buffered = decodedSize_ - next_;
            if (buffered != 0) {
                const uint64_t at = bufferedStart();
                if (position_ > at) {   // skipping forward after a seek
                    next_ += static_cast<std::size_t>(std::min<uint64_t>(position_ - at, buffered));
                    continue;
                }
                const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(size - done, buffered));
                std::memcpy(buffer + done, decoded_.data() + next_, n);
                next_ += n;
                done += n;
                position_ += n;
                continue;
            }
            if (ended_) break;
            const int32_t r = refill();
            if (r != 0) {
                if (done != 0) break;   // deliver what we have; the next call fails
                return r;
            }
        }
        *count = done;
        return 0;
    }
    int32_t doSeek(int32_t mode, uint64_t position, bool) override {
        if (mode != 0) return kFail;
        if (position < bufferedStart()) restart();
        position_ = position;
        return 0;
    }
    int32_t doTell(uint64_t *position, bool) override {
        *position = position_;
        return 0;
    }

    // Decoded position of decoded_[next_].
    uint64_t bufferedStart() const { return produced_ - (decodedSize_ - next_); }

    void restart() {
        rawPosition_ = 0;
        ended_ = false;
        group_ = 0;
        digits_ = 0;
        decodedSize_ = 0;
        next_ = 0;
        produced_ = 0;
    }

    // Decodes the next chunk of the base into decoded_ (which may stay empty
    // when the chunk held only blanks).  A group of four digits gives three
    // bytes; before "=" a group of two or three digits gives one or two; at
    // the end of the data a group of fewer digits is dropped.
    int32_t refill() {
        uint8_t raw[kRawChunk];
        uint32_t got = 0;
        const int32_t r = readRaw(raw, &got);
        if (r != 0) return r;
        uint8_t *out = decoded_.data();
        const uint8_t end = got == 0 ? kForeign : decode(raw, got, out);
        if (end != 0) endData(out);
        const auto length = static_cast<std::size_t>(out - decoded_.data());
        decodedSize_ = length;
        next_ = 0;
        produced_ += length;
        return 0;
    }

    // The next chunk of the base's bytes.
    int32_t readRaw(uint8_t *raw, uint32_t *got) {
        int32_t r = SeekBase(base_, rawPosition_);
        if (r != 0) return r;
        r = base_->Read(base_, raw, kRawChunk, got);
        if (r != 0) return r;
        *got = std::min(*got, kRawChunk);
        rawPosition_ += *got;
        return 0;
    }

    // Decodes `got` raw bytes to `out`, the unfinished group carried in
    // group_ and digits_; what ended the data (kPad or kForeign), or 0 when
    // it goes on.
    uint8_t decode(const uint8_t *raw, uint32_t got, uint8_t *&out) {
        uint32_t group = group_;
        unsigned digits = digits_;
        uint8_t end = 0;
#if defined(__x86_64__)
        const bool vectors = HaveBase64Vectors() && gBase64Vectors.load(std::memory_order_relaxed);
#else
        const bool vectors = false;
#endif
        for (uint32_t i = 0; i < got; ++i) {
            if (digits == 0) i = WholeGroups(raw, got, i, out, vectors);
            if (i == got) break;
            const uint8_t v = kBase64Values[raw[i]];
            if (v < 64) {
                group = (group << 6) | v;
                if (++digits == 4) {
                    out[0] = static_cast<uint8_t>(group >> 16);
                    out[1] = static_cast<uint8_t>(group >> 8);
                    out[2] = static_cast<uint8_t>(group);
                    out += 3;
                    group = 0;
                    digits = 0;
                }
                continue;
            }
            if (v == kSkipped) {
                // The rest of a line break and its folding blank, so that
                // the next try at whole groups starts at a digit.
                while (i + 1 < got && kBase64Values[raw[i + 1]] == kSkipped) ++i;
                continue;
            }
            end = v;
            break;
        }
        group_ = group;
        digits_ = digits;
        return end;
    }

    // Whole groups of four digits from raw[i] on, the most of the data:
    // sixteen digits at a time where the processor can, then four.  Where
    // the groups stop.
    static uint32_t WholeGroups(const uint8_t *raw, uint32_t got, uint32_t i, uint8_t *&out, bool vectors) {
#if defined(__x86_64__)
        if (vectors) i += DecodeWindows(raw + i, got - i, out);
#else
        (void)vectors;
#endif
        while (got - i >= 4) {
            const uint32_t v = kDigits18[raw[i]] | kDigits12[raw[i + 1]] | kDigits6[raw[i + 2]] | kDigits0[raw[i + 3]];
            if (v >= kNotDigit) break;
            if constexpr (std::endian::native == std::endian::little) {
                // One store of four bytes; the fourth is overwritten next,
                // or lies in the buffer's slack.
                const uint32_t bytes = __builtin_bswap32(v << 8);
                std::memcpy(out, &bytes, 4);
            } else {
                out[0] = static_cast<uint8_t>(v >> 16);
                out[1] = static_cast<uint8_t>(v >> 8);
                out[2] = static_cast<uint8_t>(v);
            }
            out += 3;
            i += 4;
        }
        return i;
    }

    // Where the data ends, a last group of two or three digits holds one or
    // two bytes, padded or not (a reader may accept it without its
    // padding); a single digit holds no whole byte and is dropped.
    void endData(uint8_t *&out) {
        if (digits_ == 2) {
            *out++ = static_cast<uint8_t>(group_ >> 4);
        } else if (digits_ == 3) {
            *out++ = static_cast<uint8_t>(group_ >> 10);
            *out++ = static_cast<uint8_t>(group_ >> 2);
        }
        ended_ = true;
        group_ = 0;
        digits_ = 0;
    }

    uint64_t rawPosition_ = 0;    // next byte of the base to read
    bool ended_ = false;          // the data has ended
    uint32_t group_ = 0;          // digits of an unfinished group
    unsigned digits_ = 0;
    // A chunk's bytes, and slack for the wide stores, which write past the
    // bytes they make (four-byte stores by one, 16-byte ones by up to 13).
    std::array<uint8_t, kRawChunk / 4 * 3 + 16> decoded_;
    std::size_t decodedSize_ = 0;
    std::size_t next_ = 0;        // next byte of decoded_ to deliver
    uint64_t produced_ = 0;       // decoded bytes made so far
    uint64_t position_ = 0;       // the position the caller sees
};

}  // namespace

// ---------------------------------------------------------------------------
// HostStream

HostStream::HostStream(uint64_t size, const StreamOptions &options)
    : size_(size), position_(options.startPosition), options_(options) {
    set64(options.with64);
}

HostStream::~HostStream() {
    for (DerivedStream *object : live_) {
        object->detachRoot();
        delete object;
    }
}

void HostStream::setOptions(const StreamOptions &options) {
    options_ = options;
    set64(options.with64);
}

void HostStream::resetCounters() {
    counters_ = Counters{};
    seekTargets_.clear();
    openLog_.clear();
}

int32_t HostStream::doClose() {
    ++counters_.close;
    return 0;
}

int32_t HostStream::doRead(uint8_t *buffer, uint32_t size, uint32_t *count) {
    ++counters_.read;
    if (count == nullptr) return kFail;
    *count = 0;
    if (buffer == nullptr && size != 0) return kFail;
    if (position_ >= size_ || size == 0) return 0;
    const uint64_t n = std::min<uint64_t>(size, size_ - position_);
    if (!readAt(position_, buffer, static_cast<uint32_t>(n))) return kFail;
    position_ += n;
    *count = static_cast<uint32_t>(n);
    return 0;
}

int32_t HostStream::doWrite() {
    ++counters_.write;
    return kFail;
}

void HostStream::countSeek(uint64_t position, bool wide) {
    ++(wide ? counters_.seek64 : counters_.seek);
    if (options_.keepLogs) seekTargets_.push_back(position);
}

int32_t HostStream::doSeek(int32_t mode, uint64_t position, bool wide) {
    countSeek(position, wide);
    if (mode != 0) return kFail;
    position_ = position;
    return 0;
}

void HostStream::countTell(bool wide) { ++(wide ? counters_.tell64 : counters_.tell); }

int32_t HostStream::doTell(uint64_t *position, bool wide) {
    countTell(wide);
    *position = position_;
    return 0;
}

int32_t HostStream::doGetInfo(uint32_t code) {
    ++counters_.getInfo;
    return code == VCF_INFO_64BIT ? options_.info24 : kFail;
}

OpenLogEntry HostStream::countOpen(uint32_t kind, const void *params, std::size_t paramSize, uint32_t flags) {
    ++counters_.open;
    OpenLogEntry entry;
    entry.op = OpenLogEntry::Op::Open;
    entry.kind = kind;
    entry.flags = flags;
    entry.result = kFail;
    const auto *bytes = static_cast<const uint8_t *>(params);
    entry.params.assign(bytes, bytes + paramSize);
    return entry;
}

int32_t HostStream::refuseOpen(OpenLogEntry entry) {
    if (options_.keepLogs) openLog_.push_back(std::move(entry));
    return kFail;
}

int32_t HostStream::doOpen(StreamIo **out, uint32_t kind, const void *params, std::size_t paramSize, uint32_t flags,
                           StreamObject *base) {
    return openDerived(out, countOpen(kind, params, paramSize, flags), params, base, this);
}

int32_t HostStream::openDerived(StreamIo **out, OpenLogEntry entry, const void *params, StreamObject *base,
                                StreamObject *opener) {
    const DerivedOrigin origin{this, base->io(), opener, entry.kind, nextObject_};
    std::unique_ptr<DerivedStream> made;
    if (entry.kind == VCF_OPEN_RANGE) {
        VcfRangeParams p;
        std::memcpy(&p, params, sizeof p);
        made = std::make_unique<RangeStream>(origin, p.start, p.length);
    } else {
        VcfDecodeParams p;
        std::memcpy(&p, params, sizeof p);
        if (p.form == 2) made = std::make_unique<DecodeStream>(origin);
    }
    if (made == nullptr) return refuseOpen(std::move(entry));
    entry.result = 0;
    entry.object = made->serial();
    if (options_.keepLogs) openLog_.push_back(std::move(entry));
    live_.push_back(made.get());
    ++nextObject_;
    *out = made.release()->io();
    return 0;
}

void HostStream::derivedClosed(DerivedStream *object) {
    live_.erase(std::remove(live_.begin(), live_.end(), object), live_.end());
    // Objects reading from the closed one fail from now on instead of
    // touching freed memory.
    for (DerivedStream *other : live_) {
        if (other->base() == object->io()) other->detachBase();
    }
    OpenLogEntry entry;
    entry.op = OpenLogEntry::Op::Close;
    entry.kind = object->kind();
    entry.object = object->serial();
    if (options_.keepLogs) openLog_.push_back(std::move(entry));
}

void HostStream::wrapperGone(FaultyStream *wrapper) {
    for (DerivedStream *object : live_) {
        if (object->base() == wrapper->io()) object->detachBase();
        if (object->opener() == wrapper) object->detachOpener();
    }
}

// ---------------------------------------------------------------------------
// The wrapper that injects faults

FaultyStream::FaultyStream(HostStream &real, const StreamFaults &faults) : real_(real), faults_(faults) {
    set64(real.io()->Seek64 != nullptr);
}

FaultyStream::~FaultyStream() { real_.wrapperGone(this); }

int32_t FaultyStream::doClose() { return real_.doClose(); }

int32_t FaultyStream::doRead(uint8_t *buffer, uint32_t size, uint32_t *count) {
    if (faults_.readErrors.hits(real_.counters_.read + 1)) {
        ++real_.counters_.read;
        if (count != nullptr) *count = 0;
        return kFail;
    }
    if (faults_.shortReads != 0) size = std::min(size, faults_.shortReads);
    return real_.doRead(buffer, size, count);
}

int32_t FaultyStream::doSeek(int32_t mode, uint64_t position, bool wide) {
    const Counters &c = real_.counters_;
    if (faults_.seekErrors.hits(c.seek + c.seek64 + 1)) {
        real_.countSeek(position, wide);
        return kFail;
    }
    return real_.doSeek(mode, position, wide);
}

int32_t FaultyStream::doTell(uint64_t *position, bool wide) {
    const Counters &c = real_.counters_;
    if (faults_.tellErrors.hits(c.tell + c.tell64 + 1)) {
        real_.countTell(wide);
        return kFail;
    }
    const int32_t r = real_.doTell(position, wide);
    if (r == 0 && faults_.lyingTells) *position += 1;
    return r;
}

int32_t FaultyStream::doGetInfo(uint32_t code) { return real_.doGetInfo(code); }

int32_t FaultyStream::doWrite() { return real_.doWrite(); }

int32_t FaultyStream::doOpen(StreamIo **out, uint32_t kind, const void *params, std::size_t paramSize,
                             uint32_t flags, StreamObject *base) {
    const bool fails = faults_.openErrors.hits(real_.counters_.open + 1);
    OpenLogEntry entry = real_.countOpen(kind, params, paramSize, flags);
    if (fails) return real_.refuseOpen(std::move(entry));
    return real_.openDerived(out, std::move(entry), params, base, this);
}

// ---------------------------------------------------------------------------
// Sources

MemoryStream::MemoryStream(std::string_view bytes, const StreamOptions &options)
    : HostStream(bytes.size(), options), owned_(bytes.begin(), bytes.end()), data_(owned_.data()) {}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes, const StreamOptions &options)
    : HostStream(bytes.size(), options), owned_(std::move(bytes)), data_(owned_.data()) {}

MemoryStream::MemoryStream(View view, const StreamOptions &options)
    : HostStream(view.data != nullptr ? view.size : 0, options), data_(static_cast<const uint8_t *>(view.data)) {}

bool MemoryStream::readAt(uint64_t offset, uint8_t *out, uint32_t n) {
    if (n != 0) std::memcpy(out, data_ + offset, n);
    return true;
}

std::unique_ptr<FileStream> FileStream::Open(const std::string &path, const StreamOptions &options,
                                             std::string *error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error != nullptr) *error = path + ": not a regular file";
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileStream>(new FileStream(fd, static_cast<uint64_t>(st.st_size), options));
}

FileStream::FileStream(int fd, uint64_t size, const StreamOptions &options) : HostStream(size, options), fd_(fd) {}

FileStream::~FileStream() { ::close(fd_); }

bool FileStream::readAt(uint64_t offset, uint8_t *out, uint32_t n) {
    while (n != 0) {
        const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;   // an error, or the file shrank
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<uint32_t>(got);
    }
    return true;
}

VirtualStream::VirtualStream(uint64_t size, Generator generator, const StreamOptions &options)
    : HostStream(size, options), generator_(std::move(generator)) {}

bool VirtualStream::readAt(uint64_t offset, uint8_t *out, uint32_t n) {
    if (generator_) {
        generator_(offset, out, n);
    } else {
        std::memset(out, 0, n);
    }
    return true;
}

// ---------------------------------------------------------------------------

std::vector<uint8_t> ReadAll(StreamIo *stream, int32_t *result, uint32_t chunk, std::size_t limit) {
    std::vector<uint8_t> bytes;
    int32_t status = stream != nullptr && stream->Read != nullptr ? 0 : kFail;
    if (chunk == 0) chunk = 4096;
    std::vector<uint8_t> buffer(chunk);
    while (status == 0 && bytes.size() < limit) {
        uint32_t count = 0;
        const uint32_t want = static_cast<uint32_t>(std::min<std::size_t>(chunk, limit - bytes.size()));
        status = stream->Read(stream, buffer.data(), want, &count);
        if (status != 0 || count == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + std::min(count, want));
    }
    if (result != nullptr) *result = status;
    return bytes;
}

}  // namespace hostkit
