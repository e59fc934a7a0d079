// The output routines a host registers with the filter, generated once for
// any host class from one table.
//
// A host is a class derived from hostkit::Host.  Host gives every routine
// as an empty member function; a host defines the members for the routines
// it handles, with the same names and arguments (the routine's own
// arguments, without the user words):
//
//   putChar(code)            putSpecialChar(code)     setCharHeight(height)
//   setTabStop(stop)         putBreak(kind, zero)     startSection(a, b, c)
//   putGraphic(record)       beginTag(code, n, rec)   endTag(code, n)
//   setTextOptionA(a, b)     setTextOptionB(a, b)     setCharSet(code)
//   newObjectId(id)          putStringById(id)        setObjectInfo(item, kind, a, b)
//   setStyle(id)             setFormatAttribute(group, item, value, zero)
//
// RoutineTable<H>() holds, for each of the 17 routine IDs the filter calls,
// a C function with the routine's exact type that finds the host through
// the two user words and calls the member directly (inlined into it).
//
// The user words: a host may define
//   std::pair<uint64_t, uint64_t> userWords() const;
//   static H *FromUserWords(uint64_t user1, uint64_t user2);
// to choose its own words and what a call with foreign words does; without
// them user1 is the host's address and user2 a check word derived from it,
// and a call with words that do not match does nothing (PutBreak answers 0).
#pragma once

#include "vcfilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace hostkit {

// What every host has: the empty routines, and what the session driver
// reads back after each VwStreamRead (whether the section ended, whether a
// stop was answered), kept by the PutBreak routine.
class Host {
public:
    Host() = default;
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;
    virtual ~Host() = default;

    // 0 while the current section is open; 2 or 3 once the first PutBreak
    // that ends it came.
    uint32_t sectionEnd() const { return sectionEnd_; }
    // A PutBreak was answered with a stop (low 16 bits 1) since the last
    // VwStreamRead began.
    bool stopAnswered() const { return stopAnswered_; }

    // Hooks of the session driver.  The overrides call these first.
    // Before VwStreamSection; `start` is where the section begins in the
    // input when the driver knows it (else 0).
    virtual void onSectionStart(uint64_t start);
    // Before each VwStreamRead.
    virtual void onReadStart();
    // A broken promise of the module that the driver noticed (a stream
    // handed back that is not the input, an object that yields too much,
    // a VwStreamRead that returned without cause).  Ignored by default.
    virtual void onFault(const std::string &what);

    // The host's side of a saved point: what a restore puts back.
    struct Mark {
        virtual ~Mark() = default;
        uint32_t sectionEnd = 0;
        bool stopAnswered = false;
    };
    virtual std::shared_ptr<const Mark> hostMark() const;
    virtual void rollbackTo(const Mark &mark);

    // Called by the PutBreak routine with the host's answer.
    void noteBreak(uint32_t kind, int32_t answer) {
        if (kind == VCF_BREAK_SECTION || kind == VCF_BREAK_END_INPUT) {
            if (sectionEnd_ == 0) sectionEnd_ = kind;
        } else if ((answer & 0xFFFF) == 1) {
            stopAnswered_ = true;
        }
    }

    // The routines, doing nothing.
    void putChar(uint32_t) {}
    void putSpecialChar(uint32_t) {}
    void setCharHeight(uint32_t) {}
    void setTabStop(const TabStopRecord *) {}
    int32_t putBreak(uint32_t, uint32_t) { return 0; }
    void startSection(uint32_t, uint32_t, uint32_t) {}
    void putGraphic(const GraphicRecord *) {}
    void beginTag(uint32_t, uint32_t, const void *) {}
    void endTag(uint32_t, uint32_t) {}
    void setTextOptionA(uint32_t, uint32_t) {}
    void setTextOptionB(uint32_t, uint32_t) {}
    void setCharSet(uint32_t) {}
    void newObjectId(uint32_t *) {}
    void putStringById(uint32_t) {}
    void setObjectInfo(uint32_t, uint32_t, uint32_t, uint32_t) {}
    void setStyle(uint32_t) {}
    void setFormatAttribute(uint32_t, uint32_t, uint32_t, uint32_t) {}

protected:
    void setHostState(uint32_t sectionEnd, bool stopAnswered) {
        sectionEnd_ = sectionEnd;
        stopAnswered_ = stopAnswered;
    }

private:
    uint32_t sectionEnd_ = 0;
    bool stopAnswered_ = false;
};

// One routine as the filter gets it.
struct RoutineSlot {
    uint16_t id;
    const char *name;
    HostRoutine routine;
};

inline constexpr std::size_t kRoutineCount = 17;

// The 17 routine IDs the filter calls, in ID order.
inline constexpr std::array<uint16_t, kRoutineCount> kRoutineIds = {1,  2,  3,  4,  5,  18,  45,  49, 50,
                                                                     88, 89, 90, 96, 97, 99, 138, 141};

