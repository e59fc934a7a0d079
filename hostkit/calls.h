// The host calls: the output routines the filter calls, in one table, and
// what is made of it for every host -- a type per routine, the call taken
// as data (CallData) and handed to a host's member.
//
// Everything that carries, records, hashes, shows or replays a call is made
// from HOSTKIT_CALLS: the trampolines (routines.h), the recording host and
// its text (recorder.h), the checking host, the relay's records
// (relay.h), and vcftrace.  A new routine is a new row.
#pragma once

#include "vcfilter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace hostkit {

// How an argument is passed, kept and shown.  Every word is 32 bits; a
// pointer travels as a word 1 (present) or 0 (null) and, for a record, the
// bytes it names.
namespace arg {
struct Word {   // shown in decimal
    using Type = uint32_t;
};
struct Hex {   // shown as 0x%08X (tag codes, character sets)
    using Type = uint32_t;
};
struct Char {   // a character code: the line is "char U+%04X"
    using Type = uint32_t;
};
template <typename R>
struct Record {   // a record of its own size, shown as its words
    using Type = const R *;
    using Bytes = R;
};
struct Graphic {   // the placement record, shown as what differs from the usual one
    using Type = const GraphicRecord *;
    using Bytes = GraphicRecord;
};
struct TagRecord {   // BeginTag's record: its size goes by the tag code (TagRecordSize)
    using Type = const void *;
};
struct NewId {   // where the host writes a fresh object id; kept as {1, id} or {0}
    using Type = uint32_t *;
};
}  // namespace arg

// clang-format off
// The routines the filter calls, one row each, in ID order:
//   ID, name, the host's member, the routine's C type (vcfilter.h), and
//   its arguments in call order (the user words follow them all).
#define HOSTKIT_CALLS(X)                                                                                    \
/*  ID   Name                member              C type                   arguments                    */ \
  X(1,   PutChar,            putChar,            VcfPutCharFn,            Char)                           \
  X(2,   PutSpecialChar,     putSpecialChar,     VcfPutSpecialCharFn,     Word)                           \
  X(3,   SetCharHeight,      setCharHeight,      VcfSetCharHeightFn,      Word)                           \
  X(4,   SetTabStop,         setTabStop,         VcfSetTabStopFn,         Record<TabStopRecord>)          \
  X(5,   PutBreak,           putBreak,           VcfPutBreakFn,           Word, Word)                     \
  X(18,  StartSection,       startSection,       VcfStartSectionFn,       Word, Word, Word)               \
  X(45,  PutGraphic,         putGraphic,         VcfPutGraphicFn,         Graphic)                        \
  X(49,  BeginTag,           beginTag,           VcfBeginTagFn,           Hex, Word, TagRecord)           \
  X(50,  EndTag,             endTag,             VcfEndTagFn,             Hex, Word)                      \
  X(88,  SetTextOptionA,     setTextOptionA,     VcfSetTextOptionFn,      Word, Word)                     \
  X(89,  SetTextOptionB,     setTextOptionB,     VcfSetTextOptionFn,      Word, Word)                     \
  X(90,  SetCharSet,         setCharSet,         VcfSetCharSetFn,         Hex)                            \
  X(96,  NewObjectId,        newObjectId,        VcfNewObjectIdFn,        NewId)                          \
  X(97,  PutStringById,      putStringById,      VcfPutStringByIdFn,      Word)                           \
  X(99,  SetObjectInfo,      setObjectInfo,      VcfSetObjectInfoFn,      Word, Word, Word, Word)         \
  X(138, SetStyle,           setStyle,           VcfSetStyleFn,           Word)                           \
  X(141, SetFormatAttribute, setFormatAttribute, VcfSetFormatAttributeFn, Word, Word, Word, Word)
// clang-format on

// The bytes of BeginTag's record: a style definition for a style tag, an
// attachment's record for an object tag, none for any other code.
constexpr std::size_t TagRecordSize(uint32_t code) {
    if (code == VCF_TAG_STYLE) return sizeof(StyleDefinition);
    if (code == VCF_TAG_OBJECT) return sizeof(ObjectTagRecord);
    return 0;
}
inline constexpr std::size_t kLongestTagRecord = std::max(sizeof(StyleDefinition), sizeof(ObjectTagRecord));

