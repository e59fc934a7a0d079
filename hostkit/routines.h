// The output routines a host registers with the filter, made for any host
// class from the table of host calls (calls.h).
//
// A host is a class derived from hostkit::Host.  For each routine it
// handles it defines the member of the routine's name in calls.h with the
// routine's own arguments (without the user words), e.g. putChar(code),
// putBreak(kind, zero); or it takes every call it has no member for in one
//   template <typename R, typename... A> Answer onCall(R, A... args);
// (R is routine::PutChar, ...: its ID, name and shapes; R::Data(args...)
// the call as data).  A routine a host takes neither way does nothing
// (PutBreak answers 0).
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

#include "hostkit/calls.h"
#include "vcfilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace hostkit {

// What every host has: what the session driver reads back after each
// VwStreamRead (whether the section ended, whether a stop was answered),
// kept by the PutBreak routine.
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

// The C routine of R for host class H: the routine's own arguments, then
// the user words.  PutBreak also tells the Host what was answered.
template <typename H, typename R, typename Arguments = typename R::Arguments>
struct Thunk;

template <typename H, typename R, typename... Args>
struct Thunk<H, R, std::tuple<Args...>> {
    using Answer = typename R::Answer;
    static Answer Call(typename Args::Type... args, uint64_t user1, uint64_t user2) {
        H *host = FindHost<H>(user1, user2);
        if (host == nullptr) return Answer();
        if constexpr (R::kId == VCF_RTN_PUT_BREAK) {
            const Answer answer = Deliver<R>(*host, args...);
            const auto kind = [](uint32_t k, auto...) { return k; };
            static_cast<Host *>(host)->noteBreak(kind(args...), answer);
            return answer;
        } else {
            return Deliver<R>(*host, args...);
        }
    }
    static_assert(std::is_same_v<decltype(&Call), typename R::CType>, "the row's arguments are not the C type's");
    static HostRoutine Routine() { return reinterpret_cast<HostRoutine>(&Call); }
};

template <typename H>
std::array<RoutineSlot, kRoutineCount> MakeTable() {
    return []<typename... R>(RoutineList<R...>) {
        return std::array<RoutineSlot, kRoutineCount>{RoutineSlot{R::kId, R::kName, Thunk<H, R>::Routine()}...};
    }(AllRoutines{});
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
