// The checking host driven over whole documents, for the fuzz targets and
// the reliability tests.
//
// RunDocument drives sections until PutBreak 2, with hooks between reads and
// for announced objects, under a bound on VwStreamRead calls; RunPlain is the
// whole sequence over bytes in memory with every event kept.
#pragma once

#include "hostkit/checking_host.h"
#include "hostkit/loader.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit {

struct RunHooks {
    // After a VwStreamRead that did not end its section.
    std::function<void(Session &)> betweenReads;
    // After each VwStreamRead, for each object it announced.
    std::function<void(Session &, const ObjectAnnouncement &)> onObject;
    // After the VwStreamRead that ended a section (2 or 3).
    std::function<void(Session &, uint32_t)> afterSection;
    uint64_t maxReadCalls = 1u << 22;
    bool checkStops = true;
    // Go on from where the host stands (after a restore into a new
    // instance): no VwStreamSection first while its section is open.
    bool resume = false;
};

// Sections until PutBreak 2 (or a bound: reported to the host).  True when
// the document reached its end.  The session's host must be a CheckingHost.
bool RunDocument(Session &session, const RunHooks &hooks = {});

// The whole sequence over `bytes` in memory, all events kept.
struct PlainRun {
    int32_t openResult = -1;
    bool reachedEnd = false;
    uint64_t sections = 0;
    uint64_t readCalls = 0;
    uint64_t documentHash = 0;
    std::string violation;
    std::vector<Event> events;
};
PlainRun RunPlain(const EntryPoints &entry, std::string_view bytes, uint16_t fileId,
                  const StreamOptions &stream = {}, std::optional<uint32_t> bufferKib = std::nullopt,
                  const RunHooks &hooks = {}, CheckingHost::BreakPolicy policy = {});
// The same with the filter's core linked into the program.
inline PlainRun RunPlain(std::string_view bytes, uint16_t fileId, const StreamOptions &stream = {},
                         std::optional<uint32_t> bufferKib = std::nullopt, const RunHooks &hooks = {},
                         CheckingHost::BreakPolicy policy = {}) {
    return RunPlain(LinkedEntryPoints(), bytes, fileId, stream, bufferKib, hooks, std::move(policy));
}

// 1196 when the first BEGIN line names VCALENDAR or a calendar entry, else 1141.
uint16_t FileIdOf(std::string_view bytes);

}  // namespace hostkit
