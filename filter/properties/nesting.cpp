// Components of a vCalendar input: which BEGIN opens an entry, which one is
// nested in it, and which END closes what.  Both passes read the BEGIN and
// END lines through the same rules, so they agree on where an entry ends.
//
//   [calendar] entry [nested ...]     the open components, outermost first
//
// An entry is a component opened while none is open (VCALENDAR aside): an
// event, to-do, journal entry, free/busy time or time zone, or any other
// name written at that level.  What opens inside it is rendered in place,
// under a heading of its own, and the entry goes on after its END.
//
// A vCard input keeps the same record of its cards: the card a section
// shows, then each BEGIN:VCARD written inside it (an AGENT's card aside,
// which its handler passes over), rendered in place under the heading
// "Card"; the card goes on after the nested card's END.
#include "host/routines.h"
#include "input/reader.h"
#include "input/tokenizer.h"
#include "properties/properties.h"
#include "render/render.h"

#include <limits>
#include <string_view>

namespace vcf {
namespace {

struct KindName {
    std::string_view folded;
    ComponentKind kind;
    uint32_t label;     // the heading's label; 0 when there is none
};
constexpr std::array<KindName, 9> kKindNames = {{
    {"vcalendar", ComponentKind::Calendar, 0},
    {"vevent", ComponentKind::Event, VCF_LABEL_EVENT},
    {"vtodo", ComponentKind::Todo, VCF_LABEL_TODO},
    {"vjournal", ComponentKind::Journal, VCF_LABEL_JOURNAL},
    {"vfreebusy", ComponentKind::FreeBusy, VCF_LABEL_FREEBUSY_ENTRY},
    {"vtimezone", ComponentKind::TimeZone, VCF_LABEL_TIMEZONE_ENTRY},
    {"valarm", ComponentKind::Alarm, VCF_LABEL_ALARM},
    {"standard", ComponentKind::Standard, VCF_LABEL_STANDARD_TIME},
    {"daylight", ComponentKind::Daylight, VCF_LABEL_DAYLIGHT_TIME},
}};

uint32_t HeadingLabel(ComponentKind kind) {
    for (const KindName &k : kKindNames)
        if (k.kind == kind) return k.label;
    return 0;
}

bool IsEntryKind(ComponentKind kind) { return kind >= ComponentKind::Event && kind <= ComponentKind::TimeZone; }

// A stored code the filter does not know reads as Other.
ComponentKind StoredKind(const Nesting &n, std::size_t level) {
    const ComponentKind k = n.kinds[level];
    return k >= ComponentKind::Calendar && k <= ComponentKind::Other ? k : ComponentKind::Other;
}

uint32_t HashName(std::string_view folded) {
    uint32_t h = 2166136261u;
    for (const char c : folded) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// The name of a BEGIN or END line, read from its value: as written, its
// kind, and for other names the hash of the folded name.
struct ComponentName {
    char text[kTextSize];
    std::string_view written;
    ComponentKind kind;
    uint32_t hash;
};

void ReadComponentName(ComponentName &name, Instance *inst) {
    const std::size_t length = ReadValueText(name.text, inst);
    // ComponentNameIn, folded as it is found.
    std::size_t begin = 0;
    while (begin < length && (name.text[begin] == ' ' || name.text[begin] == '\t')) ++begin;
    char folded[kTextSize];
    std::size_t n = 0;
    for (; begin + n < length; ++n) {
        const char c = name.text[begin + n];
        if (!kComponentNameChars[static_cast<uint8_t>(c)]) break;
        folded[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    name.written = std::string_view(name.text + begin, n);
    const std::string_view f(folded, n);
    name.kind = ComponentKindOf(f);
    name.hash = name.kind == ComponentKind::Other ? HashName(f) : 0;
}

void Push(Nesting &n, ComponentKind kind, uint32_t hash) {
    if (n.depth < kNestingLevels) {
        n.kinds[n.depth] = kind;
        n.nameHashes[n.depth] = hash;
    }
    if (n.depth < std::numeric_limits<uint32_t>::max()) ++n.depth;
}

enum class Effect {
    Ignored,     // END that names no open component
    Calendar,    // BEGIN:VCALENDAR outside an entry, or its END
    Entry,       // BEGIN of an entry
    Nested,      // BEGIN or END of a component inside the entry
    EndsEntry,   // the entry ends here
};

Effect ApplyBegin(Nesting &n, const ComponentName &name) {
    const bool open = EntryOpen(n);
    if (open && (name.kind == ComponentKind::Calendar || IsEntryKind(name.kind))) {
        // The entry's END is missing: it ends where the next one begins.
        n.depth = EntryLevel(n);
        return Effect::EndsEntry;
    }
    if (name.kind == ComponentKind::Calendar) {
        n.depth = 0;
        Push(n, ComponentKind::Calendar, 0);
        return Effect::Calendar;
    }
    Push(n, name.kind, name.hash);
    return open ? Effect::Nested : Effect::Entry;
}

Effect ApplyEnd(Nesting &n, const ComponentName &name) {
    const bool open = EntryOpen(n);
    const uint32_t entry = EntryLevel(n);
    const std::size_t recorded = n.depth < kNestingLevels ? n.depth : kNestingLevels;
    std::size_t level = recorded;
    for (std::size_t i = recorded; i-- > 0;) {
        if (StoredKind(n, i) == name.kind && (name.kind != ComponentKind::Other || n.nameHashes[i] == name.hash)) {
            level = i;
            break;
        }
    }
    if (level == recorded) {
        // Past the recorded levels the names are unknown: an END that names
        // none of the recorded ones closes the innermost level.
        if (n.depth <= kNestingLevels) return Effect::Ignored;
        --n.depth;
        return Effect::Nested;
    }
    n.depth = static_cast<uint32_t>(level);
    if (open && level <= entry) return Effect::EndsEntry;
    return open ? Effect::Nested : Effect::Calendar;
}

// A paragraph of its own: the component's label, or its name as written.
void Heading(uint32_t label, std::string_view written, uint32_t tabs, Instance *inst) {
    SetStyle(inst, Style::PropertyPara);
    SetStyle(inst, Style::Label);
    for (uint32_t i = 0; i < tabs; ++i) PutSpecialChar(inst, VCF_SPECIAL_TAB);
    if (label != 0) {
        PutStringById(inst, label);
    } else {
        char text[kTextSize];
        written.copy(text, written.size());
        text[written.size()] = '\0';
        EmitText(text, 0, inst);
    }
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    CloseParagraph(inst);
}

}  // namespace

ComponentKind ComponentKindOf(std::string_view folded) {
    for (const KindName &k : kKindNames)
        if (k.folded == folded) return k.kind;
    return ComponentKind::Other;
}

ComponentKind OpenEntryKind(Instance *inst) {
    const Nesting &n = C(inst).nesting;
    return EntryOpen(n) ? StoredKind(n, EntryLevel(n)) : ComponentKind::None;
}

void IndentNestedLabel(Instance *inst) {
    // One tab per level; past the recorded levels no deeper, so that a
    // file of nothing but BEGIN lines cannot make its output grow with the
    // square of its length.
    uint32_t tabs = NestedLevels(inst);
    if (tabs > kNestingLevels) tabs = kNestingLevels;
    for (uint32_t i = 0; i < tabs; ++i) PutSpecialChar(inst, VCF_SPECIAL_TAB);
}

void OpenComponent(ComponentKind kind, std::string_view folded, Instance *inst) {
    Nesting &n = C(inst).nesting;
    n = Nesting{};
    Push(n, kind, kind == ComponentKind::Other ? HashName(folded) : 0);
}

bool CollectBegin(Instance *inst) {
    ComponentName name;
    ReadComponentName(name, inst);
    return ApplyBegin(C(inst).nesting, name) == Effect::EndsEntry;
}

bool CollectEnd(Instance *inst) {
    ComponentName name;
    ReadComponentName(name, inst);
    return ApplyEnd(C(inst).nesting, name) == Effect::EndsEntry;
}

void RenderBegin(Instance *inst) {
    ComponentName name;
    ReadComponentName(name, inst);
    switch (ApplyBegin(C(inst).nesting, name)) {
    case Effect::EndsEntry: {
        // The next section starts on this line.
        WorkingState &w = W(inst);
        S(inst).hasPendingChar = Pending::None;
        RepositionReader32(w.reader, w.nameStart);
        PutBreak(inst, VCF_BREAK_SECTION);
        w.endOfCard = 1;
        return;
    }
    case Effect::Entry:
        if (S(inst).versionCode == kVersion20) Heading(HeadingLabel(name.kind), name.written, 0, inst);
        return;
    case Effect::Nested: {
        uint32_t tabs = NestedLevels(inst);
        if (tabs > kNestingLevels) tabs = kNestingLevels;
        Heading(HeadingLabel(name.kind), name.written, tabs, inst);
        return;
    }
    case Effect::Calendar:
    case Effect::Ignored: return;
    }
}

void RenderEnd(Instance *inst) {
    ComponentName name;
    ReadComponentName(name, inst);
    if (ApplyEnd(C(inst).nesting, name) != Effect::EndsEntry) return;
    // Back to the first character after the END line, where the look for
    // the next entry's BEGIN starts.
    SaveAreaHead &s = S(inst);
    if (s.hasPendingChar == Pending::EndOfInput) {
        s.hasPendingChar = Pending::None;
        W(inst).endOfInput = 1;
        return;
    }
    if (s.hasPendingChar == Pending::Char) {
        const uint64_t next = LogicalPosition(inst);
        s.hasPendingChar = Pending::None;
        RepositionReader(W(inst).reader, next);
    }
    // Lines between this entry and the next (a calendar's properties
    // written there) open the next section.
    FindNextSection(true, inst);
}

namespace {

bool NamesCard(const ComponentName &name) {
    constexpr std::string_view kCard = "vcard";
    if (name.written.size() != kCard.size()) return false;
    for (std::size_t i = 0; i < kCard.size(); ++i) {
        const char c = name.written[i];
        if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c) != kCard[i]) return false;
    }
    return true;
}

// The common value "VCARD" (any case) of a BEGIN line whole in the buffer,
// with the line end and the next line's first character (no blank): taken
// as reading it would take it.  False, with nothing taken, otherwise.
bool TakeCardValue(Instance *inst) {
    WorkingState &w = W(inst);
    ByteReader *reader = w.reader;
    if (S(inst).hasPendingChar != Pending::None || w.encoding == Encoding::QuotedPrintable || reader->remaining < 8)
        return false;
    const uint8_t *p = reader->cursor;
    if ((p[0] | 0x20) != 'v' || (p[1] | 0x20) != 'c' || (p[2] | 0x20) != 'a' || (p[3] | 0x20) != 'r' ||
        (p[4] | 0x20) != 'd' || p[5] != '\r' || p[6] != '\n' || p[7] == ' ' || p[7] == '\t' || p[7] == '\r' ||
        p[7] == '\n')
        return false;
    reader->remaining -= 5;
    reader->cursor += 5;
    return TakeLineEnd(inst);
}

// A BEGIN line that names VCARD opens a card level, and true is returned
// when that is a card nested in another.  The BEGIN line of the card the
// section shows (read again by a rendering pass that starts before it)
// opens that card afresh.
bool BeginCard(Instance *inst) {
    if (!TakeCardValue(inst)) {
        ComponentName name;
        ReadComponentName(name, inst);
        if (!NamesCard(name)) return false;
    }
    Nesting &n = C(inst).nesting;
    const uint32_t at = W(inst).nameStart;
    if (n.depth >= 1 && n.kinds[0] == ComponentKind::Card && n.nameHashes[0] == at) {
        n.depth = 1;
        return false;
    }
    Push(n, ComponentKind::Card, at);
    return n.depth >= 2;
}

}  // namespace

void OpenCard(uint32_t beginLine, Instance *inst) {
    Nesting &n = C(inst).nesting;
    n = Nesting{};
    Push(n, ComponentKind::Card, beginLine);
}

void CollectCardBegin(Instance *inst) { BeginCard(inst); }

void RenderCardBegin(Instance *inst) {
    if (!BeginCard(inst)) return;
    const uint32_t levels = NestedLevels(inst);
    Heading(VCF_LABEL_CARD, {}, levels < kNestingLevels ? levels : kNestingLevels, inst);
}

bool CardEnd(Instance *inst) {
    Nesting &n = C(inst).nesting;
    if (n.depth < 2) {
        // The card the section shows ends here: its END is read as it
        // always was (its value is left to the END handler).
        n.depth = 0;
        return true;
    }
    ComponentName name;
    ReadComponentName(name, inst);
    if (NamesCard(name)) --n.depth;
    return false;
}

void HeadingOfOpenEntry(Instance *inst) {
    // A section that starts inside its entry: a file that begins with the
    // entry's own BEGIN line, which the open has read.
    const Nesting &n = C(inst).nesting;
    if (W(inst).fileId != VCF_FILE_ID_VCALENDAR || S(inst).versionCode != kVersion20) return;
    if (!EntryOpen(n) || n.depth != EntryLevel(n) + 1) return;
    const uint32_t label = HeadingLabel(StoredKind(n, EntryLevel(n)));
    if (label != 0) Heading(label, {}, 0, inst);
}

}  // namespace vcf
