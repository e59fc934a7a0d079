// Item groups: "item1.TEL" and the "item1.X-ABLabel" line that names it.
// The collecting pass notes the groups of the card (labelGroups, in the
// save area); every other line of a group then shows the group's label
// after its types, wherever the label line stands, and the label line
// itself shows nothing.  A label is read from its line each time it is
// shown, so nothing of it has to be kept but where that line starts.
#include "host/routines.h"
#include "input/parameters.h"
#include "input/reader.h"
#include "input/tokenizer.h"
#include "module/driver.h"
#include "properties/properties.h"
#include "render/render.h"

#include <cstring>
#include <string_view>

namespace vcf {

ReadingPoint MarkReading(Instance *inst) {
    const SaveAreaHead &s = S(inst);
    const WorkingState &w = W(inst);
    return {ReaderPosition(w.reader), s.hasPendingChar, s.pendingChar, s.lineEndChar, s.afterLineEnd, s.parseState,
            s.tokenPos, s.paramPos, s.valuePos, w.endOfInput, w.tokenLength, w.keyedText, w.tokenText, w.leadBytes,
            w.trailPos};
}

void ReturnToReading(const ReadingPoint &p, Instance *inst) {
    SaveAreaHead &s = S(inst);
    WorkingState &w = W(inst);
    RepositionReader(w.reader, p.position);
    s.hasPendingChar = p.pending;
    s.pendingChar = p.pendingChar;
    s.lineEndChar = p.lineEndChar;
    s.afterLineEnd = p.afterLineEnd;
    s.parseState = p.parseState;
    s.tokenPos = p.tokenPos;
    s.paramPos = p.paramPos;
    s.valuePos = p.valuePos;
    w.endOfInput = p.endOfInput;
    w.tokenLength = p.tokenLength;
    w.keyedText = p.keyedText;
    w.tokenText = p.tokenText;
    w.leadBytes = p.leadBytes;
    w.trailPos = p.trailPos;
}

void AppendGroupPart(const char *part, Instance *inst) {
    WorkingState &w = W(inst);
    Text &group = w.groupText;
    std::size_t n = 0;
    if (w.groupStart == kNoPosition) {
        w.groupStart = S(inst).tokenPos;
    } else {
        while (group[n] != '\0') ++n;
        if (n + 1 < group.size()) group[n++] = '.';
    }
    for (; n + 1 < group.size() && *part != '\0'; ++part) {
        const char c = *part;
        group[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    group[n] = '\0';
}

namespace {

constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

uint32_t GroupHash(const Text &group) {
    uint32_t h = kFnvBasis;
    for (const char *p = group.data(); *p != '\0'; ++p) h = (h ^ static_cast<uint8_t>(*p)) * kFnvPrime;
    return h;
}

bool SameText(const Text &a, const Text &b) { return std::strcmp(a.data(), b.data()) == 0; }

// Most tokens a line may take from its start to its value: lines of more
// parameters (or a restored position that is no line start) have no group
// for these readers.
constexpr uint32_t kLineTokensMost = 256;

// The line that starts at `lineStart` read again as the machine read it,
// token by token, up to its value: the group's name (the parts of every
// group token, folded and joined by "."), and the text of its CHARSET when
// `charset` is given (empty when it has none).  True when the value was
// reached: the reader then stands on its first character.  No action runs,
// so nothing of the current line changes but the reading itself (see
// MarkReading).
bool ReadLineHead(uint32_t lineStart, Text &group, Text *charset, Instance *inst) {
    SaveAreaHead &s = S(inst);
    WorkingState &w = W(inst);
    group[0] = '\0';
    if (charset != nullptr) (*charset)[0] = '\0';
    s.hasPendingChar = Pending::None;
    w.endOfInput = 0;
    RepositionReader32(w.reader, lineStart);
    s.parseState = ParseState::Name;
    std::size_t n = 0;
    bool charsetValue = false;
    char token[kTokenCapacity];
    for (uint32_t i = 0; i < kLineTokensMost; ++i) {
        const ParseState state = s.parseState;
        const TokenKind kind = NextToken(token, kTokenCapacity, inst);
        if (kind == TokenKind::EndOfInput) break;
        const bool ends = kind == TokenKind::Semicolon || kind == TokenKind::Colon;
        if (state == ParseState::Name && kind == TokenKind::Dot) {
            if (n != 0 && n + 1 < group.size()) group[n++] = '.';
            for (const char *p = token; *p != '\0' && n + 1 < group.size(); ++p)
                group[n++] = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p + 32) : *p;
            group[n] = '\0';
        } else if (state == ParseState::ParamName && kind == TokenKind::Equals) {
            const Word *word = FindWord(KeyOfText(token));
            charsetValue = word != nullptr && word->paramName >= 0 &&
                           kParamKinds[static_cast<std::size_t>(word->paramName)] == ParamKind::Charset;
        } else if (state == ParseState::ParamValue && ends && charsetValue && charset != nullptr) {
            if ((s.versionCode == kVersion40 || IsICalendar(inst)) && std::strchr(token, '^') != nullptr)
                DecodeParameterEscapes(token, token, sizeof token);
            CopyText(*charset, token);
        }
        w.keyedText = nullptr;
        s.parseState = NextStateTable[Cell(state, kind)];
        if (s.parseState == ParseState::Value) return true;
    }
    return false;
}

// The entry of the group whose name hashes to `hash`, or -1.  Entries are
// taken in order and never given back within a section: the first free one
// ends those in use.
int EntryOf(uint32_t hash, const LabelGroups &g) {
    for (std::size_t i = 0; i < kLabelGroupCount && (g.labelEncoding[i] & kGroupInUse) != 0; ++i)
        if (g.nameHash[i] == hash) return static_cast<int>(i);
    return -1;
}

int FreeEntry(const LabelGroups &g) {
    for (std::size_t i = 0; i < kLabelGroupCount; ++i)
        if ((g.labelEncoding[i] & kGroupInUse) == 0) return static_cast<int>(i);
    return -1;
}

// Whether the line that starts at `lineStart` has the group `group`.
bool GroupAt(uint32_t lineStart, const Text &group, Instance *inst) {
    const ReadingPoint here = MarkReading(inst);
    Text other;
    const bool reached = ReadLineHead(lineStart, other, nullptr, inst);
    ReturnToReading(here, inst);
    return reached && SameText(other, group);
}

constexpr uint16_t kLabelShown = kGroupInUse | kGroupLabelled | kGroupShown;

// The label line of entry `at`, read up to its value: where the value
// starts and the line's CHARSET go to labelValue and labelCharset, and,
// with `group`, the line must have that group.  True when it does.
bool LocateLabel(std::size_t at, const Text *group, Instance *inst) {
    WorkingState &w = W(inst);
    const ReadingPoint here = MarkReading(inst);
    Text found;
    const bool reached = ReadLineHead(inst->save.labelGroups.labelPos[at], found, &w.labelCharset, inst);
    w.labelValue = MarkReading(inst);
    ReturnToReading(here, inst);
    return reached && (group == nullptr || SameText(found, *group));
}

// A line of a card nested in the card: its groups are not the card's.
bool InNestedCard(Instance *inst) { return C(inst).nesting.depth >= 2 && NestedLevels(inst) != 0; }

// Blanks at either end of a text passed over.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool EqualsFolded(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c) != lower[i]) return false;
    }
    return true;
}

// The labels Apple's address book writes as _$!<Name>!$_, by Name (lower
// case), and the words they are shown in.
struct AppleLabel {
    std::string_view name;
    uint32_t label;
};
constexpr uint32_t kTypeHome = VCF_LABEL_TYPE_FIRST + 4;
constexpr uint32_t kTypeWork = VCF_LABEL_TYPE_FIRST + 5;
constexpr uint32_t kTypePager = VCF_LABEL_TYPE_FIRST + 11;
constexpr std::array<AppleLabel, 26> kAppleLabels = {{
    {"homepage", VCF_LABEL_WORD_HOME_PAGE},
    {"other", VCF_LABEL_WORD_OTHER},
    {"mobile", VCF_LABEL_WORD_MOBILE},
    {"main", VCF_LABEL_WORD_MAIN},
    {"homefax", VCF_LABEL_WORD_HOME_FAX},
    {"workfax", VCF_LABEL_WORD_WORK_FAX},
    {"otherfax", VCF_LABEL_WORD_OTHER_FAX},
    {"pager", kTypePager},
    {"iphone", VCF_LABEL_WORD_IPHONE},
    {"anniversary", VCF_LABEL_ANNIVERSARY},
    {"spouse", VCF_LABEL_WORD_SPOUSE},
    {"child", VCF_LABEL_WORD_CHILD},
    {"mother", VCF_LABEL_WORD_MOTHER},
    {"father", VCF_LABEL_WORD_FATHER},
    {"parent", VCF_LABEL_WORD_PARENT},
    {"brother", VCF_LABEL_WORD_BROTHER},
    {"sister", VCF_LABEL_WORD_SISTER},
    {"friend", VCF_LABEL_WORD_FRIEND},
    {"relative", VCF_LABEL_WORD_RELATIVE},
    {"partner", VCF_LABEL_WORD_PARTNER},
    {"assistant", VCF_LABEL_WORD_ASSISTANT},
    {"assistantphone", VCF_LABEL_WORD_ASSISTANT_PHONE},
    {"manager", VCF_LABEL_WORD_MANAGER},
    {"school", VCF_LABEL_WORD_SCHOOL},
    {"work", kTypeWork},
    {"home", kTypeHome},
}};
static_assert(kTypeHome == 79428 && kTypeWork == 79429 && kTypePager == 79435);

// The Name of _$!<Name>!$_, or an empty view when `text` is not of that form.
std::string_view AppleName(std::string_view text) {
    constexpr std::string_view kOpen = "_$!<";
    constexpr std::string_view kClose = ">!$_";
    if (text.size() <= kOpen.size() + kClose.size() || !text.starts_with(kOpen) || !text.ends_with(kClose)) return {};
    return text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
}

}  // namespace

