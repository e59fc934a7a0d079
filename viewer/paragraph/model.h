// What the host learns from the module's calls besides the text: the styles
// it defines, and the objects it announces.  Also the paragraph rules in a
// form that owns its texts (FinishRuns), for tests and tools.
#pragma once

#include "viewer/paragraph/objects.h"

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
    std::string bytes;         // the decoded bytes, while the output needs them
};

// A run of a paragraph that owns its text.
struct Run {
    enum class Kind : uint8_t { Text, Object };
    Kind kind = Kind::Text;
    uint32_t style = 0;      // character style id
    uint32_t labelId = 0;    // a text the host wrote for PutStringById, else 0
    std::string text;        // Text
    uint32_t object = 0;     // Object: index into the section's objects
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

// The paragraph's runs as the viewer shows them (see ParagraphBuilder).
std::vector<Run> FinishRuns(const std::vector<RawRun> &raw);

}  // namespace vcfview
