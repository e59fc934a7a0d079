// The checking host: routines that record (or only hash) every call the
// filter makes and check, call by call, the rules the filter keeps for any
// input:
//
//   - output comes only inside a section (after beginSection);
//   - a section ends with exactly one PutBreak 3 or 2, and nothing follows
//     it in that section; PutBreak kinds are 1, 2 and 3, second argument 0;
//   - a non-default SetCharSet is closed by the default set before the next
//     SetCharSet and before any PutBreak; only the three known codes occur;
//   - PutChar codes are 0..65535; PutSpecialChar codes are 1, 5 and 6;
//     SetStyle ids are 0..8.
//
// What the session driver notices (a VwStreamRead that neither ends its
// section nor had a stop answered, an object that yields too much, a stream
// handed back that is not the input) is a broken rule as well.
//
// The host can take a mark between two calls into the filter and roll back
// to it (a host that restores a saved point throws away what was rendered
// after it): events, hash, checker state and the object-id counter return
// to the mark; the call counters keep counting.
//
// In hash mode nothing is kept but a running hash, per section and for the
// whole document.  Announced object positions, object ids and attachment
// numbers are hashed relative to the section (its start position as given
// to beginSection, its first id and number), so that equal cards hash alike
// wherever they stand in the input.
//
// The bounds below say how much work any input may cost the filter, per
// input byte: host output calls and Read calls for one pass over the
// document (a host that restores a point replays at most the document once
// more per restore).  The largest ratios seen over the corpus, the hostile
// inputs and in fuzzing stand in fuzz/README.md; these leave room above them.
#pragma once

#include "hostkit/calls.h"
#include "hostkit/objects.h"
#include "hostkit/recorder.h"
#include "hostkit/routines.h"
#include "vcfilter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <string>
#include <vector>

namespace hostkit {

constexpr uint64_t kCallsPerByte = 24;
constexpr uint64_t kCallsFixed = 4096;
constexpr uint64_t kReadsPerByte = 24;
constexpr uint64_t kReadsFixed = 256;

constexpr uint64_t CallBound(uint64_t bytes) { return kCallsPerByte * bytes + kCallsFixed; }
constexpr uint64_t ReadBound(uint64_t bytes) { return kReadsPerByte * bytes + kReadsFixed; }

class CheckingHost : public Host {
public:
    enum class Mode { Record, HashOnly };
    // Answer of PutBreak: kind and the number of PutBreak calls answered
    // before (rolled back with marks).  Default: 0, go on.
    using BreakPolicy = std::function<int32_t(uint32_t kind, uint64_t index)>;

    explicit CheckingHost(Mode mode = Mode::Record);

    // Registers the 17 routines the filter calls and sets the user words.
    void attach(SetSoRtnFn setSoRtn, SetUserFn setUser, FilterInstance *instance);
    std::pair<uint64_t, uint64_t> userWords() const;
    // Routines called with words this host did not give abort the process:
    // nothing sane can follow.
    static CheckingHost *FromUserWords(uint64_t user1, uint64_t user2);

    void setBreakPolicy(BreakPolicy policy) { policy_ = std::move(policy); }

    // The driver announces a section before VwStreamSection.  `start` is the
    // section's input position (for relative hashing; low 32 bits used).
    void beginSection(uint64_t start = 0);
    // The driver announces each VwStreamRead call before making it.
    void beginRead();
    bool inSection() const { return state_.inSection; }

    // The first broken rule, or "" (checking goes on after a violation; only
    // the first is kept).
    const std::string &violation() const { return violation_; }
    bool ok() const { return violation_.empty(); }
    // Lets a driver report a rule of its own the same way.
    void fail(const std::string &what);

