// vcftrace: writes what the module does with one input, for comparing two
// builds call for call.
//
//   vcftrace [--module PATH] [--buffer-kib N] [--stop-every-paragraph]
//            [--file-id N] [--no-objects] [--hash] [-o OUT]
//            (FILE | --generated FORMAT:MIB[:SEED])
//
// --generated traces the text of bench/'s generator (FORMAT v21, v30 or
// vcal; MIB as vcf_gen_corpus --size-mib; SEED 20240601 unless given, as
// bench/compare makes its inputs) without writing it to a file.
//
// --hash keeps nothing: every routine call, object read back and stream
// call goes into a hash as it comes (the host kit's session driver with a
// host whose routines hash their calls, answering as the recording host
// does), and the trace holds the counts and hashes of the three parts
// instead of their lines.  For inputs whose trace would not fit in memory;
// a hashed trace is compared only with hashed traces.
//
// The input runs through the whole host sequence of the host kit (its
// recording host and session driver).  The output has three parts:
//   == events    every output routine call, one line each (hostkit::EventLines)
//   == objects   every announced object as the host kit reads it back:
//                fact, start, length, form, result, decoded size and hash
//   == stream    every call the module makes on its input stream (Read,
//                Seek, Tell, GetInfo, Open and the 64-bit forms), in order
// Pointers never appear, so two runs over the same input compare byte for
// byte.  Exit status: 0 written, 2 usage or input error.
#include "../bench/corpus.h"
#include "hostkit/file_id.h"
#include "hostkit/loader.h"
#include "hostkit/objects.h"
#include "hostkit/recorder.h"
#include "hostkit/routines.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

#include "vcfilter.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    std::string module;
    std::string input;
    std::string output;
    uint32_t bufferKib = 0;      // 0: option 112 left unset
    bool stopEveryParagraph = false;
    bool readObjects = true;
    bool hash = false;
    int fileId = 0;              // 0: by the first BEGIN line
    std::string generated;       // FORMAT:MIB[:SEED], instead of a file
};

