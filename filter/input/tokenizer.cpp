#include "input/tokenizer.h"

#include "input/reader.h"

namespace vcf {

void SODummy(const char *, Instance *) {}

TokenKind NextToken(char *text, uint16_t capacity, Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    if (w.endOfInput != 0) return TokenKind::EndOfInput;
    s.tokenPos = Low32(LogicalPosition(inst));
    const ParseState state = CheckedState(inst);
    if (state == ParseState::Value) {
        text[0] = '\0';
        return TokenKind::EndOfLine;
    }
    const uint32_t limit = capacity > 0 ? capacity - 1u : 0u;
    uint32_t length = 0;
    uint32_t c = ReadTokenStart(inst);
    TokenKind kind;
    for (;;) {
        if (c == kEndMarker) { kind = TokenKind::EndOfInput; break; }
        if (c == '\r' || c == '\n') { kind = TokenKind::EndOfLine; break; }
        if (c == '.' && state == ParseState::Name) { kind = TokenKind::Dot; break; }
        if (c == ':') { kind = TokenKind::Colon; break; }
        if (c == ';') { kind = TokenKind::Semicolon; break; }
        if (c == '=' && state == ParseState::ParamName) { kind = TokenKind::Equals; break; }
        if (c != ' ' && c != '\t' && length < limit) text[length++] = static_cast<char>(c);
        uint8_t ch;
        const uint16_t status = ReadValueChar(inst, &ch);
        c = IsEndOfInput(status, ch) ? kEndMarker : ch;
    }
    if (capacity > 0) text[length] = '\0';
    return kind;
}

void OnGroup(const char *, Instance *) {}

void OnPropertyName(const char *text, Instance *inst) { CopyText(W(inst).propertyName, text); }

void FoldCase(const char *text, char *out, std::size_t capacity) {
    std::size_t i = 0;
    for (; i + 1 < capacity && text[i] != '\0'; ++i) {
        const char c = text[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    if (capacity > 0) out[i] = '\0';
}

void CopyText(Text &field, const char *text) {
    std::size_t i = 0;
    for (; i + 1 < field.size() && text[i] != '\0'; ++i) field[i] = text[i];
    field[i] = '\0';
}

}  // namespace vcf
