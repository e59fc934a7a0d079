// The recording host: output routines that log every call the filter makes.
#pragma once

#include "hostkit/calls.h"
#include "hostkit/routines.h"
#include "vcfilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace hostkit {

// One call of an output routine.
//
// `args` holds the routine's own arguments in call order (the user words are
// not recorded), `record` the bytes a pointer names: the form of CallData
// (calls.h), where each routine's shapes say what is kept.
struct Event {
    uint16_t routine;
    std::vector<uint64_t> args;
    std::vector<uint8_t> record;

    bool operator==(const Event &) const = default;
};

// The recording host: records each call of the routines the filter calls
// as an Event.
//
// The routines find their Recorder through the user words: pass
// userWords() to VwSetUser.  user1 is the Recorder's address, user2 a check
// value derived from it; a call whose words do not match is not recorded
// (and answers 0) but counted in badUserWordCalls(), which tests assert to be
// 0.  That count is process-wide: it includes mismatched calls made while
// this Recorder existed, since its construction or clear().
//
// PutBreak answers with the break policy (default: 0 = go on), called with
// the break kind and the number of PutBreak calls this Recorder answered
// before (0 for the first).  NewObjectId writes 1, 2, 3 ... per Recorder.
// Exceptions thrown by the policy are caught; the call then answers 0 and is
// counted in callbackErrors().
//
// Not thread-safe: one Recorder serves one filter instance on one thread.
class Recorder : public Host {
public:
    using BreakPolicy = std::function<int32_t(uint32_t kind, std::size_t breakIndex)>;

    Recorder();
    ~Recorder() override;

    // Registers all 17 routines of kRoutineIds, or only the given ones (IDs
    // outside kRoutineIds are skipped), with setSoRtn(id, routine, instance).
    void registerRoutines(SetSoRtnFn setSoRtn, FilterInstance *instance) const;
    void registerRoutines(SetSoRtnFn setSoRtn, FilterInstance *instance, std::span<const uint16_t> ids) const;

    // The words to pass to VwSetUser.
    std::pair<uint64_t, uint64_t> userWords() const;
    static Recorder *FromUserWords(uint64_t user1, uint64_t user2);

    void setBreakPolicy(BreakPolicy policy);
    const BreakPolicy &breakPolicy() const { return policy_; }

    const std::vector<Event> &events() const { return events_; }
    // Drops the events from `count` on (e.g. after reading ahead and
    // restoring a saved point); the break and object-id counters keep going.
    void truncate(std::size_t count);
    // Drops all events and resets the counters and the bad-call count; the
    // policy is kept.
    void clear();

    uint64_t badUserWordCalls() const;
    uint64_t callbackErrors() const { return callbackErrors_; }
    std::size_t breakCalls() const { return breakCalls_; }

    // The routine registered for `id`, or null when the filter does not
    // call that ID.  Lets tests call the routines the way the filter does.
    static HostRoutine Routine(uint16_t id);

    // The routines: every call is recorded; PutBreak answers by the
    // policy, NewObjectId writes 1, 2, 3 ...
    template <typename R, typename... A>
    void onCall(R, A... args) noexcept {
        add(R::Data(args...));
    }
    int32_t putBreak(uint32_t kind, uint32_t zero) noexcept;
    void newObjectId(uint32_t *id) noexcept;

private:
    void add(const CallData &call) noexcept;

    uint64_t magic_;
    std::vector<Event> events_;
    BreakPolicy policy_;
    std::size_t breakCalls_ = 0;
    uint32_t nextObjectId_ = 1;
    uint64_t badBase_ = 0;
    uint64_t callbackErrors_ = 0;
};

// Readable form of events, one line each, for tables and golden files:
//   chars "John Smith"        consecutive PutChar of printable ASCII (0x20 to
//                             0x7E); '"' and '\' appear as \" and \\.
//   char U+00E9               any other PutChar code
//   PutSpecialChar 5          SetCharHeight 44      PutBreak 1 0
//   SetTabStop {2,0,0,2160}   StartSection 0 0 0    SetStyle 8
//   BeginTag 0xA008001C 3 {28,3,0,0,0xFFFFFFFF,0xFFFFFFFF,0}
//   EndTag 0xA008001C 3       SetTextOptionA 1 0    SetTextOptionB 1 0
//   SetCharSet 0x14B00000     NewObjectId 1         PutStringById 79400
//   SetObjectInfo 193 8 120 456                     SetFormatAttribute 8 2 1 0
//   PutGraphic {id=1}         the object id (word 40); any other word that
//                             differs from the standard placement record
//                             (196 at word 0, 1 at words 2, 17, 22, 27, 32,
//                             4 at word 35, 0xFFFFFFFF at words 41 and 48,
//                             0 elsewhere) follows as w<index>=<value>
// Record words below 65536 are decimal, others 0x%08X; tag codes and
// character-set codes are always 0x%08X.  A null record shows as "null", a
// record of the wrong size as its bytes in hex.  Unknown IDs show as
// "Routine <id> <args>".
std::vector<std::string> EventLines(std::span<const Event> events);
// The same lines, each ended by '\n'.
std::string FormatEvents(std::span<const Event> events);

// The pieces of that form, for hosts that write it as the calls come:
// whether a PutChar code joins a "chars" line, how one character of such a
// line is written (appended to `out`), and the line of any other call
// (without its line end).
inline bool IsPrintableCode(uint64_t code) { return code >= 0x20 && code <= 0x7E; }
template <typename Out>
void AppendCharsChar(Out &out, char c) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
}
void AppendEventLine(std::string &out, uint16_t routine, std::span<const uint64_t> args,
                     std::span<const uint8_t> record);

}  // namespace hostkit
