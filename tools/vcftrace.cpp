// vcftrace: writes what the module does with one input, for comparing two
// builds call for call.
//
//   vcftrace [--module PATH] [--buffer-kib N] [--stop-every-paragraph]
//            [--file-id N] [--no-objects] [-o OUT] FILE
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
#include "hostkit/loader.h"
#include "hostkit/recorder.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

#include "vcfilter.h"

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
    int fileId = 0;              // 0: by the first BEGIN line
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

// As a host identifies the input: the first BEGIN line decides.
uint16_t FileIdOf(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line;
        for (char c : text.substr(pos, end - pos))
            if (c != ' ' && c != '\t') line += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        pos = end + 1;
        if (line.rfind("begin:", 0) != 0) continue;
        // A calendar, or one of its entries without a VCALENDAR around it.
        for (const char *kind : {"vcalendar", "vevent", "vtodo", "vjournal", "vfreebusy", "vtimezone"})
            if (line == std::string("begin:") + kind) return VCF_FILE_ID_VCALENDAR;
        return VCF_FILE_ID_VCARD;
    }
    return VCF_FILE_ID_VCARD;
}

int Usage(const char *message) {
    std::fprintf(stderr, "vcftrace: %s\n", message);
    std::fprintf(stderr,
                 "usage: vcftrace [--module PATH] [--buffer-kib N] [--stop-every-paragraph] [--file-id N]\n"
                 "                [--no-objects] [-o OUT] FILE\n");
    return 2;
}

bool ParseNumber(const char *text, uint32_t *out) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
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
    if (o.input.empty()) return Usage("no input file");

    std::ifstream in(o.input, std::ios::binary);
    if (!in) return Usage(("cannot read " + o.input).c_str());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string error;
    auto module = hostkit::ModuleLoader::Open(o.module.empty() ? hostkit::DefaultModulePath() : o.module, &error);
    if (!module) return Usage(error.c_str());
    const hostkit::EntryPoints &entry = module->entryPoints();

    if (o.bufferKib != 0) UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &o.bufferKib, sizeof o.bufferKib);

    hostkit::StreamOptions streamOptions;
    streamOptions.keepLogs = false;
    hostkit::MemoryStream stream(std::string_view(bytes), streamOptions);
    LoggingStream logging(stream.io());

    struct ObjectLine {
        hostkit::ObjectAnnouncement a;
        int32_t result = 0;
        std::vector<uint8_t> data;
    };
    std::vector<ObjectLine> objects;

    hostkit::SessionOptions session;
    session.fileId = o.fileId != 0 ? static_cast<uint16_t>(o.fileId) : FileIdOf(bytes);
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
    const hostkit::SessionResult result = hostkit::RunSession(entry, &logging.io, recorder, session);

    std::string out;
    out += "# vcftrace 1\n";
    out += Format("input bytes=%zu file-id=%u buffer-kib=%" PRIu32 " stop-every-paragraph=%d\n", bytes.size(),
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

    if (o.output.empty()) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    std::ofstream file(o.output, std::ios::binary);
    file << out;
    return file.good() ? 0 : 2;
}