// How an argument is shown, for the table of all routines below.
enum class Shape : uint8_t { Word, Hex, Char, Record, Graphic, TagRecord, NewId };

namespace detail {

template <typename A>
constexpr Shape ShapeOf() {
    if constexpr (std::is_same_v<A, arg::Word>) return Shape::Word;
    else if constexpr (std::is_same_v<A, arg::Hex>) return Shape::Hex;
    else if constexpr (std::is_same_v<A, arg::Char>) return Shape::Char;
    else if constexpr (std::is_same_v<A, arg::Graphic>) return Shape::Graphic;
    else if constexpr (std::is_same_v<A, arg::TagRecord>) return Shape::TagRecord;
    else if constexpr (std::is_same_v<A, arg::NewId>) return Shape::NewId;
    else return Shape::Record;
}

template <typename A>
constexpr std::size_t RecordBytesOf() {
    if constexpr (requires { typename A::Bytes; }) return sizeof(typename A::Bytes);
    else if constexpr (std::is_same_v<A, arg::TagRecord>) return kLongestTagRecord;
    else return 0;
}

template <typename Fn>
struct AnswerOf;
template <typename R, typename... A>
struct AnswerOf<R (*)(A...)> {
    using Type = R;
};

}  // namespace detail

// The most words a call keeps (SetObjectInfo, SetFormatAttribute).
inline constexpr std::size_t kMostCallWords = 4;

// One call as data, in the form the recording host keeps it: the words in
// call order (a pointer as 1 or 0; NewObjectId's as {1, id} or {0}) and the
// record a pointer names.
struct CallData {
    uint16_t routine = 0;
    uint8_t count = 0;
    std::array<uint64_t, kMostCallWords> words{};
    const uint8_t *record = nullptr;
    std::size_t recordSize = 0;

    std::span<const uint64_t> args() const { return {words.data(), count}; }
    std::span<const uint8_t> bytes() const { return {record, record != nullptr ? recordSize : 0}; }
};

// What each routine is, for code that meets calls at run time.
struct RoutineInfo {
    uint16_t id;
    const char *name;
    uint8_t arity;                    // arguments of the call (not words kept)
    std::array<Shape, 4> shapes;      // of each argument
    uint16_t recordBytes;             // the most record bytes a call carries
};

// The type of one routine: its ID, name, answer and argument shapes, its
// position in the table, and the host's member by name.
template <uint16_t Id, typename Fn, typename... Args>
struct RoutineSpec {
    static constexpr uint16_t kId = Id;
    using Answer = typename detail::AnswerOf<Fn>::Type;
    using CType = Fn;
    using Arguments = std::tuple<Args...>;
    static constexpr std::size_t kArity = sizeof...(Args);
    // The most record bytes a call carries.
    static constexpr std::size_t kRecordBytes = (std::size_t{0} + ... + detail::RecordBytesOf<Args>());
    static constexpr std::array<Shape, 4> kShapes = [] {
        std::array<Shape, 4> s{};
        std::size_t i = 0;
        ((s[i++] = detail::ShapeOf<Args>()), ...);
        return s;
    }();

    // The call as data, after the host answered (a NewObjectId's id is read
    // from where the host wrote it).
    static CallData Data(typename Args::Type... a) {
        CallData c;
        c.routine = Id;
        const auto all = std::make_tuple(a...);
        (keep<Args>(c, a, std::get<0>(all)), ...);
        return c;
    }

private:
    template <typename A, typename T, typename First>
    static void keep(CallData &c, T value, First first) {
        if constexpr (std::is_same_v<A, arg::NewId>) {
            c.words[c.count++] = value != nullptr ? 1 : 0;
            if (value != nullptr) c.words[c.count++] = *value;
        } else if constexpr (std::is_pointer_v<T>) {
            c.words[c.count++] = value != nullptr ? 1 : 0;
            std::size_t size = detail::RecordBytesOf<A>();
            if constexpr (std::is_same_v<A, arg::TagRecord>) size = TagRecordSize(static_cast<uint32_t>(first));
            if (value != nullptr && size != 0) {
                c.record = static_cast<const uint8_t *>(static_cast<const void *>(value));
                c.recordSize = size;
            }
        } else {
            c.words[c.count++] = value;
        }
    }
};