bool CollectGroupLine(Keyword name, uint8_t *entry, Instance *inst) {
    WorkingState &w = W(inst);
    LabelGroups &g = inst->save.labelGroups;
    if (entry != nullptr) *entry = 0;
    if (InNestedCard(inst) || w.inAgentCard != 0 || name == Keyword::Agent) return false;
    const uint32_t hash = GroupHash(w.groupText);
    const int found = EntryOf(hash, g);
    if (name == Keyword::XAbLabel) {
        // The value is read here: a label without text names nothing.
        const Encoding encoding = w.encoding;
        char text[kTextSize];
        const std::size_t length = ReadValueText(text, inst);
        if (Trimmed(std::string_view(text, length)).empty()) return true;
        const auto state = static_cast<uint16_t>(kGroupInUse | kGroupLabelled | static_cast<uint16_t>(encoding));
        if (found < 0) {
            const int free = FreeEntry(g);
            if (free < 0) return true;   // beyond the groups kept: the line shows itself
            const auto at = static_cast<std::size_t>(free);
            g.nameHash[at] = hash;
            g.labelPos[at] = w.groupStart;
            g.labelEncoding[at] = state;
            return true;
        }
        const auto at = static_cast<std::size_t>(found);
        // A second label of the group, or a group whose name shares the
        // hash: that line shows itself.
        if ((g.labelEncoding[at] & kGroupLabelled) != 0) return true;
        if (!GroupAt(g.labelPos[at], w.groupText, inst)) return true;
        g.labelPos[at] = w.groupStart;
        g.labelEncoding[at] = static_cast<uint16_t>(state | kGroupShown);
        return true;
    }
    if (found < 0) {
        const int free = FreeEntry(g);
        if (free < 0) return false;
        const auto at = static_cast<std::size_t>(free);
        g.nameHash[at] = hash;
        g.labelPos[at] = w.groupStart;
        g.labelEncoding[at] = kGroupInUse | kGroupShown;
        if (entry != nullptr) *entry = static_cast<uint8_t>(at + 1);
        return false;
    }
    // The entry is this line's group when the names agree: read once to
    // mark the group shown, and for a slot, whose group the summary takes
    // from here.
    const auto at = static_cast<std::size_t>(found);
    const bool shown = (g.labelEncoding[at] & kGroupShown) != 0;
    if (shown && entry == nullptr) return false;
    if (!GroupAt(g.labelPos[at], w.groupText, inst)) return false;
    g.labelEncoding[at] = static_cast<uint16_t>(g.labelEncoding[at] | kGroupShown);
    if (entry != nullptr) *entry = static_cast<uint8_t>(at + 1);
    return false;
}

