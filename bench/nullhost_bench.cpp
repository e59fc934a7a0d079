// vcf_nullhost: the filter under a host that does nothing.  Loads
// libvcfilter.so through its public C interface, registers every output
// routine as an empty function (PutBreak answers 0 and only notes the break
// kind), and drives the host sequence over one file: VwAllocProc, VwLocalUp
// over a file-backed (or, with --memory, an in-memory) StreamIo, VwSetSoRtn,
// VwSetUser, VwStreamOpen, then per section VwStreamSection, VwStreamTell and
// VwStreamRead until PutBreak 3 or 2; VwLocalDown, VwFreeProc.  Prints the
// bytes of the file, the sections seen and the throughput of the filter
// calls (loading excluded).
//
//   vcf_nullhost [--module PATH] [--buffer-kib N] [--file-id 1141|1196]
//                [--memory] [--repeat N] FILE
//
// --buffer-kib sets host option 112 (the filter's input buffer, KiB) through
// UTSetGlobalOption of libkelut.so; without it the option stays unset.  The
// module is $VCFILTER_MODULE, else ../lib/libvcfilter.so beside this program.
#include "vcfilter.h"
#include "null_routines.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Input streams.
// ---------------------------------------------------------------------------
struct FileStream {
    StreamIo io;  // first: the filter sees a StreamIo *
    int fd;
};

int fdOf(StreamIo *self) { return reinterpret_cast<FileStream *>(self)->fd; }

int32_t fileClose(StreamIo *) { return 0; }
int32_t fileRead(StreamIo *self, uint8_t *buffer, uint32_t size, uint32_t *count) {
    for (;;) {
        const ssize_t n = ::read(fdOf(self), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *count = 0;
            return -1;
        }
        *count = static_cast<uint32_t>(n);
        return 0;
    }
}
int32_t noWrite(StreamIo *, const uint8_t *, uint32_t, uint32_t *count) {
    *count = 0;
    return -1;
}
int whence(int32_t mode) { return mode == 1 ? SEEK_CUR : mode == 2 ? SEEK_END : SEEK_SET; }
int32_t fileSeek64(StreamIo *self, int32_t mode, uint64_t position) {
    return ::lseek(fdOf(self), static_cast<off_t>(position), whence(mode)) < 0 ? -1 : 0;
}
int32_t fileSeek(StreamIo *self, int32_t mode, uint32_t position) { return fileSeek64(self, mode, position); }
int32_t fileTell64(StreamIo *self, uint64_t *position) {
    const off_t at = ::lseek(fdOf(self), 0, SEEK_CUR);
    if (at < 0) return -1;
    *position = static_cast<uint64_t>(at);
    return 0;
}
int32_t fileTell(StreamIo *self, uint32_t *position) {
    uint64_t at = 0;
    if (fileTell64(self, &at) != 0 || at > UINT32_MAX) return -1;
    *position = static_cast<uint32_t>(at);
    return 0;
}
// ---------------------------------------------------------------------------
// The module.
// ---------------------------------------------------------------------------
struct Module {
    void *handle = nullptr;
    decltype(&::VwStreamOpen) streamOpen = nullptr;
    decltype(&::VwStreamSection) streamSection = nullptr;
    decltype(&::VwStreamRead) streamRead = nullptr;
    decltype(&::VwStreamTell) streamTell = nullptr;
    decltype(&::VwLocalUp) localUp = nullptr;
    decltype(&::VwLocalDown) localDown = nullptr;
    decltype(&::VwAllocProc) allocProc = nullptr;
    decltype(&::VwFreeProc) freeProc = nullptr;
    decltype(&::VwSetUser) setUser = nullptr;
    decltype(&::VwSetSoRtn) setSoRtn = nullptr;
    decltype(&::UTSetGlobalOption) setOption = nullptr;
};

template <typename Fn>
void slot(Fn *out, void *const *table, int index) {
    *out = reinterpret_cast<Fn>(table[index]);
}

