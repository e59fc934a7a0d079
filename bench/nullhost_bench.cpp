// vcf_nullhost: the filter under a host that does nothing.  Loads
// libvcfilter.so through its public C interface and drives the host sequence
// over one file with the host kit's session driver and its null host (every
// routine empty, PutBreak answering 0): VwAllocProc, VwLocalUp over a
// file-backed (or, with --memory, an in-memory) stream, VwSetSoRtn,
// VwSetUser, VwStreamOpen, then per section VwStreamSection, VwStreamTell
// and VwStreamRead until PutBreak 3 or 2; VwLocalDown, VwFreeProc.  Prints
// the bytes of the file, the sections seen and the throughput of the filter
// calls (loading excluded).  With --count the host counts its calls instead
// and the calls per input byte are printed, in all and per routine.
//
//   vcf_nullhost [--module PATH] [--buffer-kib N] [--file-id 1141|1196]
//                [--memory] [--repeat N] [--count] FILE
//
// --buffer-kib sets host option 112 (the filter's input buffer, KiB) while
// the reader is made; without it the option stays unset.  The module is
// $VCFILTER_MODULE, else ../lib/libvcfilter.so beside this program.
#include "hostkit/loader.h"
#include "hostkit/null_host.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <strings.h>

namespace {

void Usage() {
    std::fprintf(stderr, "usage: vcf_nullhost [--module PATH] [--buffer-kib N] [--file-id 1141|1196] [--memory] "
                         "[--repeat N] [--count] FILE\n");
}

// One pass of the host over `stream`: the sections seen, or -1.
template <typename H>
long long Drive(const hostkit::EntryPoints &entry, StreamIo *stream, H &host, const hostkit::SessionSetup &setup) {
    hostkit::Session session(entry, stream, host, setup);
    if (!session.opened()) {
        std::fprintf(stderr, "vcf_nullhost: the filter did not open the input (result %d)\n", session.openResult());
        return -1;
    }
    const long long sections = hostkit::ReadToEnd(session);
    if (sections < 0) std::fprintf(stderr, "vcf_nullhost: section %llu did not end\n",
                                   static_cast<unsigned long long>(session.sectionsStarted()));
    if (session.close() != stream) {
        std::fprintf(stderr, "vcf_nullhost: VwLocalDown handed back another stream\n");
        return -1;
    }
    return sections;
}

}  // namespace

int main(int argc, char **argv) {
    std::string modulePath = hostkit::DefaultModulePath();
    long bufferKib = -1;
    long fileIdArg = 0;
    long repeat = 1;
    bool inMemory = false;
    bool count = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--module") {
            const char *v = value();
            if (!v) return Usage(), 2;
            modulePath = v;
        } else if (arg == "--buffer-kib") {
            const char *v = value();
            if (!v) return Usage(), 2;
            bufferKib = std::strtol(v, nullptr, 10);
        } else if (arg == "--file-id") {
            const char *v = value();
            if (!v) return Usage(), 2;
            fileIdArg = std::strtol(v, nullptr, 10);
        } else if (arg == "--repeat") {
            const char *v = value();
            if (!v) return Usage(), 2;
            repeat = std::strtol(v, nullptr, 10);
        } else if (arg == "--memory") {
            inMemory = true;
        } else if (arg == "--count") {
            count = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (!path && arg[0] != '-') {
            path = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    if (!path || repeat < 1 || bufferKib == 0 || bufferKib > 65536) {
        Usage();
        return 2;
    }

    std::string error;
    const std::unique_ptr<hostkit::ModuleLoader> module = hostkit::ModuleLoader::Open(modulePath, &error);
    if (module == nullptr) {
        std::fprintf(stderr, "vcf_nullhost: %s\n", error.c_str());
        return 1;
    }
    hostkit::StreamOptions options;
    options.with64 = true;
    options.info24 = 0;
    options.keepLogs = false;
    const std::unique_ptr<hostkit::FileStream> file = hostkit::FileStream::Open(path, options, &error);
    if (file == nullptr) {
        std::fprintf(stderr, "vcf_nullhost: %s\n", error.c_str());
        return 1;
    }
    const uint64_t bytes = file->size();

    // File ID from the first line unless given: BEGIN:VCALENDAR is 1196.
    uint16_t fileId = static_cast<uint16_t>(fileIdArg);
    if (!fileId) {
        uint8_t head[16] = {};
        uint32_t got = 0;
        file->io()->Read(file->io(), head, 15, &got);
        fileId = got == 15 && ::strncasecmp(reinterpret_cast<const char *>(head), "BEGIN:VCALENDAR", 15) == 0
                     ? VCF_FILE_ID_VCALENDAR
                     : VCF_FILE_ID_VCARD;
    }
    std::vector<uint8_t> contents;
    if (inMemory) {
        file->io()->Seek64(file->io(), 0, 0);
        contents = hostkit::ReadAll(file->io(), nullptr, 1u << 20, bytes);
        if (contents.size() != bytes) return 1;
    }

    hostkit::SessionSetup setup;
    setup.fileId = fileId;
    if (bufferKib > 0) setup.bufferKib = static_cast<uint32_t>(bufferKib);
    hostkit::CountingHost counter;
    long long sections = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < repeat; ++r) {
        hostkit::MemoryStream memory(hostkit::MemoryStream::View{contents.data(), contents.size()}, options);
        StreamIo *stream = inMemory ? memory.io() : file->io();
        if (!inMemory && stream->Seek64(stream, 0, 0) != 0) return 1;
        if (count) {
            sections = Drive(module->entryPoints(), stream, counter, setup);
        } else {
            hostkit::NullHost host;
            sections = Drive(module->entryPoints(), stream, host, setup);
        }
        if (sections < 0) return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mib = static_cast<double>(bytes) * static_cast<double>(repeat) / 1048576.0;
    std::printf("bytes %llu sections %lld seconds %.6f MiB/s %.1f\n", static_cast<unsigned long long>(bytes), sections,
                seconds, seconds > 0 ? mib / seconds : 0.0);
    if (count) {
        const double input = static_cast<double>(bytes) * static_cast<double>(repeat);
        std::printf("calls %llu per byte %.3f\n", static_cast<unsigned long long>(counter.total()),
                    input > 0 ? static_cast<double>(counter.total()) / input : 0.0);
        for (const hostkit::RoutineSlot &slot : hostkit::RoutineTable<hostkit::Host>()) {
            const uint64_t n = counter.count(slot.id);
            if (n != 0) std::printf("  %-18s %12llu  %.4f per byte\n", slot.name, static_cast<unsigned long long>(n),
                                    static_cast<double>(n) / input);
        }
    }
    // The module is unloaded when `module` goes; nothing of it runs after this.
    return 0;
}
