/*
 * Runs one in-memory document through a filter session against a recording CheckingHost and
 * gathers the outcome in a PlainRun.
 */
#include "hostkit/checking_run.h"

namespace hostkit {

PlainRun RunPlain(const EntryPoints &entry, std::string_view bytes, uint16_t fileId, const StreamOptions &stream,
                  std::optional<uint32_t> bufferKib, const RunHooks &hooks, CheckingHost::BreakPolicy policy) {
    PlainRun run;
    MemoryStream input(bytes, stream);
    CheckingHost host;
    host.setBreakPolicy(std::move(policy));
    {
        // The inner block destroys the session before the host's results are copied, so anything
        // reported during its teardown is included; input and host, declared earlier, outlive it.
        Session session(entry, input.io(), host, fileId, bufferKib);
        run.openResult = session.openResult();
        run.reachedEnd = RunSession(session, hooks).reachedEnd();
        run.readCalls = session.readCalls();
    }
    run.sections = host.sections();
    run.documentHash = host.documentHash();
    run.violation = host.violation();
    run.events = host.events();
    return run;
}

}  // namespace hostkit
