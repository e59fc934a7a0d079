// Writes the starting inputs of the fuzz targets.
//
//   fuzz_seeds OUT FILE|FOLDER ...
//
// OUT/session and OUT/objects get every file with a control block appended
// (all defaults, and one that stops at most paragraphs and saves and
// restores), and the hostile inputs at a small scale; OUT/setdata gets, per
// file, save areas the filter itself wrote at two stops, each followed by
// the file, so that fuzzing starts from states near real ones.
#include "hostkit/checking_run.h"
#include "fuzz_common.h"
#include "hostkit/hostile_inputs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace hostkit;

namespace {

void Write(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Trailer(bool busy) {
    std::string t(vcffuzz::Controls::kSize, '\0');
    if (busy) {
        // Read backwards: c3 c4 read cap 7, c5 64-bit, c6/c7 densities,
        // c8.. seed, c12 restores.
        auto at = [&t](std::size_t i) -> char & { return t[t.size() - 1 - i]; };
        at(1) = 1;            // 1 KiB buffer
        at(3) = 7;
        at(5) = 1;
        at(6) = static_cast<char>(200);
        at(7) = static_cast<char>(96);
        at(8) = 0x2A;
        at(12) = 3;
    }
    return t;
}

// Save areas at the `which`-th stops of a run that stops at every paragraph.
std::vector<std::string> AreasAtStops(const std::string &doc, std::vector<uint64_t> which) {
    std::vector<std::string> areas;
    hostkit::MemoryStream input(doc);
    CheckingHost host;
    host.setBreakPolicy([](uint32_t kind, uint64_t) { return kind == VCF_BREAK_PARAGRAPH ? 1 : 0; });
    const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    Session session(entry, input.io(), host, FileIdOf(doc));
    uint64_t stop = 0;
    RunHooks hooks;
    hooks.betweenReads = [&](Session &s) {
        for (uint64_t w : which)
            if (w == stop) {
                const Session::Point p = s.save();
                areas.emplace_back(reinterpret_cast<const char *>(p.area.data()), p.area.size());
            }
        ++stop;
    };
    RunSession(session, hooks);
    return areas;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT FILE|FOLDER ...\n");
        return 2;
    }
    const fs::path out(argv[1]);
    for (const char *target : {"session", "objects", "setdata"}) fs::create_directories(out / target);
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto &entry : fs::directory_iterator(argv[i], ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (fs::is_regular_file(argv[i], ec)) {
            files.emplace_back(argv[i]);
        }
    }
    std::size_t written = 0;
    for (const fs::path &path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = path.filename().string();
        for (const char *target : {"session", "objects"}) {
            Write(out / target / (name + ".plain"), doc + Trailer(false));
            Write(out / target / (name + ".busy"), doc + Trailer(true));
            written += 2;
        }
        std::size_t k = 0;
        for (const std::string &area : AreasAtStops(doc, {1, 7})) {
            Write(out / "setdata" / (name + ".stop" + std::to_string(k++)), area + doc + Trailer(false));
            ++written;
        }
    }
    for (const HostileInput &h : HostileInputs(256)) {
        for (const char *target : {"session", "objects"}) {
            Write(out / target / ("hostile-" + h.name), h.bytes + Trailer(false));
            ++written;
        }
    }
    std::printf("%zu seeds in %s\n", written, out.string().c_str());
    return 0;
}
