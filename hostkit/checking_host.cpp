/*
 * Checks the output calls a filter makes, hashes them so that two runs can be compared, and in
 * record mode keeps them too. attach registers the routines and hands over the user words by which
 * each call finds its host again. beginSection must come before a section's calls and beginRead
 * before its reads; both reset or set flags in state_, which the routine members test and update.
 * A broken rule goes to fail, yet the call is still counted and hashed. mark and rollback save and
 * restore that shared state, so that a run can return to an earlier point and be replayed.
 */
#include "hostkit/checking_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace hostkit {
namespace {

constexpr uint64_t kMagicMix = 0x9e3779b97f4a7c15ull;

// The longest result, 0x with 16 digits and the terminator, takes 19 of the 32 bytes.
std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// Every code SetCharSet may carry.
constexpr uint32_t kKnownCharsets[] = {
    VCF_CHARSET_DEFAULT,      VCF_CHARSET_UTF8,         VCF_CHARSET_WINDOWS1251,  VCF_CHARSET_SHIFT_JIS,
    VCF_CHARSET_GBK,          VCF_CHARSET_EUC_KR,       VCF_CHARSET_BIG5,         VCF_CHARSET_IBM866,
    VCF_CHARSET_WINDOWS_1250, VCF_CHARSET_WINDOWS_1252, VCF_CHARSET_WINDOWS_1253, VCF_CHARSET_WINDOWS_1254,
    VCF_CHARSET_WINDOWS_1255, VCF_CHARSET_WINDOWS_1256, VCF_CHARSET_WINDOWS_1257, VCF_CHARSET_WINDOWS_1258,
    VCF_CHARSET_ISO_8859_1,   VCF_CHARSET_ISO_8859_2,   VCF_CHARSET_ISO_8859_3,   VCF_CHARSET_ISO_8859_4,
    VCF_CHARSET_ISO_8859_5,   VCF_CHARSET_ISO_8859_6,   VCF_CHARSET_ISO_8859_7,   VCF_CHARSET_ISO_8859_8,
    VCF_CHARSET_ISO_8859_9,   VCF_CHARSET_ISO_8859_10,  VCF_CHARSET_ISO_8859_11,  VCF_CHARSET_ISO_8859_13,
    VCF_CHARSET_ISO_8859_14,  VCF_CHARSET_ISO_8859_15,  VCF_CHARSET_ISO_8859_16,  VCF_CHARSET_KOI8_R,
    VCF_CHARSET_KOI8_U,       VCF_CHARSET_EUC_JP,       VCF_CHARSET_GB18030,
};

bool KnownCharset(uint32_t code) {
    for (uint32_t known : kKnownCharsets)
        if (known == code) return true;
    return false;
}

}  // namespace

// The magic word depends on the object's own address, and the odd multiplier keeps the words of
// different addresses different.
CheckingHost::CheckingHost(Mode mode) : mode_(mode), magic_(reinterpret_cast<uintptr_t>(this) * kMagicMix + 1) {}

// The null test has to come first, because the magic word is read through the pointer. A mismatch
// aborts instead of calling fail, since there is no host to record it on.
CheckingHost *CheckingHost::FromUserWords(uint64_t user1, uint64_t user2) {
    auto *host = reinterpret_cast<CheckingHost *>(static_cast<uintptr_t>(user1));
    if (host == nullptr || host->magic_ != user2) {
        std::fprintf(stderr, "checking host: routine called with foreign user words\n");
        std::abort();
    }
    return host;
}

std::pair<uint64_t, uint64_t> CheckingHost::userWords() const {
    return {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)), magic_};
}

void CheckingHost::attach(SetSoRtnFn setSoRtn, SetUserFn setUser, FilterInstance *instance) {
    RegisterTable(RoutineTable<CheckingHost>(), setSoRtn, instance);
    const auto [word1, word2] = userWords();
    setUser(word1, word2, instance);
}

