// Host stream objects: the StreamIo records the filter reads its input from.
//
// Every object here is a C++ object that carries a StreamIo binding; io()
// gives the StreamIo* to hand to the filter, and StreamObject::FromIo() turns
// such a pointer back into the object (null for anything hostkit did not
// make).  Positions are 64-bit inside; the 32-bit Seek/Tell fail for
// positions at or above 4 GiB.
//
//   HostStream            a readable source with options, counters, logs
//     MemoryStream        over bytes (owned copy or a view of caller memory)
//     FileStream          over a file, pread-style
//     VirtualStream       generated content of any 64-bit size
//   FaultyStream          wrapped around a HostStream, injecting faults
//   (derived objects)     made by Open: kind 8 range, kind 19 base64 view;
//                         heap objects released by their own Close
//
// Open (reachable through any object: io->Open(&out, kind, params, flags))
// finds its base object inside the parameter record:
//   kind 8   VcfRangeParams {input, start, length}: reads bytes
//            [start, start+length) of `input`, clipped at its end.  Every
//            Read seeks the input first (Seek64 when the input has it, else
//            Seek), because the filter's reader shares the input.
//   kind 19  VcfDecodeParams {range, 0, 2}: base64 view over `range`.
//            CR, LF, space and tab are skipped; "=", any other byte outside
//            the base64 alphabet, or the end of the range ends the data.  A
//            last group of two or three characters decodes to one or two
//            bytes, with or without its padding; a last single character is
//            dropped.  Read/Seek/Tell work on decoded positions; a seek
//            backwards decodes again from the start.
// The base must be a hostkit object; any other kind, a null `out`, a null or
// foreign base, or a form other than 2 gives -1 and stores nothing.
//
// Calls that derived objects make on their base go through the base's
// StreamIo, so they show in the root's counters and meet the faults of a
// FaultyStream they were opened through.  Opens and Closes of derived
// objects are logged on the root stream (the HostStream at the bottom of
// the chain), in call order.  A derived object whose base was closed (or
// whose FaultyStream went) fails its reads; derived objects still open when
// their root is destroyed are released with it.
//
// An operation must be called on the object its pointer came from (as the
// filter does); only Open's base objects are checked against the live
// hostkit objects, so a foreign or stale base is refused safely.
//
// One object is used by one thread at a time; different objects may be used
// on different threads.
#pragma once

#include "vcfilter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit {

// What a HostStream is.
struct StreamOptions {
    bool with64 = false;           // provide Seek64/Tell64 (null when false)
    int32_t info24 = 0;            // result of GetInfo(24): 0 or -1
    uint64_t startPosition = 0;    // position before the first call
    bool keepLogs = true;          // keep seekTargets() and openLog(); a host that
                                   // reads whole files turns this off (they grow)
};

// Which calls of one operation fail, counted from 1: the `from`-th and
// the `count` - 1 after it (every one from `from` on when `count` is 0);
// none when `from` is 0.
struct FailingCalls {
    uint64_t from = 0;
    uint64_t count = 0;
    bool hits(uint64_t call) const { return from != 0 && call >= from && (count == 0 || call - from < count); }
};

// How a FaultyStream misbehaves: one record per kind of fault.  The calls
// are those the real stream counts (see Counters): Seek and Seek64 count
// together, as do Tell and Tell64; Open counts the Opens whose base is the
// wrapper or an object opened through it.  A failed call returns non-zero,
// delivers nothing, moves nothing and (Open) stores and creates nothing.
struct StreamFaults {
    uint32_t shortReads = 0;     // most bytes one Read delivers; 0: as many as asked
    FailingCalls readErrors;
    FailingCalls seekErrors;
    FailingCalls tellErrors;
    FailingCalls openErrors;
    bool lyingTells = false;     // Tell and Tell64 report the position plus 1
};

// Calls made on a HostStream's own StreamIo or passed on to it by a
// FaultyStream, failed calls included (those a fault failed too).  `open`
// counts the Opens whose base is this stream or one of its derived objects;
// `close` counts Close on the stream itself (the filter must never close
// its input).
struct Counters {
    uint64_t read = 0;
    uint64_t write = 0;
    uint64_t seek = 0;
    uint64_t tell = 0;
    uint64_t getInfo = 0;
    uint64_t open = 0;
    uint64_t close = 0;
    uint64_t seek64 = 0;
    uint64_t tell64 = 0;
};

