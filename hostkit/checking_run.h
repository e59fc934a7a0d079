// The checking host driven over whole documents, for the fuzz targets and
// the reliability tests: the session run (hostkit/session.h) with a
// CheckingHost, whose rules the run's checks report to (a VwStreamRead
// without cause, the bound on VwStreamRead calls).  RunPlain is the whole
// sequence over bytes in memory with every event kept.
#pragma once

#include "hostkit/checking_host.h"
#include "hostkit/file_id.h"
#include "hostkit/loader.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit {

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

}  // namespace hostkit
