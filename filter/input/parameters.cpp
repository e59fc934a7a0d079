#include "input/parameters.h"

#include "input/tokenizer.h"
#include "properties/keywords.h"

#include <cstring>
#include <string_view>

namespace vcf {
namespace {

bool StartsWithX(std::string_view folded) { return folded.size() >= 2 && folded[0] == 'x' && folded[1] == '-'; }

struct Folded {
    char text[kTokenCapacity];
    explicit Folded(const char *raw) { FoldCase(raw, text, sizeof text); }
    std::string_view view() const { return text; }
};

// Calls `each` with every item of a comma list, as a NUL-terminated text
// (a text without commas is one item).
template <typename F>
void ForEachItem(const char *text, F &&each) {
    if (std::strchr(text, ',') == nullptr) {
        each(text);
        return;
    }
    char item[kTokenCapacity];
    for (const char *p = text;;) {
        std::size_t n = 0;
        while (p[n] != '\0' && p[n] != ',' && n + 1 < sizeof item) {
            item[n] = p[n];
            ++n;
        }
        item[n] = '\0';
        each(static_cast<const char *>(item));
        p += n;
        while (*p != '\0' && *p != ',') ++p;   // a token never outgrows the buffer
        if (*p == '\0') return;
        ++p;
    }
}

}  // namespace

namespace {

uint16_t MatchTypeFolded(std::string_view folded, Instance *inst) {
    const int word = FindKeyword(kTypeKeywords, folded);
    if (word < 0) return kNotRecognised;
    TypeFlags &flags = W(inst).typeFlags;
    flags.word[static_cast<std::size_t>(word)] = 1;
    flags.anyType = 1;
    return kRecognised;
}

uint16_t MatchValueKindFolded(std::string_view folded, Instance *inst) {
    const int index = FindKeyword(kValueKeywords, folded);
    if (index < 0) return kNotRecognised;
    W(inst).valueKind = kValueKinds[static_cast<std::size_t>(index)];
    return kRecognised;
}

uint16_t MatchEncodingFolded(std::string_view folded, Instance *inst) {
    const int index = FindKeyword(kEncodingKeywords, folded);
    if (index < 0) return kNotRecognised;
    W(inst).encoding = kEncodings[static_cast<std::size_t>(index)];
    return kRecognised;
}

}  // namespace

uint16_t MatchTypeValue(const char *text, Instance *inst) { return MatchTypeFolded(Folded(text).view(), inst); }
uint16_t MatchValueKind(const char *text, Instance *inst) { return MatchValueKindFolded(Folded(text).view(), inst); }
uint16_t MatchEncoding(const char *text, Instance *inst) { return MatchEncodingFolded(Folded(text).view(), inst); }

void OnParamName(const char *text, Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    if (s.paramPos == kNoPosition) s.paramPos = s.tokenPos;
    const Folded folded(text);
    const int index = FindKeyword(kParamNameKeywords, folded.view());
    w.paramKind = index >= 0 ? kParamKinds[static_cast<std::size_t>(index)] : ParamKind::None;
    if (index < 0 && StartsWithX(folded.view())) {
        w.paramKind = ParamKind::Extension;
        CopyText(w.extParamName, text);
    }
}

void OnParamValue(const char *text, Instance *inst) {
    WorkingState &w = W(inst);
    switch (w.paramKind) {
    case ParamKind::Type:
        // Each item of a comma list (TYPE=WORK,FAX) is a TYPE value; the
        // first "x-" item of the parameter names the extension.
        w.typeExtName[0] = '\0';
        ForEachItem(text, [&](const char *item) {
            if (MatchTypeValue(item, inst) == kRecognised || (item[0] != 'x' && item[0] != 'X') || item[1] != '-')
                return;
            w.typeFlags.extensionType = 1;
            w.typeFlags.anyType = 1;
            if (w.typeExtName[0] == '\0') CopyText(w.typeExtName, item);
        });
        break;
    case ParamKind::ValueType:
        if (MatchValueKind(text, inst) != kRecognised && (text[0] == 'x' || text[0] == 'X') && text[1] == '-')
            w.valueKind = ValueKind::Extension;
        break;
    case ParamKind::Encoding:
        if (MatchEncoding(text, inst) == kRecognised) break;
        if ((text[0] == 'x' || text[0] == 'X') && text[1] == '-') {
            w.encoding = Encoding::Extension;
        } else if ((text[0] == 'b' || text[0] == 'B') && text[1] == '\0') {
            // vCard 3.0 writes base64 as ENCODING=b.
            w.encoding = Encoding::Base64;
        }
        break;
    case ParamKind::Charset: CopyText(S(inst).charsetName, text); break;
    case ParamKind::Role: CopyText(w.attendeeRole, text); break;
    case ParamKind::Status: CopyText(w.attendeeStatus, text); break;
    case ParamKind::Rsvp: CopyText(w.attendeeRsvp, text); break;
    case ParamKind::Expect: CopyText(w.attendeeExpect, text); break;
    case ParamKind::Extension: CopyText(w.extParamValue, text); break;
    case ParamKind::None:
    case ParamKind::Language:
    default: break;
    }
}

void OnBareParam(const char *text, Instance *inst) {
    SaveAreaHead &s = S(inst);
    if (s.paramPos == kNoPosition) s.paramPos = s.tokenPos;
    ForEachItem(text, [&](const char *item) {
        const Folded folded(item);
        if (MatchValueKindFolded(folded.view(), inst) == kRecognised) return;
        if (MatchEncodingFolded(folded.view(), inst) == kRecognised) return;
        MatchTypeFolded(folded.view(), inst);
    });
}

}  // namespace vcf