// One Open or Close of a derived object, as logged on the root stream.
// `object` numbers the derived objects of a root 1, 2, 3 ... in creation
// order (0 for an Open that failed).  `params` holds the bytes of the
// parameter record (24 for kind 8, 40 for kind 19) for Open entries.
struct OpenLogEntry {
    enum class Op : uint8_t { Open, Close };
    Op op = Op::Open;
    uint32_t kind = 0;      // 8 or 19 (for a Close, the kind of the object)
    uint32_t flags = 0;     // fourth argument of Open; 0 for Close
    int32_t result = 0;     // what Open returned; 0 for Close
    uint32_t object = 0;
    std::vector<uint8_t> params;
};

class HostStream;
class DerivedStream;
class FaultyStream;

// Common base of every hostkit stream object.  Not copyable or movable:
// the filter keeps the StreamIo's address.
class StreamObject {
public:
    StreamObject(const StreamObject &) = delete;
    StreamObject &operator=(const StreamObject &) = delete;
    virtual ~StreamObject();

    StreamIo *io() { return &binding_.io; }
    // The object behind a StreamIo made by hostkit; null for null or any
    // other StreamIo.  Looks the pointer up among the live objects, so any
    // pointer is safe to ask about (Open checks its base object this way).
    static StreamObject *FromIo(StreamIo *io);

protected:
    StreamObject();
    // Sets Seek64/Tell64 present or null.
    void set64(bool on);

private:
    friend struct StreamOps;
    friend class DerivedStream;
    // Operations; the C trampolines count nothing and call these.
    virtual int32_t doClose() = 0;
    virtual int32_t doRead(uint8_t *buffer, uint32_t size, uint32_t *count) = 0;
    virtual int32_t doSeek(int32_t mode, uint64_t position, bool wide) = 0;
    virtual int32_t doTell(uint64_t *position, bool wide) = 0;
    virtual int32_t doGetInfo(uint32_t code) = 0;
    virtual int32_t doWrite();
    // An Open whose base is `base` (this object, or one opened through it).
    virtual int32_t doOpen(StreamIo **out, uint32_t kind, const void *params, std::size_t paramSize, uint32_t flags,
                           StreamObject *base) = 0;

    // The owner of a StreamIo whose operations are being called: trusts the
    // caller to pass an object the pointers came from, checks only the tag.
    static StreamObject *Bound(StreamIo *io);

    // Standard-layout record whose first member is what the filter sees.
    struct Binding {
        StreamIo io;
        uint64_t tag;
        StreamObject *owner;
    };
    Binding binding_;
    // Links of the process-wide list of live objects (under a mutex).
    StreamObject *prev_ = nullptr;
    StreamObject *next_ = nullptr;
};

// A readable source with options, counters and logs.  Subclasses supply the
// size and the bytes at an offset.  Derived objects still open when the
// HostStream is destroyed are released with it.
class HostStream : public StreamObject {
public:
    ~HostStream() override;

    uint64_t size() const { return size_; }
    uint64_t position() const { return position_; }

    const StreamOptions &options() const { return options_; }
    // Replaces the options (with64 takes effect at once); the position and
    // the counters are kept.
    void setOptions(const StreamOptions &options);

    const Counters &counters() const { return counters_; }
    // Every Seek/Seek64 target in call order, failed calls included.
    const std::vector<uint64_t> &seekTargets() const { return seekTargets_; }
    const std::vector<OpenLogEntry> &openLog() const { return openLog_; }
    // Derived objects made through this stream and not yet closed.
    std::size_t liveDerived() const { return live_.size(); }
    // Clears counters, seek targets and the open log; the position is kept.
    void resetCounters();

protected:
    HostStream(uint64_t size, const StreamOptions &options);
    // Copies `n` bytes at `offset` (offset + n <= size) into `out`; false on
    // an I/O error.
    virtual bool readAt(uint64_t offset, uint8_t *out, uint32_t n) = 0;

private:
    friend struct StreamOps;
    friend class DerivedStream;
    friend class FaultyStream;
    int32_t doClose() override;
    int32_t doRead(uint8_t *buffer, uint32_t size, uint32_t *count) override;
    int32_t doSeek(int32_t mode, uint64_t position, bool wide) override;
    int32_t doTell(uint64_t *position, bool wide) override;
    int32_t doGetInfo(uint32_t code) override;
    int32_t doWrite() override;
    int32_t doOpen(StreamIo **out, uint32_t kind, const void *params, std::size_t paramSize, uint32_t flags,
                   StreamObject *base) override;
    // The counting and logging of each operation, also for the calls a
    // FaultyStream fails before they reach the stream.
    void countSeek(uint64_t position, bool wide);
    void countTell(bool wide);
    OpenLogEntry countOpen(uint32_t kind, const void *params, std::size_t paramSize, uint32_t flags);
    int32_t refuseOpen(OpenLogEntry entry);
    // Makes the derived object of an Open counted in `entry`; `opener` is
    // the object further Opens with it as their base go through.
    int32_t openDerived(StreamIo **out, OpenLogEntry entry, const void *params, StreamObject *base,
                        StreamObject *opener);
    void derivedClosed(DerivedStream *object);
    // A FaultyStream going: the objects opened through it stop using it.
    void wrapperGone(FaultyStream *wrapper);

