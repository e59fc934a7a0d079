// Helpers of the property suites: cards built from lines, the rendering
// pass of a section cut out of the event list, and its paragraphs.
#pragma once

#include "support/support.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vcftest::props {

using Lines = std::vector<std::string>;

// "BEGIN:<kind>", the given lines, "END:<kind>", each ended by CR LF.
std::string Card(std::initializer_list<std::string_view> lines, std::string_view kind = "VCARD");
std::string Calendar(std::initializer_list<std::string_view> lines);

// The event lines of one section of a run.
Lines SectionLines(const hostkit::SessionResult &result, std::size_t section);

// The rendering pass of a section: from the first paragraph style of the
// rendering pass (SetStyle 7 or 8; the summary block uses 3 to 6) up to and
// including the break that ends the section (PutBreak 3 or 2).  When the
// rendering pass has no paragraph, only that break.
Lines RenderingPass(const Lines &section);

// Splits lines after every "PutBreak 1 0"; a tail without one (the section
// break) is the last element.
std::vector<Lines> SplitParagraphs(const Lines &lines);

// The rendering pass of the first section of `text`, run through the whole
// host sequence.
Lines Rendered(std::string_view text, uint16_t fileId = VCF_FILE_ID_VCARD);

// One paragraph per property of `text` (the section break dropped).
std::vector<Lines> RenderedParagraphs(std::string_view text, uint16_t fileId = VCF_FILE_ID_VCARD);

// Building blocks of expected paragraphs.  Join concatenates and, as the
// event lines do, merges adjacent "chars" lines into one.
Lines Join(std::initializer_list<Lines> parts);
Lines MergeChars(const Lines &lines);
// SetStyle <paragraph>, SetStyle 0, PutStringById <label>.
Lines OpenLabel(uint32_t label, uint32_t paragraph = VCF_STYLE_PROPERTY_PARA);
// OpenLabel, line break, SetStyle 1.
Lines OpenLabelLine(uint32_t label, uint32_t paragraph = VCF_STYLE_PROPERTY_PARA);
// Two tabs, the default character set, the characters (when not empty).
Lines PlainValue(std::string_view text);
// SetCharSet of the default set and the characters, as EmitText writes them.
Lines Text(std::string_view text, bool withBreak);
// "PutSpecialChar 5", "PutBreak 1 0".
Lines CloseValue();
// A sub-label line: style 2, tab, label, style 1, tab, EmitText(text, 1).
Lines SubLabelLine(uint32_t label, std::string_view text);
// The type list: "        ( ", each label and separator, the extension
// name and its separator, " )" and the line break.
Lines TypeList(std::initializer_list<uint32_t> labels, std::string_view extension = {});
// What a property without TYPE gets instead: a line break.
Lines NoTypeList();

// The announcement of a graphic: a new object id, its range and form, and
// the placement record.
Lines Graphic(uint32_t start, uint32_t length, uint32_t id);

// A compact form of a paragraph's events, for tables that compare whole
// sections:
//   #N    PutStringById N          ~   PutSpecialChar 1 (a tab)
//   /     PutSpecialChar 5         ,   PutSpecialChar 6 (a separator)
//   <3>   PutBreak 3 (a section)   <2> PutBreak 2 (the end of the input)
//   text  the characters; any other event in braces
// SetStyle, SetCharSet and the paragraph break are left out.
std::string Compact(const Lines &paragraph);
// Pieces of that compact form: a label ID, a type list of these items
// (each as the compact form shows it; "/" for none), and a paragraph of
// a label, its type list and its value.
std::string Id(uint32_t label);
std::string List(std::initializer_list<std::string> items);
std::string Para(uint32_t label, const std::string &list, std::string_view value);

using Paragraphs = std::vector<std::string>;
struct CompactRun {
    int32_t openResult = -1;
    bool reachedEnd = false;
    std::vector<Paragraphs> summaries;   // per section: the summary block's paragraphs
    std::vector<Paragraphs> rendering;   // per section: the rendering pass's paragraphs
};
CompactRun RunCompact(std::string_view text, uint16_t fileId, const hostkit::SessionOptions &options = {},
                      const hostkit::StreamFaults &stream = {});

// The ways a table's text is read for it: in one piece; with refills that
// deliver at most 1, 2, 3 or 7 bytes, so that every line falls across a
// refill somewhere; with a stop after every paragraph; and both.  Each
// gives the same CompactRun as the first, which is returned.
CompactRun RunCompactEveryWay(std::string_view text, uint16_t fileId);

// Base64 with standard padding, cut into lines of `lineLength` characters
// joined by `lineBreak`.
std::string Base64(const std::vector<uint8_t> &bytes, std::size_t lineLength = 76,
                   std::string_view lineBreak = "\r\n");

}  // namespace vcftest::props
