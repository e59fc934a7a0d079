// The document model: what the module's output calls build, one section
// (card or calendar entry) at a time.
//
// A section is a list of paragraphs; a paragraph a list of runs.  A run is
// text in one character style (UTF-8, with tabs as '\t' and line breaks as
// '\n'), or an embedded object.  Special character 6 is resolved when the
// paragraph ends (see ResolveSeparators), so the model holds no separators.
#pragma once

#include "viewer/objects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vcfview {

// One of the styles the module defines with BeginTag 0xA008001C, as the
// host understands it: format attributes of group 8 (item 2 bold, item 3
// italic, item 4 small capitals), the character height in half points, and
// the tab stops of a paragraph style (positions in twips).
struct StyleInfo {
    bool defined = false;
    uint32_t kind = 0;   // 0 character style, 1 paragraph style
    bool bold = false;
    bool italic = false;
    bool smallCaps = false;
    uint32_t height = 0;   // 0: not set
    struct Tab {
        uint32_t kind;
        uint32_t position;
    };
    std::vector<Tab> tabs;
};

inline constexpr uint32_t kMaxStyles = 64;

struct StyleSheet {
    StyleInfo styles[kMaxStyles];
    bool any = false;
    const StyleInfo *find(uint32_t id) const { return id < kMaxStyles && styles[id].defined ? &styles[id] : nullptr; }
};

// An object the module announced, with what the host read back.
struct ObjectInfo {
    uint32_t number = 0;       // 1, 2, 3 ... per input
    ObjectKind kind = ObjectKind::Other;
    uint32_t labelId = 0;      // label of the paragraph it was announced in
    bool attachment = false;   // announced with fact 256
    uint32_t offset = 0;       // announced start of its base64 text
    uint32_t length = 0;       // announced length of that text
    int32_t result = 0;        // 0, or why it could not be read
    uint64_t size = 0;         // decoded bytes
    Magic magic{};
    std::string mediaType;     // the media type its data: URI names, as written, or ""
    std::string name;          // an attachment's own file name (UTF-8), or ""
    std::string savedAs;       // where --extract wrote it, or ""
    std::string bytes;         // the decoded bytes, when the output needs them
};

struct Run {
    enum class Kind : uint8_t { Text, Object };
    Kind kind = Kind::Text;
    uint32_t style = 0;      // character style id
    uint32_t labelId = 0;    // a text the host wrote for PutStringById, else 0
    std::string text;        // Text
    uint32_t object = 0;     // Object: index into Section::objects
};

struct Paragraph {
    static constexpr uint32_t kNoStyle = 0xFFFFFFFFu;
    uint32_t paraStyle = kNoStyle;   // the paragraph style set in it, if any
    uint32_t labelId = 0;            // first label written in the label style
    bool summary = false;            // part of the summary block
    std::vector<Run> runs;
};

struct Section {
    uint32_t index = 0;              // 1-based
    bool endOfInput = false;         // ended by PutBreak 2 (else 3)
    std::vector<Paragraph> paragraphs;
    std::vector<ObjectInfo> objects;

    // What the section is called, on one line: a card's name (the summary
    // paragraph in the name style), else its organisation; an entry's
    // summary (the first paragraph of its summary block).  Empty when the
    // summary block holds none of these: a card's title, phones, e-mail
    // addresses or address are no name.
    std::string title(bool calendar) const;
};

// Runs of one paragraph as they come, before separators are resolved.
struct RawRun {
    enum class Kind : uint8_t { Text, Tab, Break, Separator, Object };
    Kind kind;
    uint32_t style;
    uint32_t labelId;
    std::string text;
    uint32_t object;
};

// Builds the paragraph's runs: drops leading and trailing line breaks,
// resolves special character 6 and joins neighbouring text of one style.
//
// A separator is shown only between two non-empty items and never at the
// start or end of a group.  In a type list ("        ( " label 6 label 6
// " )") the items are the labels and the separator is ", "; an empty list
// leaves no parentheses.  Elsewhere (the name paragraph) the items are the
// texts between separators and the separator is a space.
// This form takes the texts out of `raw` and leaves it to be cleared, so
// that its storage serves the next paragraph.
std::vector<Run> FinishRuns(std::vector<RawRun> &raw);
inline std::vector<Run> FinishRuns(std::vector<RawRun> &&raw) { return FinishRuns(raw); }
inline std::vector<Run> FinishRuns(const std::vector<RawRun> &raw) {
    std::vector<RawRun> copy = raw;
    return FinishRuns(copy);
}

}  // namespace vcfview
