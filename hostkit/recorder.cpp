// The recording host: its routines, the event log and its readable form.
#include "hostkit/recorder.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace hostkit {
namespace {

// Keeps a log of the filter's output calls and turns such logs into text lines. Callbacks reach
// their Recorder through two user words, which FromUserWords checks before it uses the address in
// them. The recording methods all end in add, which appends to events_, so the log keeps call
// order. EventLines walks a log, gathers runs of printable characters itself and passes other
// events to AppendEventLine, which picks the form of each argument by the routine's shapes. The
// user words hold the Recorder's address, so it must stay where it is while they are in use.
constexpr uint64_t kRecorderMagic = 0x5245434F52444552ull;

// The check word for a Recorder address.  Not symmetric, so swapped words
// fail the check as well.
constexpr uint64_t CheckWord(uint64_t user1) { return (user1 * 0x9E3779B97F4A7C15ull) ^ 0xD1B54A32D192ED03ull; }

// Calls whose user words named no live Recorder, process-wide.
constinit std::atomic<uint64_t> gBadUserWordCalls{0};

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
// kGraphicTemplate has 49 words and 49 * 4 = 196, so a record that passes AppendGraphic's size
// check covers each index its loop reads.
static_assert(sizeof(GraphicRecord) == 196 && sizeof(TabStopRecord) == 16);
static_assert(sizeof(StyleDefinition) == 28 && sizeof(ObjectTagRecord) == 12);

}  // namespace

// The process-wide count is taken as a base here, so mismatched calls from before this Recorder do
// not show in badUserWordCalls().
Recorder::Recorder() : magic_(kRecorderMagic), badBase_(gBadUserWordCalls.load()) {}

Recorder::~Recorder() { magic_ = 0; }