// One type per routine: routine::PutChar, ... with kId, kName, kIndex and
// Named(host, args...), the host's member of that name.
namespace routine {
using namespace arg;
#define HOSTKIT_ROUTINE_TYPE(ID, Name, member, CType, ...)                               \
    struct Name : RoutineSpec<ID, CType, __VA_ARGS__> {                                  \
        static constexpr const char *kName = #Name;                                      \
        template <typename H, typename... A>                                             \
        static auto Named(H &host, A... a) -> decltype(host.member(a...)) {              \
            return host.member(a...);                                                    \
        }                                                                                \
    };
HOSTKIT_CALLS(HOSTKIT_ROUTINE_TYPE)
#undef HOSTKIT_ROUTINE_TYPE
}  // namespace routine

template <typename... R>
struct RoutineList {
    static constexpr std::size_t kCount = sizeof...(R);
};
#define HOSTKIT_ROUTINE_NAME(ID, Name, ...) , routine::Name
namespace detail {
template <typename First, typename... R>
using DropFirst = RoutineList<R...>;
struct NoRoutine {};
}  // namespace detail
// Every routine, in ID order.
using AllRoutines = detail::DropFirst<detail::NoRoutine HOSTKIT_CALLS(HOSTKIT_ROUTINE_NAME)>;
#undef HOSTKIT_ROUTINE_NAME

inline constexpr std::size_t kRoutineCount = AllRoutines::kCount;

// The position of R in the table (0 for PutChar, ...).
template <typename R>
constexpr std::size_t IndexOf() {
    return []<typename... All>(RoutineList<All...>) {
        std::size_t i = 0;
        const bool found = ((std::is_same_v<R, All> ? true : (++i, false)) || ...);
        return found ? i : kRoutineCount;
    }(AllRoutines{});
}

// Every routine at run time, in ID order.
inline constexpr std::array<RoutineInfo, kRoutineCount> kRoutineInfo = []<typename... R>(RoutineList<R...>) {
    return std::array<RoutineInfo, kRoutineCount>{
        RoutineInfo{R::kId, R::kName, static_cast<uint8_t>(R::kArity), R::kShapes,
                    static_cast<uint16_t>(R::kRecordBytes)}...};
}(AllRoutines{});

// The routine IDs the filter calls, in ID order.
inline constexpr std::array<uint16_t, kRoutineCount> kRoutineIds = [] {
    std::array<uint16_t, kRoutineCount> ids{};
    for (std::size_t i = 0; i < kRoutineCount; ++i) ids[i] = kRoutineInfo[i].id;
    return ids;
}();

// The routine of `id`, or null when the filter does not call it.
constexpr const RoutineInfo *FindRoutine(uint16_t id) {
    for (const RoutineInfo &r : kRoutineInfo)
        if (r.id == id) return &r;
    return nullptr;
}

// Hands a call of R to a host: its member of R's name when it has one,
// else its onCall(R{}, args...) when it has that, else nothing (the answer
// is 0).  A host with beforeCall(R{}, args...) sees every call first.
template <typename R, typename H, typename... A>
[[gnu::always_inline]] inline typename R::Answer Deliver(H &host, A... a) {
    using Answer = typename R::Answer;
    if constexpr (requires { host.beforeCall(R{}, a...); }) host.beforeCall(R{}, a...);
    if constexpr (requires { R::Named(host, a...); }) {
        if constexpr (std::is_void_v<decltype(R::Named(host, a...))>) {
            R::Named(host, a...);
            return Answer();
        } else {
            return static_cast<Answer>(R::Named(host, a...));
        }
    } else if constexpr (requires { host.onCall(R{}, a...); }) {
        if constexpr (std::is_void_v<decltype(host.onCall(R{}, a...))>) {
            host.onCall(R{}, a...);
            return Answer();
        } else {
            return static_cast<Answer>(host.onCall(R{}, a...));
        }
    } else {
        return Answer();
    }
}

}  // namespace hostkit