std::string Format(const char *fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// A StreamIo in front of the host kit's stream that logs every call the
// module makes on it.  Open finds no object argument (its base is in the
// parameter record), so the one live log is reached through `current`.
struct LoggingStream {
    StreamIo io;                 // first member: what the module sees
    StreamIo *inner;
    std::vector<std::string> log;

    static inline LoggingStream *current = nullptr;

    static LoggingStream *Self(StreamIo *io) { return reinterpret_cast<LoggingStream *>(io); }

    static int32_t Close(StreamIo *io) {
        Self(io)->log.push_back("Close (the input itself)");
        return 0;
    }
    static int32_t Read(StreamIo *io, uint8_t *buffer, uint32_t size, uint32_t *count) {
        LoggingStream *s = Self(io);
        const int32_t r = s->inner->Read(s->inner, buffer, size, count);
        s->log.push_back(Format("Read %" PRIu32 " -> %" PRId32 " %" PRIu32, size, r, count != nullptr ? *count : 0));
        return r;
    }
    static int32_t Write(StreamIo *io, const uint8_t *buffer, uint32_t size, uint32_t *count) {
        LoggingStream *s = Self(io);
        const int32_t r = s->inner->Write(s->inner, buffer, size, count);
        s->log.push_back(Format("Write %" PRIu32 " -> %" PRId32, size, r));
        return r;
    }
    static int32_t Seek(StreamIo *io, int32_t mode, uint32_t position) {
        LoggingStream *s = Self(io);
        const int32_t r = s->inner->Seek(s->inner, mode, position);
        s->log.push_back(Format("Seek %" PRId32 " %" PRIu32 " -> %" PRId32, mode, position, r));
        return r;
    }
    static int32_t Tell(StreamIo *io, uint32_t *position) {
        LoggingStream *s = Self(io);
        const int32_t r = s->inner->Tell(s->inner, position);
        s->log.push_back(Format("Tell -> %" PRId32 " %" PRIu32, r, position != nullptr ? *position : 0));
        return r;
    }
    static int32_t GetInfo(StreamIo *io, uint32_t code, void *info) {
        LoggingStream *s = Self(io);
        const int32_t r = s->inner->GetInfo(s->inner, code, info);
        s->log.push_back(Format("GetInfo %" PRIu32 " -> %" PRId32, code, r));
        return r;
    }
    static int32_t Seek64(StreamIo *io, int32_t mode, uint64_t position) {
        LoggingStream *s = Self(io);
        const int32_t r = s->inner->Seek64(s->inner, mode, position);
        s->log.push_back(Format("Seek64 %" PRId32 " %" PRIu64 " -> %" PRId32, mode, position, r));
        return r;
    }
    static int32_t Tell64(StreamIo *io, uint64_t *position) {
        LoggingStream *s = Self(io);
        const int32_t r = s->inner->Tell64(s->inner, position);
        s->log.push_back(Format("Tell64 -> %" PRId32 " %" PRIu64, r, position != nullptr ? *position : 0));
        return r;
    }
    // Kind 8 names the input: the host kit is given its own stream in its
    // place.  Kind 19 names a host kit object already.
    static int32_t Open(StreamIo **out, uint32_t kind, void *params, uint32_t flags) {
        LoggingStream *s = current;
        if (s == nullptr) return -1;
        int32_t r;
        std::string what;
        if (kind == VCF_OPEN_RANGE && params != nullptr) {
            VcfRangeParams range;
            std::memcpy(&range, params, sizeof range);
            what = Format("Open 8 input=%s start=%" PRIu64 " length=%" PRIu64, range.input == &s->io ? "yes" : "no",
                          range.start, range.length);
            if (range.input == &s->io) range.input = s->inner;
            r = s->inner->Open(out, kind, &range, flags);
        } else if (kind == VCF_OPEN_BASE64 && params != nullptr) {
            VcfDecodeParams decode;
            std::memcpy(&decode, params, sizeof decode);
            what = Format("Open 19 zero=%" PRIu32 " form=%" PRIu32, decode.zero, decode.form);
            r = s->inner->Open(out, kind, params, flags);
        } else {
            what = Format("Open %" PRIu32 " params=%s", kind, params != nullptr ? "set" : "null");
            r = s->inner->Open(out, kind, params, flags);
        }
        s->log.push_back(Format("%s flags=%" PRIu32 " -> %" PRId32, what.c_str(), flags, r));
        return r;
    }

    explicit LoggingStream(StreamIo *wrapped) : inner(wrapped) {
        io = StreamIo{Close, Read, Write, Seek, Tell, GetInfo, Open, wrapped->Seek64 ? Seek64 : nullptr,
                      wrapped->Tell64 ? Tell64 : nullptr};
        current = this;
    }
    ~LoggingStream() { current = nullptr; }
};

uint64_t Fnv1a(const std::vector<uint8_t> &bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

int Usage(const char *message) {
    std::fprintf(stderr, "vcftrace: %s\n", message);
    std::fprintf(stderr,
                 "usage: vcftrace [--module PATH] [--buffer-kib N] [--stop-every-paragraph] [--file-id N]\n"
                 "                [--no-objects] [--hash] [-o OUT] (FILE | --generated FORMAT:MIB[:SEED])\n");
    return 2;
}

// The text of --generated FORMAT:MIB[:SEED]; false when the argument is not
// of that form.
bool Generate(const std::string &spec, std::string *out) {
    const std::size_t a = spec.find(':');
    if (a == std::string::npos) return false;
    const std::size_t b = spec.find(':', a + 1);
    vcfcorpus::Format format;
    if (!vcfcorpus::parseFormat(spec.substr(0, a).c_str(), &format)) return false;
    const std::string mib = spec.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    char *end = nullptr;
    const double size = std::strtod(mib.c_str(), &end);
    if (mib.empty() || *end != '\0' || !(size > 0) || size > 4096) return false;
    uint64_t seed = 20240601;
    if (b != std::string::npos) {
        const std::string text = spec.substr(b + 1);
        const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0') return false;
        seed = v;
    }
    *out = vcfcorpus::generate(format, static_cast<uint64_t>(size * 1048576.0), seed);
    return true;
}

// A 64-bit hash fed whole values: a multiply-xorshift step per value, and
// an avalanche at the end.
class Hash64 {
public:
    void add(uint64_t v) {
        h_ = (h_ ^ v) * 0x9E3779B97F4A7C15ull;
        h_ ^= h_ >> 29;
    }
    void addBytes(const void *data, std::size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        add(size);
        for (; size >= 8; size -= 8, p += 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            add(v);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, p, size);
        add(tail);
    }
    uint64_t value() const {
        uint64_t x = h_;
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        x ^= x >> 33;
        return x;
    }

private:
    uint64_t h_ = 0x6A09E667F3BCC908ull;
};

// The host of --hash: each routine call goes into the hash with its
// routine ID, its arguments and the records its pointers name (the sizes
// the recording host keeps); PutBreak answers 1 to every paragraph break
// with --stop-every-paragraph, NewObjectId gives 1, 2, 3 ..., as the
// recording host does.  Objects are collected as they are announced.
class HashingHost : public hostkit::Host {
public:
    explicit HashingHost(bool stopAll) : stopAll_(stopAll) {}

    uint64_t calls() const { return calls_; }
    uint64_t hash() const { return hash_.value(); }
    std::vector<hostkit::ObjectAnnouncement> takeAnnouncements() { return std::move(found_); }

    // Every call: its routine ID, its words and its record.
    template <typename R, typename... A>
    void onCall(R, A... args) {
        add(R::Data(args...));
    }
    int32_t putBreak(uint32_t kind, uint32_t zero) {
        add(hostkit::routine::PutBreak::Data(kind, zero));
        return stopAll_ && kind == VCF_BREAK_PARAGRAPH ? 1 : 0;
    }
    void newObjectId(uint32_t *id) {
        if (id != nullptr) *id = nextObjectId_++;
        add(hostkit::routine::NewObjectId::Data(id));
    }
    void setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
        add(hostkit::routine::SetObjectInfo::Data(item, kind, a, b));
        if (announcements_.add(item, kind, a, b)) found_.push_back(announcements_.completed());
    }

private:
    void add(const hostkit::CallData &call) {
        ++calls_;
        hash_.add(call.routine);
        for (uint64_t word : call.args()) hash_.add(word);
        if (call.record != nullptr) hash_.addBytes(call.record, call.recordSize);
    }

    bool stopAll_;
    uint64_t calls_ = 0;
    Hash64 hash_;
    uint32_t nextObjectId_ = 1;
    hostkit::AnnouncementReader announcements_;
    std::vector<hostkit::ObjectAnnouncement> found_;
};

// One announced object into the hash of the objects: its section and
// facts, and when `handle` is given a graphic's result and decoded bytes.
void HashObject(Hash64 &objects, const hostkit::ObjectAnnouncement &a, std::size_t section, ByteReader *handle,
                const hostkit::EntryPoints &entry) {
    objects.add(section);
    objects.add(a.fact);
    objects.add(a.start);
    objects.add(a.length);
    objects.add(a.end);
    objects.add(a.form);
    if (handle == nullptr || a.fact != VCF_OBJINFO_RANGE) return;
    int32_t result = 0;
    const std::vector<uint8_t> data = hostkit::ReadObject(entry, handle, a.start, a.length, &result);
    objects.add(static_cast<uint32_t>(result));
    objects.addBytes(data.data(), data.size());
}

// The whole host sequence with the hashing host, as RecordSession drives
// the recording host: the session run, the objects announced by each
// VwStreamRead read back right after it.  Writes the trace of --hash.
std::string HashTrace(const hostkit::EntryPoints &entry, LoggingStream &logging, const Options &o, uint16_t fileId,
                      std::size_t inputBytes) {
    HashingHost host(o.stopEveryParagraph);
    Hash64 objects;
    std::size_t objectCount = 0;
    hostkit::RunOutcome run;
    std::size_t readCalls = 0;
    StreamIo *returned = nullptr;
    int32_t openResult = -1;
    {
        hostkit::SessionSetup setup;
        setup.open = false;
        hostkit::Session session(entry, &logging.io, host, setup);
        std::array<uint8_t, 64> info{};
        if (session.allocated()) openResult = session.open(fileId, info.data());
        hostkit::RunHooks hooks;
        hooks.maxReadCalls = 0;
        hooks.maxReadCallsPerSection = std::size_t{1} << 20;
        hooks.maxSections = std::size_t{1} << 24;
        hooks.checkStops = false;
        hooks.onObject = [&](hostkit::Session &s, const hostkit::ObjectAnnouncement &a) {
            ++objectCount;
            HashObject(objects, a, s.sectionsStarted() - 1, o.readObjects ? s.handle() : nullptr, entry);
        };
        if (openResult == 0) run = hostkit::RunSession(session, hooks);
        readCalls = static_cast<std::size_t>(session.readCalls());
        returned = session.close();
    }
    Hash64 stream;
    for (const std::string &line : logging.log) stream.addBytes(line.data(), line.size());
    std::string out;
    out += "# vcftrace 1 hashed\n";
    out += Format("input bytes=%zu file-id=%u buffer-kib=%" PRIu32 " stop-every-paragraph=%d\n", inputBytes, fileId,
                  o.bufferKib, o.stopEveryParagraph ? 1 : 0);
    out += Format("open=%" PRId32 " sections=%zu reached-end=%d hit-limit=%d read-calls=%zu returned-stream=%s\n",
                  openResult, static_cast<std::size_t>(run.sections), run.reachedEnd() ? 1 : 0,
                  run.end == hostkit::RunEnd::Limit ? 1 : 0, readCalls,
                  returned == &logging.io ? "input" : returned == nullptr ? "null" : "other");
    out += Format("events %" PRIu64 " %016" PRIx64 "\n", host.calls(), host.hash());
    out += Format("objects %zu %016" PRIx64 "\n", objectCount, objects.value());
    out += Format("stream %zu %016" PRIx64 "\n", logging.log.size(), stream.value());
    return out;
}

// The whole host sequence with the recording host (RecordSession), every
// announced object read back after the VwStreamRead that announced it.
// Writes the trace.
std::string RecordTrace(const hostkit::EntryPoints &entry, LoggingStream &logging, const Options &o, uint16_t fileId,
                        std::size_t inputBytes) {
    struct ObjectLine {
        hostkit::ObjectAnnouncement a;
        int32_t result = 0;
        std::vector<uint8_t> data;
    };
    std::vector<ObjectLine> objects;

    hostkit::SessionOptions session;
    session.fileId = fileId;
    session.stopAtEveryParagraph = o.stopEveryParagraph;
    if (o.readObjects) {
        session.onObject = [&](hostkit::SessionContext &ctx, const hostkit::ObjectAnnouncement &a) {
            ObjectLine line{a, 0, {}};
            line.data = hostkit::ReadObject(ctx.entry, ctx.handle, a.start, a.length, &line.result);
            objects.push_back(std::move(line));
        };
    } else {
        session.onObject = [&](hostkit::SessionContext &, const hostkit::ObjectAnnouncement &a) {
            objects.push_back(ObjectLine{a, 0, {}});
        };
    }

    hostkit::Recorder recorder;
    const hostkit::SessionResult result = hostkit::RecordSession(entry, &logging.io, recorder, session);

    std::string out;
    out += "# vcftrace 1\n";
    out += Format("input bytes=%zu file-id=%u buffer-kib=%" PRIu32 " stop-every-paragraph=%d\n", inputBytes,
                  session.fileId, o.bufferKib, o.stopEveryParagraph ? 1 : 0);
    out += Format("open=%" PRId32 " sections=%zu reached-end=%d hit-limit=%d read-calls=%zu returned-stream=%s\n",
                  result.openResult, result.sections, result.reachedEnd ? 1 : 0, result.hitLimit ? 1 : 0,
                  result.readCalls,
                  result.returnedStream == &logging.io ? "input"
                  : result.returnedStream == nullptr   ? "null"
                                                       : "other");
    out += "== events\n";
    out += hostkit::FormatEvents(result.events);
    out += "== objects\n";
    for (const ObjectLine &line : objects) {
        out += Format("section=%zu fact=%" PRIu32 " start=%" PRIu32 " length=%" PRIu32 " end=%" PRIu32
                      " form=%" PRIu32,
                      line.a.section, line.a.fact, line.a.start, line.a.length, line.a.end, line.a.form);
        if (o.readObjects)
            out += Format(" result=%" PRId32 " bytes=%zu fnv=%016" PRIx64, line.result, line.data.size(),
                          Fnv1a(line.data));
        out += '\n';
    }
    out += "== stream\n";
    for (const std::string &line : logging.log) {
        out += line;
        out += '\n';
    }

    return out;
}

// The trace to `path`, or to the standard output when it is empty: 0, or
// 2 when it could not be written.
int Write(const std::string &path, const std::string &out) {
    if (path.empty()) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    std::ofstream file(path, std::ios::binary);
    file << out;
    return file.good() ? 0 : 2;
}

bool ParseNumber(const char *text, uint32_t *out) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}


