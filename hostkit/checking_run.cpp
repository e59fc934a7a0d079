/*
 * Drives a filter session over a whole document and collects what the host saw. Sections are
 * started and read in turn, with the caller's hooks run in between, and the host's recorded
 * section end, not a read's result, decides the next step. The in-memory variant builds stream,
 * host and session, runs that loop and copies the host's findings out once the session is gone.
 */
#include "hostkit/checking_run.h"

#include <cctype>
#include <string>

namespace hostkit {

bool RunDocument(Session &session, const RunHooks &hooks) {
    if (!session.opened()) return false;
    CheckingHost &host = dynamic_cast<CheckingHost &>(session.host());
    const uint64_t limit = hooks.maxReadCalls;
    // With resume, the start is skipped only when the host stands in a section with no end
    // recorded; after an ended section a new one is still due.
    bool needSection = !hooks.resume || !host.inSection() || host.sectionEnd() != 0;
    for (;;) {
        if (needSection) session.startSection();
        needSection = false;
        while (host.sectionEnd() == 0) {
            // Tested before the read, so a limit of 0 fails without reading.
            if (session.readCalls() >= limit) {
                host.fail("no end of input after " + std::to_string(limit) + " VwStreamRead calls");
                return false;
            }
            session.read(hooks.checkStops);
            if (hooks.onObject)
                for (const ObjectAnnouncement &a : host.takeAnnouncements()) hooks.onObject(session, a);
            // A hook may restore a point, even one at which the section had
            // ended; the host's state says where the document stands.
            if (host.sectionEnd() == 0 && hooks.betweenReads) hooks.betweenReads(session);
        }
        if (hooks.afterSection) hooks.afterSection(session, host.sectionEnd());
        if (host.sectionEnd() == 0) continue;   // restored into an open section
        if (host.sectionEnd() == VCF_BREAK_END_INPUT) return true;
        needSection = true;
    }
}

PlainRun RunPlain(const EntryPoints &entry, std::string_view bytes, uint16_t fileId, const StreamOptions &stream,
                  std::optional<uint32_t> bufferKib, const RunHooks &hooks, CheckingHost::BreakPolicy policy) {
    PlainRun run;
    MemoryStream input(bytes, stream);
    CheckingHost host;
    host.setBreakPolicy(std::move(policy));
    {
        // The inner block destroys the session before the host is queried, while input and host,
        // declared earlier, outlive it.
        Session session(entry, input.io(), host, fileId, bufferKib);
        run.openResult = session.openResult();
        run.reachedEnd = RunDocument(session, hooks);
        run.readCalls = session.readCalls();
    }
    run.sections = host.sections();
    run.documentHash = host.documentHash();
    run.violation = host.violation();
    run.events = host.events();
    return run;
}

uint16_t FileIdOf(std::string_view bytes) {
    const std::size_t colon = bytes.find(':');
    // At most 16 characters after the first colon, or from the start without one: "BEGIN:VEVENT"
    // gives "vevent" once lowered. A colon as the last byte gives an empty head and so the vCard
    // id.
    std::string head(bytes.substr(colon == std::string_view::npos ? 0 : colon + 1, 16));
    for (char &c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A calendar, or one of its entries written without a VCALENDAR around it.
    for (const char *name : {"vcalendar", "vevent", "vtodo", "vjournal", "vfreebusy", "vtimezone"})
        if (head.rfind(name, 0) == 0) return VCF_FILE_ID_VCALENDAR;
    return VCF_FILE_ID_VCARD;
}

}  // namespace hostkit
