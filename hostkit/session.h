// The session driver: the whole host sequence over one input.
//
//   VwAllocProc, VwLocalUp(stream), register the Recorder's routines,
//   VwSetUser, VwStreamOpen(fileId)
//   then, while the open result is 0, per section:
//     VwStreamSection, VwStreamTell, VwStreamRead ... until the section's
//     PutBreak 3 (another section follows) or 2 (end of input) is recorded;
//     between two VwStreamRead calls of a section the betweenReads hook runs;
//     after each VwStreamRead the objects announced by it are handed to the
//     object hook (and read, when readObjects is set)
//   VwLocalDown, VwFreeProc.
// Bounds on read calls per section and on sections keep a faulty module
// from hanging a test; reaching one sets SessionResult::hitLimit.
#pragma once

#include "hostkit/loader.h"
#include "hostkit/recorder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace hostkit {

// An object announced by the filter: SetObjectInfo 193 facts closed by 194.
// fact 8 (a graphic): start and length as announced, form from fact 8192
// (0 when absent).  fact 256 (an attachment): start and end as announced,
// length = end - start, the bytes from start up to end (0 when end < start),
// form 0.  A graphic that came as a data: URI may also name its media type
// (fact 16384).
struct ObjectAnnouncement {
    uint32_t fact = 0;         // 8 or 256
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t end = 0;          // fact 256 only
    uint32_t form = 0;
    uint32_t mediaStart = 0;   // fact 16384: the media type's input bytes;
    uint32_t mediaLength = 0;  // length 0 when not announced
    std::size_t section = 0;   // 0-based
    std::size_t eventIndex = 0;  // index of the closing 194 event
};

// An object read by the driver (readObjects): its announcement, the result
// of ReadObject and the decoded bytes.
struct ObjectData {
    ObjectAnnouncement announcement;
    int32_t result = 0;
    std::vector<uint8_t> bytes;
};

// The 7200-byte save area of a recorded point.
struct SavedPoint {
    std::vector<uint8_t> area;
};

// What a hook can reach while the session runs.
class SessionContext {
public:
    const EntryPoints &entry;
    ByteReader *handle;
    FilterInstance *instance;
    Recorder &recorder;
    std::size_t section = 0;     // 0-based index of the current section
    std::size_t readCalls = 0;   // VwStreamRead calls in this section so far

    // Records the current point: VwStreamTell, then VwGetData.  The live
    // instance is left as it was (its save area is put back), so saving
    // never changes what the session goes on to produce.
    SavedPoint save() const;
    // Returns to a point: VwSetData, then VwStreamSeek; the seek's result.
    int32_t restore(const SavedPoint &point) const;
    // One VwStreamRead call.
    int32_t read() const;
};

struct SessionOptions {
    uint16_t fileId = VCF_FILE_ID_VCARD;
    // Installed on the Recorder for the session when set (the Recorder's
    // own policy is put back at the end); otherwise its own policy answers.
    Recorder::BreakPolicy breakPolicy;
    // Answer 1 (stop) to every PutBreak 1; the driver then calls
    // VwStreamRead again.  Other kinds go to breakPolicy (or 0).
    bool stopAtEveryParagraph = false;
    // Register only these routine IDs (all 17 when not set).
    std::optional<std::vector<uint16_t>> onlyRoutines;
    std::size_t maxReadCallsPerSection = 1u << 20;
    std::size_t maxSections = 1u << 20;
    // Called after a VwStreamRead that did not end its section, before the
    // next one.  It may read on (ctx.read()), restore a point and truncate
    // the Recorder; the driver looks for the section's end in the events
    // recorded after the hook.
    std::function<void(SessionContext &)> betweenReads;
    // Called once per announced object, after the VwStreamRead that
    // announced it.
    std::function<void(SessionContext &, const ObjectAnnouncement &)> onObject;
    // Read every announced graphic (fact 8) with ReadObject into
    // SessionResult::objects.
    bool readObjects = false;
};

struct SectionRange {
    std::size_t begin = 0;   // index of the section's first event
    std::size_t end = 0;     // one past its last
};

struct SessionResult {
    bool allocated = false;       // VwAllocProc gave an instance
    bool readerCreated = false;   // VwLocalUp gave a handle
    int32_t openResult = -1;
    std::array<uint8_t, 64> streamInfo{};   // as VwStreamOpen filled it
    std::size_t sections = 0;     // sections read (begun with VwStreamSection)
    bool reachedEnd = false;      // PutBreak 2 was seen
    bool hitLimit = false;        // a bound stopped the session
    std::size_t readCalls = 0;    // VwStreamRead calls by the driver
    StreamIo *returnedStream = nullptr;   // what VwLocalDown handed back
    std::vector<Event> events;    // the Recorder's events at the end
    std::vector<SectionRange> sectionRanges;
    std::vector<ObjectAnnouncement> announcements;
    std::vector<ObjectData> objects;
};

// Runs the sequence above over `stream`.  The Recorder keeps its events too.
SessionResult RunSession(const EntryPoints &entry, StreamIo *stream, Recorder &recorder,
                         const SessionOptions &options = {});

// Reads an announced object to its end: VwDoSpecial(handle, start, &object,
// length, nullptr, 2), Read in 4096-byte steps until a Read delivers 0 bytes,
// Close.  *result (when given): VwDoSpecial's result when it failed, else the
// first non-zero Read result, else -2 when the object delivered more than
// `length` bytes or more than asked in one Read, else 0.
std::vector<uint8_t> ReadObject(const EntryPoints &entry, ByteReader *handle, uint32_t start, uint32_t length,
                                int32_t *result = nullptr);

}  // namespace hostkit