bool LabelLineShown(Instance *inst) {
    const WorkingState &w = W(inst);
    const LabelGroups &g = inst->save.labelGroups;
    const int i = EntryOf(GroupHash(w.groupText), g);
    if (i < 0) return false;
    const auto at = static_cast<std::size_t>(i);
    return (g.labelEncoding[at] & kLabelShown) == kLabelShown && g.labelPos[at] == w.groupStart;
}

void FindGroupLabel(Instance *inst) {
    WorkingState &w = W(inst);
    const LabelGroups &g = inst->save.labelGroups;
    w.groupLabel = 0;
    if (InNestedCard(inst)) return;
    const int i = EntryOf(GroupHash(w.groupText), g);
    if (i < 0) return;
    const auto at = static_cast<std::size_t>(i);
    if ((g.labelEncoding[at] & kLabelShown) != kLabelShown) return;
    if (LocateLabel(at, &w.groupText, inst)) w.groupLabel = static_cast<uint8_t>(at + 1);
}

void SlotGroupLabel(uint8_t entry, Instance *inst) {
    WorkingState &w = W(inst);
    w.groupLabel = 0;
    if (entry == 0 || entry > kLabelGroupCount) return;
    const std::size_t at = entry - 1u;
    if ((inst->save.labelGroups.labelEncoding[at] & kLabelShown) != kLabelShown) return;
    if (LocateLabel(at, nullptr, inst)) w.groupLabel = entry;
}