Recorder *Recorder::FromUserWords(uint64_t user1, uint64_t user2) {
    // The check word is compared before the address is dereferenced, so a mismatched pair is never
    // followed as a pointer. Zero needs its own test because CheckWord(0) is a fixed non-zero
    // constant that a caller could match with a null address.
    if (user1 != 0 && user2 == CheckWord(user1)) {
        auto *r = reinterpret_cast<Recorder *>(static_cast<uintptr_t>(user1));
        if (r->magic_ == kRecorderMagic) return r;
    }
    // Relaxed order is enough: the counter stands alone and publishes no other data.
    gBadUserWordCalls.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

std::pair<uint64_t, uint64_t> Recorder::userWords() const {
    const auto self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
    return {self, CheckWord(self)};
}

void Recorder::setBreakPolicy(BreakPolicy policy) { policy_ = std::move(policy); }

// The arguments and record bytes are copied into vectors the event owns. When an allocation
// throws, the event is lost, the log stays as it was and callbackErrors_ goes up, so that count
// covers more than policy exceptions.
void Recorder::add(const CallData &call) noexcept {
    try {
        const std::span<const uint64_t> args = call.args();
        const std::span<const uint8_t> bytes = call.bytes();
        events_.push_back(Event{call.routine, std::vector<uint64_t>(args.begin(), args.end()),
                                std::vector<uint8_t>(bytes.begin(), bytes.end())});
    } catch (...) {
        ++callbackErrors_;
    }
}

int32_t Recorder::putBreak(uint32_t kind, uint32_t zero) noexcept {
    // The index is taken before the increment, so the first call passes 0. The counter moves even
    // when no policy is set.
    const std::size_t index = breakCalls_++;
    // Logged before the policy runs, so a policy that looks at events() finds this break there,
    // and a throwing policy does not lose it.
    add(routine::PutBreak::Data(kind, zero));
    if (!policy_) return 0;
    try {
        return policy_(kind, index);
    } catch (...) {
        ++callbackErrors_;
        return 0;
    }
}

void Recorder::newObjectId(uint32_t *id) noexcept {
    // The number must be written before the call data is built from the pointer, because the
    // readable form shows the value handed out. A null pointer uses up no number.
    if (id != nullptr) *id = nextObjectId_++;
    add(routine::NewObjectId::Data(id));
}

void Recorder::truncate(std::size_t count) {
    // The test keeps resize from growing the log with empty events when count is beyond its end.
    if (count < events_.size()) events_.resize(count);
}

void Recorder::clear() {
    events_.clear();
    breakCalls_ = 0;
    nextObjectId_ = 1;
    callbackErrors_ = 0;
    // Moves this Recorder's base up instead of zeroing the shared counter, which would upset the
    // difference other Recorders compute.
    badBase_ = gBadUserWordCalls.load();
}

uint64_t Recorder::badUserWordCalls() const { return gBadUserWordCalls.load() - badBase_; }

HostRoutine Recorder::Routine(uint16_t id) { return RoutineFor<Recorder>(id); }

void Recorder::registerRoutines(SetSoRtnFn setSoRtn, FilterInstance *instance) const {
    RegisterTable(RoutineTable<Recorder>(), setSoRtn, instance);
}

void Recorder::registerRoutines(SetSoRtnFn setSoRtn, FilterInstance *instance,
                                std::span<const uint16_t> ids) const {
    RegisterTable(RoutineTable<Recorder>(), setSoRtn, instance, ids);
}

// ---------------------------------------------------------------------------
// Readable form

namespace {

void AppendDecimal(std::string &out, uint64_t v) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%" PRIu64, v);
    out.append(buf, static_cast<std::size_t>(n));
}

void AppendHex32(std::string &out, uint64_t v) {
    char buf[24];
    // Eight digits is a minimum width: 0x1C gives 0x0000001C, while a value above 32 bits prints
    // in full, at most 18 characters.
    const int n = std::snprintf(buf, sizeof buf, "0x%08" PRIX64, v);
    out.append(buf, static_cast<std::size_t>(n));
}

void AppendWord(std::string &out, uint32_t v) {
    // 65535 prints as 65535, 65536 as 0x00010000.
    if (v < 65536) AppendDecimal(out, v);
    else AppendHex32(out, v);
}

uint32_t WordAt(std::span<const uint8_t> record, std::size_t i) {
    uint32_t w;
    // Copied because a byte span promises no alignment for a uint32_t. There is no bounds check:
    // callers compare the record's size first.
    std::memcpy(&w, record.data() + 4 * i, 4);
    return w;
}

void AppendHexBytes(std::string &out, std::span<const uint8_t> record) {
    out += "{hex ";
    char buf[4];
    for (uint8_t b : record) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    out += '}';
}

// "{w0,w1,...}", or the raw bytes when the size is not `words` words.
void AppendRecordWords(std::string &out, std::span<const uint8_t> record, std::size_t words) {
    if (record.size() != words * 4) return AppendHexBytes(out, record);
    out += '{';
    for (std::size_t i = 0; i < words; ++i) {
        if (i != 0) out += ',';
        AppendWord(out, WordAt(record, i));
    }
    out += '}';
}

void AppendGraphic(std::string &out, std::span<const uint8_t> record) {
    if (record.size() != sizeof(GraphicRecord)) return AppendHexBytes(out, record);
    out += "{id=";
    AppendDecimal(out, WordAt(record, VCF_GRAPHIC_ID_WORD));
    for (std::size_t i = 0; i < kGraphicTemplate.size(); ++i) {
        const uint32_t w = WordAt(record, i);
        // The id is already printed, so its word is skipped here. A record with id 7 that differs
        // from the template only by 3 at word 2 gives "{id=7 w2=3}".
        if (i == VCF_GRAPHIC_ID_WORD || w == kGraphicTemplate[i]) continue;
        out += " w";
        AppendDecimal(out, i);
        out += '=';
        AppendWord(out, w);
    }
    out += '}';
}

bool PrintableChar(const Event &e) { return e.routine == VCF_RTN_PUT_CHAR && !e.args.empty() && IsPrintableCode(e.args[0]); }

void AppendChars(std::string &out, std::string_view chars) {
    out += "chars \"";
    out += chars;
    out += '"';
}

}  // namespace