    uint64_t size_;
    uint64_t position_;
    StreamOptions options_;
    Counters counters_;
    uint32_t nextObject_ = 1;
    std::vector<uint64_t> seekTargets_;
    std::vector<OpenLogEntry> openLog_;
    std::vector<DerivedStream *> live_;
};

// Bytes in memory.  The string_view / vector constructors copy; View looks
// at caller memory, which must outlive the stream.
class MemoryStream final : public HostStream {
public:
    struct View {
        const void *data;
        std::size_t size;
    };
    explicit MemoryStream(std::string_view bytes, const StreamOptions &options = {});
    explicit MemoryStream(std::vector<uint8_t> bytes, const StreamOptions &options = {});
    MemoryStream(View view, const StreamOptions &options = {});

private:
    bool readAt(uint64_t offset, uint8_t *out, uint32_t n) override;
    std::vector<uint8_t> owned_;
    const uint8_t *data_;
};

// A file opened read-only; its size is taken at open.
class FileStream final : public HostStream {
public:
    // Null (and a message in *error when given) when the file cannot be
    // opened or is not a regular file.
    static std::unique_ptr<FileStream> Open(const std::string &path, const StreamOptions &options = {},
                                            std::string *error = nullptr);
    ~FileStream() override;

private:
    FileStream(int fd, uint64_t size, const StreamOptions &options);
    bool readAt(uint64_t offset, uint8_t *out, uint32_t n) override;
    int fd_;
};

// A stream wrapped around a real one, misbehaving as its faults say, in the
// manner of a test file system: the filter is handed the wrapper's
// StreamIo, and each call goes on to the real stream unless a fault takes
// it.  The real stream keeps the position, the counters and the logs (a
// call a fault failed counts there as a failed call), and derived objects
// opened through the wrapper read through it, so that the faults reach
// them too.  Seek64/Tell64 are there when the real stream has them at the
// time of wrapping.  The real stream must outlive the wrapper; objects
// opened through the wrapper fail their reads and Opens once it is gone.
class FaultyStream final : public StreamObject {
public:
    explicit FaultyStream(HostStream &real, const StreamFaults &faults = {});
    ~FaultyStream() override;

    HostStream &real() const { return real_; }
    const StreamFaults &faults() const { return faults_; }
    // Replaces the faults; the calls go on counting (on the real stream).
    void setFaults(const StreamFaults &faults) { faults_ = faults; }

private:
    int32_t doClose() override;
    int32_t doRead(uint8_t *buffer, uint32_t size, uint32_t *count) override;
    int32_t doSeek(int32_t mode, uint64_t position, bool wide) override;
    int32_t doTell(uint64_t *position, bool wide) override;
    int32_t doGetInfo(uint32_t code) override;
    int32_t doWrite() override;
    int32_t doOpen(StreamIo **out, uint32_t kind, const void *params, std::size_t paramSize, uint32_t flags,
                   StreamObject *base) override;

    HostStream &real_;
    StreamFaults faults_;
};

// Read-only content of any 64-bit size, produced on demand: the generator
// fills `n` bytes of the content at `offset`.  Used for inputs over 4 GiB
// without disk.  Seek64/Tell64 are on unless the options say otherwise.
class VirtualStream final : public HostStream {
public:
    using Generator = std::function<void(uint64_t offset, uint8_t *out, uint32_t n)>;
    VirtualStream(uint64_t size, Generator generator, const StreamOptions &options = DefaultOptions());
    static StreamOptions DefaultOptions() {
        StreamOptions options;
        options.with64 = true;
        return options;
    }

private:
    bool readAt(uint64_t offset, uint8_t *out, uint32_t n) override;
    Generator generator_;
};

// For tests: whether base64 views may decode runs of digits with the
// processor's vector instructions, where it has them (the default), or only
// through the byte-by-byte table path.  Returns the previous setting.
bool SetBase64Vectors(bool allowed);

// Reads `stream` from its current position to the end through its StreamIo
// (at most `limit` bytes); *result (when given) receives the first non-zero
// Read result, or 0.
std::vector<uint8_t> ReadAll(StreamIo *stream, int32_t *result = nullptr, uint32_t chunk = 4096,
                             std::size_t limit = std::size_t{1} << 30);

}  // namespace hostkit
