// The recording host: trampolines, the event log and its readable form.
#include "hostkit/recorder.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace hostkit {
namespace {

constexpr uint64_t kRecorderMagic = 0x5245434F52444552ull;

// The check word for a Recorder address.  Not symmetric, so swapped words
// fail the check as well.
constexpr uint64_t CheckWord(uint64_t user1) { return (user1 * 0x9E3779B97F4A7C15ull) ^ 0xD1B54A32D192ED03ull; }

// Calls whose user words named no live Recorder, process-wide.
constinit std::atomic<uint64_t> gBadUserWordCalls{0};

struct NamedRoutine {
    uint16_t id;
    const char *name;
};
constexpr std::array<NamedRoutine, 17> kNames = {{
    {VCF_RTN_PUT_CHAR, "PutChar"},
    {VCF_RTN_PUT_SPECIAL_CHAR, "PutSpecialChar"},
    {VCF_RTN_SET_CHAR_HEIGHT, "SetCharHeight"},
    {VCF_RTN_SET_TAB_STOP, "SetTabStop"},
    {VCF_RTN_PUT_BREAK, "PutBreak"},
    {VCF_RTN_START_SECTION, "StartSection"},
    {VCF_RTN_PUT_GRAPHIC, "PutGraphic"},
    {VCF_RTN_BEGIN_TAG, "BeginTag"},
    {VCF_RTN_END_TAG, "EndTag"},
    {VCF_RTN_SET_TEXT_OPTION_A, "SetTextOptionA"},
    {VCF_RTN_SET_TEXT_OPTION_B, "SetTextOptionB"},
    {VCF_RTN_SET_CHAR_SET, "SetCharSet"},
    {VCF_RTN_NEW_OBJECT_ID, "NewObjectId"},
    {VCF_RTN_PUT_STRING_BY_ID, "PutStringById"},
    {VCF_RTN_SET_OBJECT_INFO, "SetObjectInfo"},
    {VCF_RTN_SET_STYLE, "SetStyle"},
    {VCF_RTN_SET_FORMAT_ATTRIBUTE, "SetFormatAttribute"},
}};
static_assert(kNames.size() == kRoutineIds.size());

// The placement record the filter fills for every graphic, id word aside.
constexpr std::array<uint32_t, 49> kGraphicTemplate = [] {
    std::array<uint32_t, 49> w{};
    w[0] = 196;
    w[2] = 1;
    w[17] = 1;
    w[22] = 1;
    w[27] = 1;
    w[32] = 1;
    w[35] = 4;
    w[41] = 0xFFFFFFFFu;
    w[48] = 0xFFFFFFFFu;
    return w;
}();
static_assert(sizeof(GraphicRecord) == 196 && sizeof(TabStopRecord) == 16);
static_assert(sizeof(StyleDefinition) == 28 && sizeof(ObjectTagRecord) == 12);

std::vector<uint8_t> Bytes(const void *p, std::size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

}  // namespace

// The routines registered with the filter.  Each finds its Recorder from the
// user words and records; nothing thrown inside leaves through the C call.
struct RecorderTrampolines {
    template <typename F>
    static void With(uint64_t user1, uint64_t user2, F &&f) noexcept {
        Recorder *r = Recorder::Find(user1, user2);
        if (r == nullptr) return;
        try {
            f(*r);
        } catch (...) {
            ++r->callbackErrors_;
        }
    }
    static void Scalar1(uint16_t id, uint32_t a, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) { r.add(id, {a}); });
    }
    static void PutChar(uint32_t code, uint64_t u1, uint64_t u2) { Scalar1(VCF_RTN_PUT_CHAR, code, u1, u2); }
    static void PutSpecialChar(uint32_t code, uint64_t u1, uint64_t u2) {
        Scalar1(VCF_RTN_PUT_SPECIAL_CHAR, code, u1, u2);
    }
    static void SetCharHeight(uint32_t h, uint64_t u1, uint64_t u2) { Scalar1(VCF_RTN_SET_CHAR_HEIGHT, h, u1, u2); }
    static void SetTabStop(const TabStopRecord *stop, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) {
            r.add(VCF_RTN_SET_TAB_STOP, {stop != nullptr ? 1u : 0u},
                  stop != nullptr ? Bytes(stop, sizeof *stop) : std::vector<uint8_t>{});
        });
    }
    static int32_t PutBreak(uint32_t kind, uint32_t zero, uint64_t u1, uint64_t u2) {
        int32_t answer = 0;
        With(u1, u2, [&](Recorder &r) {
            const std::size_t index = r.breakCalls_++;
            r.add(VCF_RTN_PUT_BREAK, {kind, zero});
            if (r.policy_) answer = r.policy_(kind, index);
        });
        return answer;
    }
    static void StartSection(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) { r.add(VCF_RTN_START_SECTION, {a, b, c}); });
    }
    static void PutGraphic(const GraphicRecord *record, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) {
            r.add(VCF_RTN_PUT_GRAPHIC, {record != nullptr ? 1u : 0u},
                  record != nullptr ? Bytes(record, sizeof *record) : std::vector<uint8_t>{});
        });
    }
    static void BeginTag(uint32_t code, uint32_t number, const void *record, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) {
            std::size_t size = 0;
            if (code == VCF_TAG_STYLE) size = sizeof(StyleDefinition);
            if (code == VCF_TAG_OBJECT) size = sizeof(ObjectTagRecord);
            r.add(VCF_RTN_BEGIN_TAG, {code, number, record != nullptr ? 1u : 0u},
                  record != nullptr ? Bytes(record, size) : std::vector<uint8_t>{});
        });
    }
    static void EndTag(uint32_t code, uint32_t number, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) { r.add(VCF_RTN_END_TAG, {code, number}); });
    }
    static void SetTextOptionA(uint32_t a, uint32_t b, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) { r.add(VCF_RTN_SET_TEXT_OPTION_A, {a, b}); });
    }
    static void SetTextOptionB(uint32_t a, uint32_t b, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) { r.add(VCF_RTN_SET_TEXT_OPTION_B, {a, b}); });
    }
    static void SetCharSet(uint32_t code, uint64_t u1, uint64_t u2) { Scalar1(VCF_RTN_SET_CHAR_SET, code, u1, u2); }
    static void NewObjectId(uint32_t *id, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) {
            if (id == nullptr) {
                r.add(VCF_RTN_NEW_OBJECT_ID, {0u});
                return;
            }
            const uint32_t fresh = r.nextObjectId_++;
            *id = fresh;
            r.add(VCF_RTN_NEW_OBJECT_ID, {1u, fresh});
        });
    }
    static void PutStringById(uint32_t id, uint64_t u1, uint64_t u2) {
        Scalar1(VCF_RTN_PUT_STRING_BY_ID, id, u1, u2);
    }
    static void SetObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b, uint64_t u1, uint64_t u2) {
        With(u1, u2, [&](Recorder &r) { r.add(VCF_RTN_SET_OBJECT_INFO, {item, kind, a, b}); });
    }
    static void SetStyle(uint32_t style, uint64_t u1, uint64_t u2) { Scalar1(VCF_RTN_SET_STYLE, style, u1, u2); }
    static void SetFormatAttribute(uint32_t group, uint32_t item, uint32_t value, uint32_t zero, uint64_t u1,
                                   uint64_t u2) {
        With(u1, u2, [&](Recorder &r) { r.add(VCF_RTN_SET_FORMAT_ATTRIBUTE, {group, item, value, zero}); });
    }
};