namespace {

// One argument of a known routine, after a blank where it shows at all;
// `at` moves past the words it takes.
void AppendArgument(std::string &out, const RoutineInfo &info, Shape shape, std::span<const uint64_t> args,
                    std::size_t &at, std::span<const uint8_t> record) {
    // An event with fewer arguments than its routine declares reads the absent ones as 0 instead
    // of running past the span.
    const auto arg = [&args](std::size_t i) -> uint64_t { return i < args.size() ? args[i] : 0; };
    const uint64_t word = arg(at++);
    switch (shape) {
    case Shape::Word:
    case Shape::Char:
        out += ' ';
        AppendDecimal(out, word);
        return;
    case Shape::Hex:
        out += ' ';
        AppendHex32(out, word);
        return;
    case Shape::Record:
        out += ' ';
        if (word != 0) AppendRecordWords(out, record, info.recordBytes / 4);
        else out += "null";
        return;
    case Shape::Graphic:
        out += ' ';
        if (word != 0) AppendGraphic(out, record);
        else out += "null";
        return;
    case Shape::TagRecord:
        if (word == 0) {
            out += " null";
        } else if (!record.empty()) {
            out += ' ';
            // The word count comes from the record itself, since tag records vary in size. Ten
            // bytes give 2 words, and as 8 is not 10 they come out as hex.
            AppendRecordWords(out, record, record.size() / 4);
        }
        return;
    case Shape::NewId:
        out += ' ';
        // This shape takes two argument words, first the pointer and then the number written
        // through it. Only the number is shown.
        if (word != 0) AppendDecimal(out, arg(at++));
        else out += "null";
        return;
    }
}

}  // namespace

void AppendEventLine(std::string &out, uint16_t routine, std::span<const uint64_t> args,
                     std::span<const uint8_t> record) {
    const RoutineInfo *info = FindRoutine(routine);
    if (info == nullptr) {
        out += "Routine ";
        AppendDecimal(out, routine);
        for (uint64_t a : args) {
            out += ' ';
            AppendDecimal(out, a);
        }
        return;
    }
    // Tested ahead of the general loop, which would print the code as a decimal after the
    // routine's name.
    if (info->shapes[0] == Shape::Char) {
        char buf[24];
        const int n = std::snprintf(buf, sizeof buf, "char U+%04" PRIX64, args.empty() ? 0 : args[0]);
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    out += info->name;
    std::size_t at = 0;
    // i counts declared parameters and at counts argument words; they part after a NewId, which
    // can take two words for one parameter.
    for (std::size_t i = 0; i < info->arity; ++i) AppendArgument(out, *info, info->shapes[i], args, at, record);
}

std::vector<std::string> EventLines(std::span<const Event> events) {
    std::vector<std::string> lines;
    std::string chars;
    bool inChars = false;
    for (const Event &e : events) {
        if (PrintableChar(e)) {
            AppendCharsChar(chars, static_cast<char>(e.args[0]));
            inChars = true;
            continue;
        }
        // The pending run is written before the event that ended it, which keeps call order: H, i,
        // PutBreak gives the line chars "Hi" and then the PutBreak line. A non-printable PutChar
        // ends a run too.
        if (inChars) {
            lines.emplace_back();
            AppendChars(lines.back(), chars);
            chars.clear();
            inChars = false;
        }
        lines.emplace_back();
        AppendEventLine(lines.back(), e.routine, e.args, e.record);
    }
    // A log that ends in printable characters has no later event to write out its last run.
    if (inChars) {
        lines.emplace_back();
        AppendChars(lines.back(), chars);
    }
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
