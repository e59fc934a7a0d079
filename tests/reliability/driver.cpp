/*
 * Drives the entry points through one document in host order, while a CheckingHost records the
 * output and collects breaches. A Session holds the instance and its reader; RunDocument loops
 * over its sections and reads, and RunPlain wraps both over bytes in memory. The entry table,
 * input and host are held by reference or pointer, so they have to outlive the Session, whose
 * destructor can still report to the host.
 */
#include "driver.h"

#include "input/reader.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vcfrel {

ScopedBufferKib::ScopedBufferKib(std::optional<uint32_t> kib) {
    if (!kib) return;
    const uint32_t value = *kib;
    // The flag is set only on result 0, so the destructor does not clear an option that was
    // refused.
    set_ = UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &value, sizeof value) == 0;
}

ScopedBufferKib::~ScopedBufferKib() {
    if (set_) UTClearGlobalOption(VCF_OPTION_BUFFER_KIB);
}

// Either early return leaves openResult_ at -1, so opened() is false, and the destructor releases
// just what was created.
Session::Session(const hostkit::EntryPoints &entry, StreamIo *input, CheckingHost &host, uint16_t fileId,
                 std::optional<uint32_t> bufferKib)
    : entry_(entry), input_(input), host_(host) {
    instance_ = entry_.VwAllocProc();
    if (instance_ == nullptr) return;
    {
        ScopedBufferKib option(bufferKib);
        entry_.VwLocalUp(input, &handle_, instance_);
    }
    // The routines go in before VwStreamOpen, so they are in place for whatever it calls.
    host_.attach(entry_.VwSetSoRtn, entry_.VwSetUser, instance_);
    if (handle_ == nullptr) return;
    openResult_ = entry_.VwStreamOpen(handle_, fileId, nullptr, nullptr, instance_);
}

Session::~Session() {
    // The reader goes down while its instance still exists. With back starting as null, a
    // VwLocalDown that leaves it unset is reported as well, provided the input was not null.
    if (handle_ != nullptr) {
        StreamIo *back = nullptr;
        entry_.VwLocalDown(handle_, &back);
        if (back != input_) host_.fail("VwLocalDown handed back another stream");
    }
    if (instance_ != nullptr) entry_.VwFreeProc(instance_);
}

void Session::startSection() {
    // The first section starts at the start of the input (its BEGIN line was
    // read by VwStreamOpen); every later one where the reader stands, on the
    // B of its BEGIN.
    host_.beginSection(sectionsStarted_++ == 0 ? 0 : vcf::ReaderPosition(handle_));
    entry_.VwStreamSection(handle_, instance_);
    entry_.VwStreamTell(handle_, instance_);
}

void Session::read(bool checkStops) {
    host_.beginRead();
    entry_.VwStreamRead(handle_, instance_);
    // Counted with checkStops off too, because RunDocument's limit relies on it.
    ++readCalls_;
    if (!checkStops) return;
    const bool ended = host_.sectionEnd() != 0;
    if (!ended && !host_.stopAnswered())
        host_.fail("VwStreamRead returned without ending its section and without a stop");
    if (ended && host_.stopAnswered()) host_.fail("VwStreamRead ended its section after a stop was answered");
}

Session::Point Session::save() const {
    Point point;
    // VwStreamTell writes the current position into the instance's own save area. That area is
    // therefore copied out first and put back last; otherwise a later VwStreamSeek would use this
    // point instead of the one the instance held.
    std::array<uint8_t, VCF_SAVE_AREA_SIZE> live{};
    entry_.VwGetData(live.data(), instance_);
    entry_.VwStreamTell(handle_, instance_);
    entry_.VwGetData(point.area.data(), instance_);
    entry_.VwSetData(live.data(), instance_);
    point.mark = host_.mark();
    return point;
}

int32_t Session::restore(const Point &point) {
    // The area has to be in the instance before VwStreamSeek, which takes its target from there.
    // The host is rolled back even when the seek fails, so callers check the result before reading
    // on.
    entry_.VwSetData(point.area.data(), instance_);
    const int32_t result = entry_.VwStreamSeek(handle_, instance_);
    host_.rollback(point.mark);
    return result;
}