// Only the first violation is kept, with the section and call counts at that moment; later ones
// are dropped.
void CheckingHost::fail(const std::string &what) {
    if (violation_.empty()) {
        violation_ = what + " (section " + std::to_string(state_.sections) + ", call " + std::to_string(calls_) +
                     ")";
    }
}

void CheckingHost::beginSection(uint64_t start) {
    // Tests how the previous section stands, so it has to run before the base class is told of the
    // new one.
    if (state_.inSection && sectionEnd() == 0) fail("a new section began before the last one ended");
    Host::onSectionStart(start);
    state_.inSection = true;
    state_.inRead = false;
    state_.charsetOpen = false;
    ++state_.sections;
    state_.sectionHash = 0xcbf29ce484222325ull;
    state_.sectionBodyHash = 0;
    state_.sectionEvents = 0;
    // Cut to 32 bits like the positions in SetObjectInfo. Differences wrap the same way, so a
    // start of 0x100000010 and a position of 0x30 still give 0x20.
    state_.sectionStart = static_cast<uint32_t>(start);
    // The first id and the first object number seen in this section become the new bases for its
    // hashes.
    state_.haveFirstId = false;
    state_.haveFirstNumber = false;
}

void CheckingHost::beginRead() {
    Host::onReadStart();
    state_.inRead = true;
}

void CheckingHost::outsideSection(uint16_t routine) {
    if (!state_.inSection) fail("routine " + std::to_string(routine) + " called outside a section");
    else if (sectionEnd() != 0) fail("routine " + std::to_string(routine) + " called after the section's end");
}

// Counts the call before testing it, so a call outside a section is included in the number fail
// reports.
void CheckingHost::checkOutput(uint16_t routine) {
    ++calls_;
    if (!state_.inSection || sectionEnd() != 0) outsideSection(routine);
}

