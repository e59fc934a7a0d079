// Property handling: the dispatch of each value by its name in the two
// passes, the first-pass record, and the handlers that render a property.
//
// Every routine here starts with the reader on the first character of the
// value and leaves it at the start of the next content line (or at the end
// of the input); END in the rendering pass repositions the reader itself.
#pragma once

#include "module/instance.h"
#include "properties/keywords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vcf {

// First pass.
// A line of a vCard: BEGIN and END follow the nesting of its cards, every
// other name goes to RecordCardProperty.
void CollectCardLine(Keyword name, Instance *inst);
void RecordCardProperty(Keyword name, Instance *inst);
void RecordCalendarProperty(Keyword name, Instance *inst);
uint16_t ReadVersion(Instance *inst);
void SkipValue(Instance *inst);
// The rest of the value, at most 255 characters of it, into `text` (256
// bytes, NUL-terminated), quoted-printable decoded when the line says so.
// Returns its length.
std::size_t ReadValueText(char *text, Instance *inst);

// Rendering pass: the handler of a row of the property table.
void RenderProperty(const PropertyRow &row, Instance *inst);

// A place of the reading (ReadingPoint), to come back to after reading
// elsewhere in the input.
ReadingPoint MarkReading(Instance *inst);
void ReturnToReading(const ReadingPoint &point, Instance *inst);

// Item groups.  A group token of the current line (before its name):
// added to groupText, and the line's start noted.
void AppendGroupPart(const char *part, Instance *inst);
// The collecting pass, a line of a group in the card (not in a card nested
// in it): its group noted; for the group's X-ABLabel line, which this reads
// to its end, true.  With `entry` (a slot's line), the index + 1 of the
// line's group among labelGroups goes there (0 when it has none).
bool CollectGroupLine(Keyword name, uint8_t *entry, Instance *inst);
// The rendering pass: the current X-ABLabel line is the label its group
// shows (it then shows nothing itself).
bool LabelLineShown(Instance *inst);
// The rendering pass: groupLabel of the current line, the label its group
// has (0 for none).
void FindGroupLabel(Instance *inst);
// groupLabel for a summary slot whose group is entry `entry` (index + 1, 0
// for none): the entry when it has a label to show.
void SlotGroupLabel(uint8_t entry, Instance *inst);
// In a type list: the label groupLabel names, read from its line, then a
// separator.  Apple's _$!<Name>!$_ are words, any other text is shown as
// written.
void EmitGroupLabel(Instance *inst);

// Card boundaries.
void HandleEnd(Instance *inst);
// The END handler's look for the next "begin:"; with `keepBetween` (the
// END of a calendar entry) the next section starts with the lines between,
// so that calendar properties written there are rendered.
void FindNextSection(bool keepBetween, Instance *inst);
void HandleAgent(Instance *inst);

// The name a BEGIN or END line gives in its value: blanks before it passed
// over, then the longest run of letters, digits and "-"; whatever follows
// (BEGIN:VEVENT: as some phones write it) is not part of it.
inline constexpr std::array<bool, 256> kComponentNameChars = [] {
    std::array<bool, 256> set{};
    for (int c = 'A'; c <= 'Z'; ++c) set[static_cast<std::size_t>(c)] = set[static_cast<std::size_t>(c + 32)] = true;
    for (int c = '0'; c <= '9'; ++c) set[static_cast<std::size_t>(c)] = true;
    set['-'] = true;
    return set;
}();
constexpr std::string_view ComponentNameIn(std::string_view value) {
    std::size_t begin = 0;
    while (begin < value.size() && (value[begin] == ' ' || value[begin] == '\t')) ++begin;
    std::size_t end = begin;
    while (end < value.size() && kComponentNameChars[static_cast<uint8_t>(value[end])]) ++end;
    return value.substr(begin, end - begin);
}
static_assert(ComponentNameIn(" VEVENT:") == "VEVENT" && ComponentNameIn("X-A;b c") == "X-A");
static_assert(ComponentNameIn(";VCARD").empty());

// Components of a vCalendar input (the calendar's nesting state).
ComponentKind ComponentKindOf(std::string_view folded);
// Where the entry stands among the open components: after the calendar,
// or first when there is none.
inline uint32_t EntryLevel(const Nesting &n) { return n.depth >= 1 && n.kinds[0] == ComponentKind::Calendar ? 1 : 0; }
inline bool EntryOpen(const Nesting &n) { return n.depth > EntryLevel(n); }
// The kind of the open entry, or None.
ComponentKind OpenEntryKind(Instance *inst);
// How deep inside its entry the current line stands (0 in the entry itself).
inline uint32_t NestedLevels(Instance *inst) {
    const Nesting &n = C(inst).nesting;
    return EntryOpen(n) ? n.depth - 1 - EntryLevel(n) : 0;
}
// One tab per nesting level, right after a label's style.
void IndentNestedLabel(Instance *inst);
inline void IndentLabel(Instance *inst) {
    // Nothing is nested before two components are open.
    if (C(inst).nesting.depth >= 2 && NestedLevels(inst) != 0) IndentNestedLabel(inst);
}
// The component the open check has read: the only one open.
void OpenComponent(ComponentKind kind, std::string_view folded, Instance *inst);
// BEGIN and END of the collecting pass: true when the section ends there.
bool CollectBegin(Instance *inst);
bool CollectEnd(Instance *inst);
// BEGIN and END of the rendering pass.
void RenderBegin(Instance *inst);
void RenderEnd(Instance *inst);
// The heading of an entry whose BEGIN line came before the section.
void HeadingOfOpenEntry(Instance *inst);

// Cards of a vCard input (the same nesting state): the card whose BEGIN
// line (starting at `beginLine`) the open check has read; BEGIN of the
// collecting and of the rendering pass (a nested BEGIN:VCARD opens a
// level, and the rendering pass gives it a heading); END of either pass,
// true when it ends the card the section shows (the value then still
// unread), while an END inside a nested card closes it when it names VCARD
// and is passed over otherwise.
void OpenCard(uint32_t beginLine, Instance *inst);
void CollectCardBegin(Instance *inst);
void RenderCardBegin(Instance *inst);
bool CardEnd(Instance *inst);

}  // namespace vcf