std::vector<uint8_t> Session::readObject(uint32_t start, uint32_t length, uint32_t chunk, int32_t *resultOut) {
    std::vector<uint8_t> bytes;
    // A chunk of 0 would ask for no bytes and end the loop at once, so it becomes 1.
    chunk = std::max<uint32_t>(chunk, 1);
    // The sentinel's address tells an output pointer that was never written from one set to null:
    // after a failure both are accepted, after a success neither is.
    StreamIo sentinel{};
    StreamIo *object = &sentinel;
    const int32_t result = entry_.VwDoSpecial(handle_, start, &object, length, nullptr, 2);
    if (resultOut != nullptr) *resultOut = result;
    if (result != 0) {
        if (result != -1) host_.fail("VwDoSpecial result " + std::to_string(result));
        if (object != &sentinel && object != nullptr) host_.fail("a failed VwDoSpecial left an object");
        return bytes;
    }
    if (object == nullptr || object == &sentinel || object->Read == nullptr || object->Close == nullptr) {
        host_.fail("VwDoSpecial succeeded without an object");
        return bytes;
    }
    std::vector<uint8_t> buffer(chunk);
    // Decoding never makes more bytes than the text had, and every Read but
    // the last delivers at least one: the loop is bounded by the length.
    for (uint64_t reads = 0;; ++reads) {
        if (reads > static_cast<uint64_t>(length) + 2) {
            host_.fail("an object delivered empty reads without end");
            break;
        }
        uint32_t count = 0;
        // An error and a zero count end the loop alike, without a report; a caller notices a short
        // object by comparing the bytes.
        if (object->Read(object, buffer.data(), chunk, &count) != 0 || count == 0) break;
        if (count > chunk) {
            host_.fail("an object's Read delivered more than asked");
            break;
        }
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
        // Base64 text of 16 characters such as aGVsbG8gd29ybGQ= decodes to 11 bytes, well within
        // its length of 16.
        if (bytes.size() > length) {
            host_.fail("an object delivered more bytes than its text has");
            break;
        }
    }
    // Reached from every break above, so the object is closed after a breach too.
    if (object->Close(object) != 0) host_.fail("closing an object failed");
    return bytes;
}

bool RunDocument(Session &session, const RunHooks &hooks) {
    if (!session.opened()) return false;
    CheckingHost &host = session.host();
    const uint64_t limit = hooks.maxReadCalls;
    // A resumed run skips VwStreamSection only if the host stands in a section that has not ended.
    bool needSection = !hooks.resume || !host.inSection() || host.sectionEnd() != 0;
    for (;;) {
        if (needSection) session.startSection();
        needSection = false;
        while (host.sectionEnd() == 0) {
            // The count belongs to the Session, so reads made before this call use up the limit
            // too.
            if (session.readCalls() >= limit) {
                host.fail("no end of input after " + std::to_string(limit) + " VwStreamRead calls");
                return false;
            }
            session.read(hooks.checkStops);
            // Objects are handed over before the other hooks run, while the reader is still near
            // them.
            if (hooks.onObject)
                for (const Announcement &a : host.takeAnnouncements()) hooks.onObject(session, a);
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

PlainRun RunPlain(std::string_view bytes, uint16_t fileId, const hostkit::StreamOptions &stream,
                  std::optional<uint32_t> bufferKib, const RunHooks &hooks, CheckingHost::BreakPolicy policy) {
    PlainRun run;
    hostkit::MemoryStream input(bytes, stream);
    CheckingHost host;
    host.setBreakPolicy(std::move(policy));
    const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    {
        // The inner scope destroys the Session before the results are copied, so a breach found
        // during teardown still shows in run.violation.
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
    // Takes up to 16 bytes after the first colon, or from the start if there is none.
    // "BEGIN:VCALENDAR" followed by CRLF and "VERSION" gives "vcalendar", the line end and
    // "versi", which the prefix test below matches. Empty input falls through to the vCard id.
    const std::size_t colon = bytes.find(':');
    std::string head(bytes.substr(colon == std::string_view::npos ? 0 : colon + 1, 16));
    // The cast matters because tolower is undefined for negative char values.
    for (char &c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A calendar, or one of its entries written without a VCALENDAR around it.
    for (const char *name : {"vcalendar", "vevent", "vtodo", "vjournal", "vfreebusy", "vtimezone"})
        if (head.rfind(name, 0) == 0) return VCF_FILE_ID_VCALENDAR;
    return VCF_FILE_ID_VCARD;
}

}  // namespace vcfrel