// The command line into `o`: 0, or the status of a usage error (reported).
int ParseArgs(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--module") {
            const char *v = next();
            if (v == nullptr) return Usage("--module needs a path");
            o.module = v;
        } else if (a == "--buffer-kib") {
            const char *v = next();
            if (v == nullptr || !ParseNumber(v, &o.bufferKib)) return Usage("--buffer-kib needs a number");
        } else if (a == "--file-id") {
            const char *v = next();
            uint32_t id = 0;
            if (v == nullptr || !ParseNumber(v, &id)) return Usage("--file-id needs a number");
            o.fileId = static_cast<int>(id);
        } else if (a == "--stop-every-paragraph") {
            o.stopEveryParagraph = true;
        } else if (a == "--no-objects") {
            o.readObjects = false;
        } else if (a == "--hash") {
            o.hash = true;
        } else if (a == "--generated") {
            const char *v = next();
            if (v == nullptr) return Usage("--generated needs FORMAT:MIB[:SEED]");
            o.generated = v;
        } else if (a == "-o") {
            const char *v = next();
            if (v == nullptr) return Usage("-o needs a path");
            o.output = v;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option");
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            return Usage("one input file only");
        }
    }
    if (o.input.empty() == o.generated.empty()) return Usage("one input: a file or --generated");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (const int status = ParseArgs(argc, argv, o); status != 0) return status;

    std::string bytes;
    if (!o.generated.empty()) {
        if (!Generate(o.generated, &bytes)) return Usage("--generated needs FORMAT:MIB[:SEED]");
    } else {
        std::ifstream in(o.input, std::ios::binary);
        if (!in) return Usage(("cannot read " + o.input).c_str());
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string error;
    auto module = hostkit::ModuleLoader::Open(o.module.empty() ? hostkit::DefaultModulePath() : o.module, &error);
    if (!module) return Usage(error.c_str());
    const hostkit::EntryPoints &entry = module->entryPoints();

    if (o.bufferKib != 0) UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &o.bufferKib, sizeof o.bufferKib);

    hostkit::StreamOptions streamOptions;
    streamOptions.keepLogs = false;
    hostkit::MemoryStream stream(std::string_view(bytes), streamOptions);
    LoggingStream logging(stream.io());

    if (o.hash) {
        const uint16_t fileId = o.fileId != 0 ? static_cast<uint16_t>(o.fileId) : hostkit::FileIdOf(bytes);
        return Write(o.output, HashTrace(entry, logging, o, fileId, bytes.size()));
    }
    const uint16_t fileId = o.fileId != 0 ? static_cast<uint16_t>(o.fileId) : hostkit::FileIdOf(bytes);
    return Write(o.output, RecordTrace(entry, logging, o, fileId, bytes.size()));
}