namespace {

// Whether the label's value may be one of Apple's: it starts, after
// blanks, with "_$!<" (read and given back).
bool MayBeApple(Instance *inst) {
    if (W(inst).encoding == Encoding::QuotedPrintable) return true;   // decoded only as a whole
    constexpr std::string_view kOpen = "_$!<";
    uint8_t c;
    uint16_t status = ReadValueChar(inst, &c);
    while (status == kCharInLine && (c == ' ' || c == '\t')) status = ReadValueChar(inst, &c);
    for (std::size_t i = 0;; ++i) {
        if (status != kCharInLine || c != static_cast<uint8_t>(kOpen[i])) return false;
        if (i + 1 == kOpen.size()) return true;
        status = ReadValueChar(inst, &c);
    }
}

}  // namespace

void EmitGroupLabel(Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    const LabelGroups &g = inst->save.labelGroups;
    if (w.groupLabel == 0 || w.groupLabel > kLabelGroupCount) return;
    const std::size_t at = w.groupLabel - 1u;
    const ReadingPoint here = MarkReading(inst);
    // The label's own ENCODING and CHARSET; without a CHARSET, UTF-8 where
    // the version reads every line so, else the set in force.
    const Encoding encodingBefore = w.encoding;
    const Text charsetBefore = s.charsetName;
    const uint16_t code = g.labelEncoding[at] & kGroupEncodingMask;
    w.encoding = code <= static_cast<uint16_t>(Encoding::Utf8) ? static_cast<Encoding>(code) : Encoding::SevenBit;
    if (w.labelCharset[0] != '\0') s.charsetName = w.labelCharset;
    else if (VersionReadsUtf8(s.versionCode)) CopyText(s.charsetName, "utf-8");
    ReturnToReading(w.labelValue, inst);
    std::string_view apple;
    char text[kTextSize];
    if (MayBeApple(inst)) {
        ReturnToReading(w.labelValue, inst);
        const std::size_t length = ReadValueText(text, inst);
        if (length < kTextSize - 1) apple = AppleName(Trimmed(std::string_view(text, length)));
    }
    if (!apple.empty()) {
        uint32_t label = 0;
        for (const AppleLabel &a : kAppleLabels) {
            if (!EqualsFolded(apple, a.name)) continue;
            label = a.label;
            break;
        }
        if (label != 0) {
            PutStringById(inst, label);
        } else {
            char name[kTextSize];
            std::memcpy(name, apple.data(), apple.size());
            name[apple.size()] = '\0';
            EmitText(name, 0, inst);
        }
    } else {
        // Any other text as written, however long, shown as a value is.
        ReturnToReading(w.labelValue, inst);
        EmitInlineByEncoding(w.encoding, inst);
    }
    PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
    w.encoding = encodingBefore;
    s.charsetName = charsetBefore;
    ReturnToReading(here, inst);
}

}  // namespace vcf
