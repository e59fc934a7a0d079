/*
 * Gives the suites the corpus, the file helpers and two ways to drive the linked core. Run plays a
 * whole host session and returns its result, while Harness keeps one instance open so that a test
 * can call single steps itself. Both put a FaultyStream over a MemoryStream, so a test can inject
 * read faults, and both hand events to a Recorder that Lines turns into text.
 */
#include "support/support.h"

#include "hostkit/file_id.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vcftest {

std::string CorpusDir() { return std::string(VCF_CORPUS_DIR) + "/files"; }
std::string SourceDir() { return VCF_SOURCE_DIR; }

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    // With the error code, a directory that cannot be opened is an empty range, so the list comes
    // back empty instead of an exception being thrown.
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(CorpusDir(), ec))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // Directory iteration has no defined order.
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

uint16_t FileIdFor(std::string_view bytes) { return hostkit::FileIdOf(bytes); }

bool IsCard40(std::string_view bytes) {
    if (FileIdFor(bytes) != VCF_FILE_ID_VCARD) return false;
    // The first line that begins with VERSION (any case), up to its line end.
    for (std::size_t at = 0; at < bytes.size();) {
        // At CR LF the line ends at the CR, and the next pass sees an empty line before the LF,
        // which matches nothing.
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string line(bytes.substr(at, end - at));
        for (char &c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (line.rfind("version:", 0) == 0) {
            std::string value = line.substr(8);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
            return value == "4.0";
        }
        at = end + 1;
    }
    return false;
}

hostkit::SessionResult Run(std::string_view text, uint16_t fileId, hostkit::SessionOptions options,
                           const hostkit::StreamFaults &faults) {
    hostkit::MemoryStream real(text);
    hostkit::FaultyStream input(real, faults);
    hostkit::Recorder recorder;
    // The parameter wins over any fileId already set in options.
    options.fileId = fileId;
    return hostkit::RecordSession(hostkit::LinkedEntryPoints(), input.io(), recorder, options);
}

std::vector<std::string> Lines(const hostkit::SessionResult &result) { return hostkit::EventLines(result.events); }
std::vector<std::string> Lines(const std::vector<hostkit::Event> &events) { return hostkit::EventLines(events); }

// The handle from VwLocalUp is what open() needs later, and the user words come from the recorder
// once its routines are registered.
Harness::Harness(std::string_view text, const hostkit::StreamFaults &faults)
    : entry_(hostkit::LinkedEntryPoints()), stream_(text), faulty_(stream_, faults) {
    inst_ = entry_.VwAllocProc();
    entry_.VwLocalUp(faulty_.io(), &handle_, inst_);
    recorder_.registerRoutines(entry_.VwSetSoRtn, inst_);
    const auto words = recorder_.userWords();
    entry_.VwSetUser(words.first, words.second, inst_);
}

// Takes the handle down before freeing the instance it was brought up with.
Harness::~Harness() {
    StreamIo *back = nullptr;
    entry_.VwLocalDown(handle_, &back);
    entry_.VwFreeProc(inst_);
}

int32_t Harness::open(uint16_t fileId) { return entry_.VwStreamOpen(handle_, fileId, nullptr, nullptr, inst_); }

}  // namespace vcftest