// Hashes ids and object numbers relative to the section's first ones, so that equal content hashes
// alike wherever the numbering stands. The recorded event keeps the absolute values.
void CheckingHost::event(const CallData &call) {
    const uint16_t routine = call.routine;
    const std::span<const uint64_t> args = call.args();
    checkOutput(routine);
    // Calls made before the section's first read are hashed but not counted here.
    if (state_.inRead) ++state_.sectionEvents;
    // Relative forms of what depends on where the section stands.
    const bool objectTag = (routine == VCF_RTN_BEGIN_TAG || routine == VCF_RTN_END_TAG) && args[0] == VCF_TAG_OBJECT;
    hashWord(routine);
    for (std::size_t index = 0; index < args.size(); ++index) {
        uint64_t h = args[index];
        // Word 0 is the pointer flag and word 1 the id. With a first id of 7, ids 7 and 8 are
        // hashed as 0 and 1.
        if (routine == VCF_RTN_NEW_OBJECT_ID && index == 1) h = h - state_.firstId;
        if (objectTag && index == 1) {
            // The first object BeginTag sets the base, and EndTag subtracts the same one, so both
            // tags of an object hash the same number.
            if (routine == VCF_RTN_BEGIN_TAG && !state_.haveFirstNumber) {
                state_.haveFirstNumber = true;
                state_.firstNumber = static_cast<uint32_t>(h);
            }
            h = static_cast<uint32_t>(h - state_.firstNumber);
        }
        hashWord(h);
    }
    const std::span<const uint8_t> bytes = call.bytes();
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, bytes.data() + i, 4);
        // These record words hold an object id, so they are rebased on firstId just as
        // NewObjectId's word is.
        const bool idWord = (routine == VCF_RTN_PUT_GRAPHIC && i / 4 == VCF_GRAPHIC_ID_WORD) ||
                            (routine == VCF_RTN_BEGIN_TAG && objectTag && i / 4 == 1);
        hashWord(idWord ? static_cast<uint32_t>(w - state_.firstId) : w);
    }
    // Words and record bytes are copied, because the call only points at a record owned by its
    // caller.
    if (mode_ == Mode::Record)
        events_.push_back(Event{routine, std::vector<uint64_t>(args.begin(), args.end()),
                                std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

void CheckingHost::putChar(uint32_t code) {
    if (code > 0xFFFF) fail("PutChar code " + Hex(code) + " above 65535");
    simpleEvent(VCF_RTN_PUT_CHAR, code);
}

void CheckingHost::putSpecialChar(uint32_t code) {
    if (code != VCF_SPECIAL_TAB && code != VCF_SPECIAL_LINE_BREAK && code != VCF_SPECIAL_SEPARATOR)
        fail("PutSpecialChar code " + std::to_string(code));
    simpleEvent(VCF_RTN_PUT_SPECIAL_CHAR, code);
}

void CheckingHost::setStyle(uint32_t styleId) {
    if (styleId > VCF_STYLE_PROPERTY_PARA) fail("SetStyle id " + std::to_string(styleId));
    simpleEvent(VCF_RTN_SET_STYLE, styleId);
}

// The section's end is noted by the PutBreak routine after this answers
// (Host::noteBreak).
int32_t CheckingHost::putBreak(uint32_t kind, uint32_t zero) {
    if (kind < VCF_BREAK_PARAGRAPH || kind > VCF_BREAK_SECTION) fail("PutBreak kind " + std::to_string(kind));
    if (zero != 0) fail("PutBreak second argument " + std::to_string(zero));
    if (state_.charsetOpen) fail("PutBreak " + std::to_string(kind) + " with a character set still open");
    // Taken before the break itself is hashed, so sections with the same content get the same body
    // hash whether they end with the input or with another section to follow.
    if (kind == VCF_BREAK_END_INPUT || kind == VCF_BREAK_SECTION) state_.sectionBodyHash = state_.sectionHash;
    event(routine::PutBreak::Data(kind, zero));
    // Without a policy the answer is 0, so the run never stops. The index runs on across sections,
    // and rollback resets it, so replayed breaks get their old indices again.
    const int32_t answer = policy_ ? policy_(kind, breakIndex_) : 0;
    ++breakIndex_;
    return answer;
}

void CheckingHost::setCharSet(uint32_t code) {
    if (!KnownCharset(code))
        fail("SetCharSet code " + Hex(code));
    // Sets do not nest: each one must be closed by the default code before the next opens or a
    // break comes. A default code with nothing open is accepted.
    if (code != VCF_CHARSET_DEFAULT) {
        if (state_.charsetOpen) fail("SetCharSet " + Hex(code) + " while another set is open");
        state_.charsetOpen = true;
    } else {
        state_.charsetOpen = false;
    }
    simpleEvent(VCF_RTN_SET_CHAR_SET, code);
}

void CheckingHost::newObjectId(uint32_t *id) {
    const uint32_t value = nextObjectId_++;
    if (!state_.haveFirstId) {
        state_.haveFirstId = true;
        state_.firstId = value;
    }
    // The id must be stored before Data runs, because Data reads it back through the pointer.
    if (id != nullptr) *id = value;
    CallData call = routine::NewObjectId::Data(id);
    // Data keeps only the flag 0 for a null pointer; adding the id makes the words {0, id}, so
    // event finds it at index 1 as usual.
    if (id == nullptr) call.words[call.count++] = value;   // hashed all the same
    event(call);
}

void CheckingHost::setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
    CheckState &s = state_;
    // Positions go into the hashes relative to the section's start.
    uint32_t ha = a;
    uint32_t hb = b;
    // Only a is rebased for a range, but both words for an attachment: with a section start of
    // 1000, an attachment's 1040 and 1100 are hashed as 40 and 100.
    if (item == VCF_OBJINFO_FACT && kind == VCF_OBJINFO_RANGE) {
        ha = a - s.sectionStart;
    } else if (item == VCF_OBJINFO_FACT && kind == VCF_OBJINFO_ATTACHMENT) {
        ha = a - s.sectionStart;
        hb = b - s.sectionStart;
    } else if (item == VCF_OBJINFO_FACT && kind == VCF_OBJINFO_MEDIA_TYPE) {
        // A data: URI's media type, or an iCalendar attachment's FMTTYPE: a
        // short text of the same line, before its data.
        const ObjectAnnouncement *pending = s.announcement.pending();
        // The type must be non-empty and end no later than the data starts: position 50 and length
        // 9 end at 59, which fits a start of 60. The comparison with a catches a sum that wraps
        // past 32 bits.
        if (pending == nullptr || (pending->fact != VCF_OBJINFO_RANGE && pending->fact != VCF_OBJINFO_ATTACHMENT))
            fail("media type fact outside an object's announcement");
        else if (b == 0 || a + b <= a || a + b > pending->start) fail("media type range not before the data");
        ha = a - s.sectionStart;
    }
    // Runs after the media type test, which needs the announcement as it stood before this fact.
    if (s.announcement.add(item, kind, a, b)) announcements_.push_back(s.announcement.completed());
    checkOutput(VCF_RTN_SET_OBJECT_INFO);
    if (s.inRead) ++s.sectionEvents;
    // Hashed here and not through event, because the hash takes the relative positions while the
    // record below keeps the absolute ones.
    hashWord(VCF_RTN_SET_OBJECT_INFO);
    hashWord(item);
    hashWord(kind);
    hashWord(ha);
    hashWord(hb);
    if (mode_ == Mode::Record) events_.push_back(Event{VCF_RTN_SET_OBJECT_INFO, {item, kind, a, b}, {}});
}

// Returns the announcements completed since the last call. Record mode keeps them and moves a
// cursor; hash-only mode drops them, so the list does not grow with the document.
std::vector<ObjectAnnouncement> CheckingHost::takeAnnouncements() {
    std::vector<ObjectAnnouncement> out(announcements_.begin() + static_cast<std::ptrdiff_t>(announcementsTaken_),
                                        announcements_.end());
    announcementsTaken_ = announcements_.size();
    if (mode_ == Mode::HashOnly) {
        announcements_.clear();
        announcementsTaken_ = 0;
    }
    return out;
}

// Stores the lengths of the two lists, not copies, so going back relies on their earlier entries
// still being in place.
CheckingHost::Mark CheckingHost::mark() const {
    Mark m;
    m.sectionEnd = sectionEnd();
    m.stopAnswered = stopAnswered();
    m.eventCount_ = events_.size();
    m.announcementCount_ = announcements_.size();
    m.breakIndex_ = breakIndex_;
    m.nextObjectId_ = nextObjectId_;
    m.state_ = state_;
    return m;
}

// calls_ and violation_ are left alone: replayed calls add to the count, and a violation outlasts
// the restore.
void CheckingHost::rollback(const Mark &m) {
    if (m.eventCount_ < events_.size()) events_.resize(m.eventCount_);
    // The list may already be shorter than at the mark, after a hash-only take cleared it;
    // resizing then would add blank entries.
    if (m.announcementCount_ < announcements_.size()) announcements_.resize(m.announcementCount_);
    // Keeps the cursor inside the shortened list, since takeAnnouncements starts copying from it.
    if (announcementsTaken_ > announcements_.size()) announcementsTaken_ = announcements_.size();
    breakIndex_ = m.breakIndex_;
    nextObjectId_ = m.nextObjectId_;
    state_ = m.state_;
    setHostState(m.sectionEnd, m.stopAnswered);
}

std::shared_ptr<const Host::Mark> CheckingHost::hostMark() const { return std::make_shared<Mark>(mark()); }

void CheckingHost::rollbackTo(const Host::Mark &mark) {
    // A mark of another host type lacks this class's fields, so only the base class part is
    // restored from it.
    if (const auto *own = dynamic_cast<const Mark *>(&mark)) {
        rollback(*own);
    } else {
        Host::rollbackTo(mark);
    }
}

}  // namespace hostkit