    // Every routine call made, rollbacks included (never rolled back).
    uint64_t calls() const { return calls_; }
    // Events kept (Record mode), since the start or the last clearEvents.
    const std::vector<Event> &events() const { return events_; }
    void clearEvents() { events_.clear(); }
    // Running hashes: of the whole document and of the current section's
    // events (those of VwStreamRead calls only, not of VwStreamSection).
    uint64_t documentHash() const { return state_.documentHash; }
    uint64_t sectionHash() const { return state_.sectionHash; }
    // The same up to (without) the break that ended the section, so that a
    // card ended by PutBreak 3 and its copy at the end of the input (PutBreak
    // 2) hash alike.
    uint64_t sectionBodyHash() const { return state_.sectionBodyHash; }
    uint64_t sectionEvents() const { return state_.sectionEvents; }
    // Sections begun since the start.
    uint64_t sections() const { return state_.sections; }
    // Announcements completed since the last takeAnnouncements.
    std::vector<ObjectAnnouncement> takeAnnouncements();
    bool hasNewAnnouncements() const { return announcements_.size() > announcementsTaken_; }

    // Everything rollback needs; taken between two calls into the filter.
    class Mark;
    Mark mark() const;
    void rollback(const Mark &mark);

    // The session driver's hooks.
    void onSectionStart(uint64_t start) override { beginSection(start); }
    void onReadStart() override { beginRead(); }
    void onFault(const std::string &what) override { fail(what); }
    std::shared_ptr<const Host::Mark> hostMark() const override;
    void rollbackTo(const Host::Mark &mark) override;

    // The routines: every call is checked for its place and kept (or only
    // hashed); those below have rules of their own.
    template <typename R, typename... A>
    void onCall(R, A... args) {
        if constexpr (R::kArity == 1 && !std::is_pointer_v<std::tuple_element_t<0, std::tuple<A...>>>)
            simpleEvent(R::kId, args...);
        else
            event(R::Data(args...));
    }
    void putChar(uint32_t code);
    void putSpecialChar(uint32_t code);
    int32_t putBreak(uint32_t kind, uint32_t zero);
    void setCharSet(uint32_t code);
    void newObjectId(uint32_t *id);
    void setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b);
    void setStyle(uint32_t styleId);

private:
    struct CheckState {
        bool inSection = false;
        bool inRead = false;
        bool charsetOpen = false;
        uint64_t sections = 0;
        uint64_t documentHash = 0xcbf29ce484222325ull;
        uint64_t sectionHash = 0xcbf29ce484222325ull;
        uint64_t sectionBodyHash = 0;
        uint64_t sectionEvents = 0;
        uint32_t sectionStart = 0;
        bool haveFirstId = false;
        uint32_t firstId = 0;
        bool haveFirstNumber = false;
        uint32_t firstNumber = 0;
        AnnouncementReader announcement;
    };

    void event(const CallData &call);
    void hashWord(uint64_t word) {
        // One multiply per word: cheap enough for billions of events, and any
        // change of a word or of the order changes the result.
        auto mix = [](uint64_t h, uint64_t w) {
            h = (h ^ w) * 0x100000001b3ull;
            return h ^ (h >> 31);
        };
        state_.documentHash = mix(state_.documentHash, word);
        if (state_.inRead) state_.sectionHash = mix(state_.sectionHash, word);
    }
    // The common case: a routine with one scalar argument.
    void simpleEvent(uint16_t routine, uint32_t arg) {
        ++calls_;
        if (!state_.inSection || sectionEnd() != 0) [[unlikely]]
            outsideSection(routine);
        if (state_.inRead) ++state_.sectionEvents;
        hashWord((uint64_t{routine} << 32) | arg);
        if (mode_ == Mode::Record) events_.push_back(Event{routine, {arg}, {}});
    }
    void outsideSection(uint16_t routine);
    void checkOutput(uint16_t routine);

    Mode mode_;
    uint64_t magic_;
    BreakPolicy policy_;
    CheckState state_;
    std::string violation_;
    uint64_t calls_ = 0;
    uint64_t breakIndex_ = 0;
    uint32_t nextObjectId_ = 1;
    std::vector<Event> events_;
    std::vector<ObjectAnnouncement> announcements_;
    std::size_t announcementsTaken_ = 0;

public:
    class Mark : public Host::Mark {
    public:
        Mark() = default;

    private:
        friend class CheckingHost;
        std::size_t eventCount_ = 0;
        std::size_t announcementCount_ = 0;
        uint64_t breakIndex_ = 0;
        uint32_t nextObjectId_ = 1;
        CheckState state_;
    };
};

}  // namespace hostkit