// ---------------------------------------------------------------------------

Recorder::Recorder() : magic_(kRecorderMagic), badBase_(gBadUserWordCalls.load()) {}

Recorder::~Recorder() { magic_ = 0; }

Recorder *Recorder::Find(uint64_t user1, uint64_t user2) {
    if (user1 != 0 && user2 == CheckWord(user1)) {
        auto *r = reinterpret_cast<Recorder *>(static_cast<uintptr_t>(user1));
        if (r->magic_ == kRecorderMagic) return r;
    }
    gBadUserWordCalls.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

std::pair<uint64_t, uint64_t> Recorder::userWords() const {
    const auto self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
    return {self, CheckWord(self)};
}

void Recorder::setBreakPolicy(BreakPolicy policy) { policy_ = std::move(policy); }

void Recorder::add(uint16_t routine, std::vector<uint64_t> args, std::vector<uint8_t> record) {
    events_.push_back(Event{routine, std::move(args), std::move(record)});
}

void Recorder::truncate(std::size_t count) {
    if (count < events_.size()) events_.resize(count);
}

void Recorder::clear() {
    events_.clear();
    breakCalls_ = 0;
    nextObjectId_ = 1;
    callbackErrors_ = 0;
    badBase_ = gBadUserWordCalls.load();
}

uint64_t Recorder::badUserWordCalls() const { return gBadUserWordCalls.load() - badBase_; }

HostRoutine Recorder::Routine(uint16_t id) {
    using T = RecorderTrampolines;
    switch (id) {
    case VCF_RTN_PUT_CHAR: return reinterpret_cast<HostRoutine>(&T::PutChar);
    case VCF_RTN_PUT_SPECIAL_CHAR: return reinterpret_cast<HostRoutine>(&T::PutSpecialChar);
    case VCF_RTN_SET_CHAR_HEIGHT: return reinterpret_cast<HostRoutine>(&T::SetCharHeight);
    case VCF_RTN_SET_TAB_STOP: return reinterpret_cast<HostRoutine>(&T::SetTabStop);
    case VCF_RTN_PUT_BREAK: return reinterpret_cast<HostRoutine>(&T::PutBreak);
    case VCF_RTN_START_SECTION: return reinterpret_cast<HostRoutine>(&T::StartSection);
    case VCF_RTN_PUT_GRAPHIC: return reinterpret_cast<HostRoutine>(&T::PutGraphic);
    case VCF_RTN_BEGIN_TAG: return reinterpret_cast<HostRoutine>(&T::BeginTag);
    case VCF_RTN_END_TAG: return reinterpret_cast<HostRoutine>(&T::EndTag);
    case VCF_RTN_SET_TEXT_OPTION_A: return reinterpret_cast<HostRoutine>(&T::SetTextOptionA);
    case VCF_RTN_SET_TEXT_OPTION_B: return reinterpret_cast<HostRoutine>(&T::SetTextOptionB);
    case VCF_RTN_SET_CHAR_SET: return reinterpret_cast<HostRoutine>(&T::SetCharSet);
    case VCF_RTN_NEW_OBJECT_ID: return reinterpret_cast<HostRoutine>(&T::NewObjectId);
    case VCF_RTN_PUT_STRING_BY_ID: return reinterpret_cast<HostRoutine>(&T::PutStringById);
    case VCF_RTN_SET_OBJECT_INFO: return reinterpret_cast<HostRoutine>(&T::SetObjectInfo);
    case VCF_RTN_SET_STYLE: return reinterpret_cast<HostRoutine>(&T::SetStyle);
    case VCF_RTN_SET_FORMAT_ATTRIBUTE: return reinterpret_cast<HostRoutine>(&T::SetFormatAttribute);
    default: return nullptr;
    }
}

void Recorder::registerRoutines(SetSoRtnFn setSoRtn, FilterInstance *instance) const {
    registerRoutines(setSoRtn, instance, kRoutineIds);
}

void Recorder::registerRoutines(SetSoRtnFn setSoRtn, FilterInstance *instance,
                                std::span<const uint16_t> ids) const {
    if (setSoRtn == nullptr) return;
    for (uint16_t id : ids) {
        if (HostRoutine routine = Routine(id)) setSoRtn(static_cast<int16_t>(id), routine, instance);
    }
}

const char *RoutineName(uint16_t id) {
    for (const NamedRoutine &n : kNames) {
        if (n.id == id) return n.name;
    }
    return "";
}

// ---------------------------------------------------------------------------
// Readable form

namespace {

// Concatenation by appending: chained operator+ on temporaries trips a false
// -Wrestrict in GCC 12 at -O2.
template <typename... Parts>
std::string Cat(const Parts &...parts) {
    std::string s;
    (s.append(parts), ...);
    return s;
}

std::string Hex32(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08" PRIX64, v);
    return buf;
}

std::string Word(uint32_t v) { return v < 65536 ? std::to_string(v) : Hex32(v); }

std::vector<uint32_t> Words(const std::vector<uint8_t> &record) {
    std::vector<uint32_t> words(record.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), record.data(), words.size() * 4);
    return words;
}

std::string HexBytes(const std::vector<uint8_t> &record) {
    std::string s = "{hex ";
    char buf[4];
    for (uint8_t b : record) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s + "}";
}

// "{w0,w1,...}", or the raw bytes when the size is not `words` words.
std::string RecordWords(const std::vector<uint8_t> &record, std::size_t words) {
    if (record.size() != words * 4) return HexBytes(record);
    std::string s = "{";
    bool first = true;
    for (uint32_t w : Words(record)) {
        if (!first) s += ",";
        s += Word(w);
        first = false;
    }
    return s + "}";
}

std::string GraphicText(const std::vector<uint8_t> &record) {
    if (record.size() != sizeof(GraphicRecord)) return HexBytes(record);
    const std::vector<uint32_t> w = Words(record);
    std::string s = Cat("{id=", std::to_string(w[VCF_GRAPHIC_ID_WORD]));
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i == VCF_GRAPHIC_ID_WORD || w[i] == kGraphicTemplate[i]) continue;
        s += Cat(" w", std::to_string(i), "=", Word(w[i]));
    }
    s += '}';
    return s;
}