std::string defaultModulePath() {
    if (const char *env = std::getenv("VCFILTER_MODULE"); env && *env) return env;
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string dir(exe);
        dir.erase(dir.rfind('/'));
        return dir + "/../lib/libvcfilter.so";
    }
    return "libvcfilter.so";
}

bool loadModule(const std::string &path, Module *m) {
    m->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->handle) {
        std::fprintf(stderr, "vcf_nullhost: %s\n", ::dlerror());
        return false;
    }
    auto getRtns = reinterpret_cast<decltype(&::VwGetRtns)>(::dlsym(m->handle, "VwGetRtns"));
    if (!getRtns) {
        std::fprintf(stderr, "vcf_nullhost: %s has no VwGetRtns\n", path.c_str());
        return false;
    }
    void *table[VCF_RTN_TABLE_SLOTS] = {};
    getRtns(table, 30);
    slot(&m->streamOpen, table, 0);
    slot(&m->streamSection, table, 1);
    slot(&m->streamRead, table, 2);
    slot(&m->streamTell, table, 3);
    slot(&m->localUp, table, 8);
    slot(&m->localDown, table, 9);
    slot(&m->allocProc, table, 10);
    slot(&m->freeProc, table, 11);
    slot(&m->setUser, table, 12);
    slot(&m->setSoRtn, table, 13);
    // The option store is the module's own dependency, found in its scope.
    m->setOption = reinterpret_cast<decltype(&::UTSetGlobalOption)>(::dlsym(m->handle, "UTSetGlobalOption"));
    if (!m->streamOpen || !m->streamSection || !m->streamRead || !m->streamTell || !m->localUp || !m->localDown ||
        !m->allocProc || !m->freeProc || !m->setUser || !m->setSoRtn) {
        std::fprintf(stderr, "vcf_nullhost: the routine table of %s is incomplete\n", path.c_str());
        return false;
    }
    return true;
}

// One pass of the host over `stream`; returns the sections seen, or -1.
long long drive(const Module &m, StreamIo *stream, uint16_t fileId) {
    FilterInstance *inst = m.allocProc();
    if (!inst) {
        std::fprintf(stderr, "vcf_nullhost: VwAllocProc failed\n");
        return -1;
    }
    ByteReader *reader = nullptr;
    m.localUp(stream, &reader, inst);
    if (!reader) {
        std::fprintf(stderr, "vcf_nullhost: VwLocalUp gave no reader\n");
        m.freeProc(inst);
        return -1;
    }
    nullhost::State state;
    nullhost::Register(m.setSoRtn, m.setUser, &state, inst);
    alignas(8) unsigned char info[256] = {};
    long long sections = 0;
    const int32_t opened = m.streamOpen(reader, fileId, nullptr, info, inst);
    if (opened != 0) {
        std::fprintf(stderr, "vcf_nullhost: VwStreamOpen answered %d\n", opened);
        sections = -1;
    } else {
        for (;;) {
            m.streamSection(reader, inst);
            m.streamTell(reader, inst);
            state.lastBreak = 0;
            // The null host never asks for a stop, so one read should end
            // the section; a few more calls are allowed before giving up.
            int calls = 0;
            while (state.lastBreak != VCF_BREAK_SECTION && state.lastBreak != VCF_BREAK_END_INPUT && calls < 4) {
                m.streamRead(reader, inst);
                ++calls;
            }
            if (state.lastBreak != VCF_BREAK_SECTION && state.lastBreak != VCF_BREAK_END_INPUT) {
                std::fprintf(stderr, "vcf_nullhost: section %lld did not end\n", sections + 1);
                sections = -1;
                break;
            }
            ++sections;
            if (state.lastBreak == VCF_BREAK_END_INPUT) break;
        }
    }
    StreamIo *back = nullptr;
    m.localDown(reader, &back);
    m.freeProc(inst);
    if (back != stream) {
        std::fprintf(stderr, "vcf_nullhost: VwLocalDown handed back another stream\n");
        return -1;
    }
    return sections;
}

