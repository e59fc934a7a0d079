// Test harness: the module core linked in, driven through the host kit.
#pragma once

#include "hostkit/loader.h"
#include "hostkit/recorder.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

#include <string>
#include <string_view>
#include <vector>

namespace vcftest {

// The shared corpus of real files and the source tree.
std::string CorpusDir();
std::string SourceDir();
// Every file of the corpus (full paths, sorted).
std::vector<std::string> CorpusFiles();
// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const std::string &path);
// The file ID of `bytes` (hostkit::FileIdOf): 1196 for input whose first
// BEGIN line names VCALENDAR or a calendar entry (VEVENT, VTODO, VJOURNAL,
// VFREEBUSY, VTIMEZONE), else 1141.
uint16_t FileIdFor(std::string_view bytes);
// True for a vCard whose first VERSION line says 4.0 (blanks around it passed over).
bool IsCard40(std::string_view bytes);

// The whole host sequence over `text` with the linked core, the input a
// memory stream behind a FaultyStream with `faults`.
hostkit::SessionResult Run(std::string_view text, uint16_t fileId = VCF_FILE_ID_VCARD,
                           hostkit::SessionOptions options = {}, const hostkit::StreamFaults &faults = {});
// The events of a run as lines (hostkit::EventLines).
std::vector<std::string> Lines(const hostkit::SessionResult &result);
std::vector<std::string> Lines(const std::vector<hostkit::Event> &events);

// One instance over a memory stream behind a FaultyStream, brought up as a
// host does (alloc, local up, all routines registered, user words), for
// driving internal routines directly.  open() runs VwStreamOpen.
class Harness {
public:
    explicit Harness(std::string_view text, const hostkit::StreamFaults &faults = {});
    ~Harness();
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    int32_t open(uint16_t fileId = VCF_FILE_ID_VCARD);
    FilterInstance *inst() const { return inst_; }
    ByteReader *handle() const { return handle_; }
    hostkit::MemoryStream &stream() { return stream_; }
    hostkit::FaultyStream &faulty() { return faulty_; }
    hostkit::Recorder &recorder() { return recorder_; }
    const hostkit::EntryPoints &entry() const { return entry_; }
    std::vector<std::string> lines() const { return hostkit::EventLines(recorder_.events()); }

private:
    hostkit::EntryPoints entry_;
    hostkit::MemoryStream stream_;
    hostkit::FaultyStream faulty_;
    hostkit::Recorder recorder_;
    FilterInstance *inst_ = nullptr;
    ByteReader *handle_ = nullptr;
};

}  // namespace vcftest