uint64_t Arg(const Event &e, std::size_t i) { return i < e.args.size() ? e.args[i] : 0; }

std::string Decimal(const Event &e) {
    std::string s;
    for (uint64_t a : e.args) {
        s += ' ';
        s += std::to_string(a);
    }
    return s;
}

bool PointerPresent(const Event &e, std::size_t i) { return Arg(e, i) != 0; }

std::string FormatOne(const Event &e) {
    const std::string name = RoutineName(e.routine);
    switch (e.routine) {
    case VCF_RTN_PUT_CHAR: {
        char buf[24];
        std::snprintf(buf, sizeof buf, "char U+%04" PRIX64, Arg(e, 0));
        return buf;
    }
    case VCF_RTN_SET_CHAR_SET: return Cat(name, " ", Hex32(Arg(e, 0)));
    case VCF_RTN_SET_TAB_STOP:
        return Cat(name, " ", PointerPresent(e, 0) ? RecordWords(e.record, 4) : std::string("null"));
    case VCF_RTN_PUT_GRAPHIC:
        return Cat(name, " ", PointerPresent(e, 0) ? GraphicText(e.record) : std::string("null"));
    case VCF_RTN_BEGIN_TAG: {
        std::string s = Cat(name, " ", Hex32(Arg(e, 0)), " ", std::to_string(Arg(e, 1)));
        if (!PointerPresent(e, 2)) return Cat(s, " null");
        if (!e.record.empty()) s = Cat(s, " ", RecordWords(e.record, e.record.size() / 4));
        return s;
    }
    case VCF_RTN_END_TAG: return Cat(name, " ", Hex32(Arg(e, 0)), " ", std::to_string(Arg(e, 1)));
    case VCF_RTN_NEW_OBJECT_ID:
        return Cat(name, " ", PointerPresent(e, 0) ? std::to_string(Arg(e, 1)) : std::string("null"));
    default:
        if (name.empty()) return Cat("Routine ", std::to_string(e.routine), Decimal(e));
        return Cat(name, Decimal(e));
    }
}

bool PrintableChar(const Event &e) {
    return e.routine == VCF_RTN_PUT_CHAR && !e.args.empty() && e.args[0] >= 0x20 && e.args[0] <= 0x7E;
}

}  // namespace

std::vector<std::string> EventLines(std::span<const Event> events) {
    std::vector<std::string> lines;
    std::string chars;
    bool inChars = false;
    for (const Event &e : events) {
        if (PrintableChar(e)) {
            const char c = static_cast<char>(e.args[0]);
            if (c == '"' || c == '\\') chars += '\\';
            chars += c;
            inChars = true;
            continue;
        }
        if (inChars) {
            lines.push_back(Cat("chars \"", chars, "\""));
            chars.clear();
            inChars = false;
        }
        lines.push_back(FormatOne(e));
    }
    if (inChars) lines.push_back(Cat("chars \"", chars, "\""));
    return lines;
}

std::string FormatEvents(std::span<const Event> events) {
    std::string text;
    for (const std::string &line : EventLines(events)) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace hostkit