void usage() {
    std::fprintf(stderr,
                 "usage: vcf_nullhost [--module PATH] [--buffer-kib N] [--file-id 1141|1196] [--memory] [--repeat N] FILE\n");
}

}  // namespace

int main(int argc, char **argv) {
    std::string modulePath = defaultModulePath();
    long bufferKib = -1;
    long fileIdArg = 0;
    long repeat = 1;
    bool inMemory = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--module") {
            const char *v = value();
            if (!v) return usage(), 2;
            modulePath = v;
        } else if (arg == "--buffer-kib") {
            const char *v = value();
            if (!v) return usage(), 2;
            bufferKib = std::strtol(v, nullptr, 10);
        } else if (arg == "--file-id") {
            const char *v = value();
            if (!v) return usage(), 2;
            fileIdArg = std::strtol(v, nullptr, 10);
        } else if (arg == "--repeat") {
            const char *v = value();
            if (!v) return usage(), 2;
            repeat = std::strtol(v, nullptr, 10);
        } else if (arg == "--memory") {
            inMemory = true;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!path && arg[0] != '-') {
            path = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (!path || repeat < 1 || bufferKib == 0 || bufferKib > 65536) {
        usage();
        return 2;
    }

    Module m;
    if (!loadModule(modulePath, &m)) return 1;
    if (bufferKib > 0) {
        if (!m.setOption) {
            std::fprintf(stderr, "vcf_nullhost: UTSetGlobalOption not found beside %s\n", modulePath.c_str());
            return 1;
        }
        const uint32_t kib = static_cast<uint32_t>(bufferKib);
        if (m.setOption(VCF_OPTION_BUFFER_KIB, &kib, sizeof kib) != 0) {
            std::fprintf(stderr, "vcf_nullhost: UTSetGlobalOption(112) failed\n");
            return 1;
        }
    }

    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "vcf_nullhost: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 1;
    const uint64_t bytes = static_cast<uint64_t>(st.st_size);

    // File ID from the first line unless given: BEGIN:VCALENDAR is 1196.
    uint16_t fileId = static_cast<uint16_t>(fileIdArg);
    if (!fileId) {
        char head[16] = {};
        const ssize_t n = ::pread(fd, head, 15, 0);
        fileId = n == 15 && ::strncasecmp(head, "BEGIN:VCALENDAR", 15) == 0 ? VCF_FILE_ID_VCALENDAR : VCF_FILE_ID_VCARD;
    }

    std::vector<uint8_t> contents;
    if (inMemory) {
        contents.resize(bytes);
        uint64_t got = 0;
        while (got < bytes) {
            const ssize_t n = ::pread(fd, contents.data() + got, bytes - got, static_cast<off_t>(got));
            if (n <= 0) return 1;
            got += static_cast<uint64_t>(n);
        }
    }

    long long sections = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < repeat; ++r) {
        FileStream file{{fileClose, fileRead, noWrite, fileSeek, fileTell, nullhost::GetInfo, nullhost::NoOpen,
                         fileSeek64, fileTell64},
                        fd};
        nullhost::MemoryStream memory(std::string_view(reinterpret_cast<const char *>(contents.data()), bytes));
        StreamIo *stream = inMemory ? &memory.io : &file.io;
        if (!inMemory && ::lseek(fd, 0, SEEK_SET) != 0) return 1;
        sections = drive(m, stream, fileId);
        if (sections < 0) return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    const double mib = static_cast<double>(bytes) * static_cast<double>(repeat) / 1048576.0;
    std::printf("bytes %llu sections %lld seconds %.6f MiB/s %.1f\n", static_cast<unsigned long long>(bytes), sections,
                seconds, seconds > 0 ? mib / seconds : 0.0);
    // The module is left loaded: nothing of it runs after this point.
    return 0;
}