namespace detail {

// The check word for a host's address: the address plus a constant, which
// swapped words fail as well (the sum would need the constant twice), and
// which costs the routines one instruction per call.
constexpr uint64_t CheckWord(uint64_t user1) { return user1 + 0x6b697421u; }

template <typename H>
H *FindHost(uint64_t user1, uint64_t user2) {
    if constexpr (requires { H::FromUserWords(user1, user2); }) {
        return H::FromUserWords(user1, user2);
    } else {
        if (user1 == 0 || user2 != CheckWord(user1)) return nullptr;
        return reinterpret_cast<H *>(static_cast<uintptr_t>(user1));
    }
}

// The C routine for one member function of H: its own arguments, then the
// user words.
template <typename H, auto Member>
struct Thunk;

template <typename H, typename C, typename R, typename... A, bool NoExcept, R (C::*Member)(A...) noexcept(NoExcept)>
struct Thunk<H, Member> {
    static R Call(A... args, uint64_t user1, uint64_t user2) {
        H *host = FindHost<H>(user1, user2);
        if (host == nullptr) return R();
        return (static_cast<C *>(host)->*Member)(args...);
    }
    static HostRoutine Routine() { return reinterpret_cast<HostRoutine>(&Call); }
};

// PutBreak also tells the Host what the answer was.
template <typename H>
struct BreakThunk {
    static int32_t Call(uint32_t kind, uint32_t zero, uint64_t user1, uint64_t user2) {
        H *host = FindHost<H>(user1, user2);
        if (host == nullptr) return 0;
        const int32_t answer = host->putBreak(kind, zero);
        static_cast<Host *>(host)->noteBreak(kind, answer);
        return answer;
    }
    static HostRoutine Routine() { return reinterpret_cast<HostRoutine>(&Call); }
};

template <typename H>
std::array<RoutineSlot, kRoutineCount> MakeTable() {
    return {{
        {VCF_RTN_PUT_CHAR, "PutChar", Thunk<H, &H::putChar>::Routine()},
        {VCF_RTN_PUT_SPECIAL_CHAR, "PutSpecialChar", Thunk<H, &H::putSpecialChar>::Routine()},
        {VCF_RTN_SET_CHAR_HEIGHT, "SetCharHeight", Thunk<H, &H::setCharHeight>::Routine()},
        {VCF_RTN_SET_TAB_STOP, "SetTabStop", Thunk<H, &H::setTabStop>::Routine()},
        {VCF_RTN_PUT_BREAK, "PutBreak", BreakThunk<H>::Routine()},
        {VCF_RTN_START_SECTION, "StartSection", Thunk<H, &H::startSection>::Routine()},
        {VCF_RTN_PUT_GRAPHIC, "PutGraphic", Thunk<H, &H::putGraphic>::Routine()},
        {VCF_RTN_BEGIN_TAG, "BeginTag", Thunk<H, &H::beginTag>::Routine()},
        {VCF_RTN_END_TAG, "EndTag", Thunk<H, &H::endTag>::Routine()},
        {VCF_RTN_SET_TEXT_OPTION_A, "SetTextOptionA", Thunk<H, &H::setTextOptionA>::Routine()},
        {VCF_RTN_SET_TEXT_OPTION_B, "SetTextOptionB", Thunk<H, &H::setTextOptionB>::Routine()},
        {VCF_RTN_SET_CHAR_SET, "SetCharSet", Thunk<H, &H::setCharSet>::Routine()},
        {VCF_RTN_NEW_OBJECT_ID, "NewObjectId", Thunk<H, &H::newObjectId>::Routine()},
        {VCF_RTN_PUT_STRING_BY_ID, "PutStringById", Thunk<H, &H::putStringById>::Routine()},
        {VCF_RTN_SET_OBJECT_INFO, "SetObjectInfo", Thunk<H, &H::setObjectInfo>::Routine()},
        {VCF_RTN_SET_STYLE, "SetStyle", Thunk<H, &H::setStyle>::Routine()},
        {VCF_RTN_SET_FORMAT_ATTRIBUTE, "SetFormatAttribute", Thunk<H, &H::setFormatAttribute>::Routine()},
    }};
}

}  // namespace detail

// The 17 routines for host class H, in routine ID order.
template <typename H>
std::span<const RoutineSlot> RoutineTable() {
    static const std::array<RoutineSlot, kRoutineCount> table = detail::MakeTable<H>();
    return table;
}

// The routine of H for `id`, or null when the filter does not call that ID.
template <typename H>
HostRoutine RoutineFor(uint16_t id) {
    for (const RoutineSlot &slot : RoutineTable<H>())
        if (slot.id == id) return slot.routine;
    return nullptr;
}

// The user words that lead the routines of H to `host`.
template <typename H>
std::pair<uint64_t, uint64_t> UserWordsOf(const H &host) {
    if constexpr (requires { host.userWords(); }) {
        return host.userWords();
    } else {
        const auto self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&host));
        return {self, detail::CheckWord(self)};
    }
}

using SetSoRtnFn = void (*)(int16_t id, HostRoutine routine, FilterInstance *instance);
using SetUserFn = void (*)(uint64_t word1, uint64_t word2, FilterInstance *instance);

// Registers the routines of `table` with setSoRtn: all of them, or those
// whose IDs are in `only` (other IDs are skipped).
void RegisterTable(std::span<const RoutineSlot> table, SetSoRtnFn setSoRtn, FilterInstance *instance);
void RegisterTable(std::span<const RoutineSlot> table, SetSoRtnFn setSoRtn, FilterInstance *instance,
                   std::span<const uint16_t> only);

// The name of a routine ID ("PutChar", ...), or "" for IDs the filter does
// not call.
const char *RoutineName(uint16_t id);

}  // namespace hostkit
