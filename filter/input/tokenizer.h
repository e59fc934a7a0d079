// Content lines: the tokenizer and the table-driven state machine.
//
//   group "." ... name [";" param ["=" value]]* ":" value
//
// NextToken returns one token and its kind; ParseActionTable and
// NextStateTable, indexed by state + 4 * kind, give the action to run on it
// and the state after it.  The read loop (VwStreamRead) drives the machine.
#pragma once

#include "module/instance.h"
#include "properties/keywords.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vcf {

constexpr uint16_t kTokenCapacity = 256;

using Action = void (*)(const char *text, Instance *inst);

// The action of cells that have none: does nothing.  The read loop compares
// against it and skips the call.
void SODummy(const char *text, Instance *inst);

TokenKind NextToken(char *text, uint16_t capacity, Instance *inst);
// NextToken character by character, for every token (NextToken takes the
// common ones whole).
TokenKind NextTokenInPieces(char *text, uint16_t capacity, Instance *inst);

// The token loop of VwStreamRead: NextToken (into `token`, kTokenCapacity
// bytes) and one step of the machine, until the end of the input, a stop
// asked for, or the end of the card.
enum class TokenLoopEnd { EndOfInput, Stop, EndOfCard };
TokenLoopEnd RunTokenLoop(char *token, Instance *inst);

void OnGroup(const char *text, Instance *inst);
void OnPropertyName(const char *text, Instance *inst);
// Parameter actions (parameters.cpp).
void OnParamName(const char *text, Instance *inst);
void OnParamValue(const char *text, Instance *inst);
void OnBareParam(const char *text, Instance *inst);
// The value action (property dispatch).
void OnPropertyValue(const char *text, Instance *inst);

constexpr std::size_t kTableSize = kParseStateCount * kTokenKindCount;
constexpr std::size_t Cell(ParseState state, TokenKind kind) {
    return static_cast<uint32_t>(state) + kParseStateCount * static_cast<uint32_t>(kind);
}

// One row per token kind, one column per state.
//                                        Name            ParamName     ParamValue    Value
inline constexpr std::array<Action, kTableSize> ParseActionTable = {
    /* Dot        */ OnGroup,         SODummy,      SODummy,      SODummy,
    /* Semicolon  */ OnPropertyName,  OnBareParam,  OnParamValue, SODummy,
    /* Equals     */ SODummy,         OnParamName,  SODummy,      SODummy,
    /* Colon      */ OnPropertyName,  OnBareParam,  OnParamValue, SODummy,
    /* EndOfLine  */ SODummy,         SODummy,      SODummy,      OnPropertyValue,
    /* EndOfInput */ SODummy,         SODummy,      SODummy,      OnPropertyValue,
};

using PS = ParseState;
inline constexpr std::array<ParseState, kTableSize> NextStateTable = {
    /* Dot        */ PS::Name,      PS::ParamName, PS::Name,      PS::Name,
    /* Semicolon  */ PS::ParamName, PS::ParamName, PS::ParamName, PS::Name,
    /* Equals     */ PS::Name,      PS::ParamValue, PS::Name,     PS::Name,
    /* Colon      */ PS::Value,     PS::Value,     PS::Value,     PS::Name,
    /* EndOfLine  */ PS::Name,      PS::Name,      PS::Name,      PS::Name,
    /* EndOfInput */ PS::Name,      PS::Name,      PS::Name,      PS::Name,
};

static_assert(ParseActionTable[Cell(PS::Value, TokenKind::EndOfLine)] == OnPropertyValue);
static_assert(ParseActionTable[Cell(PS::ParamName, TokenKind::Equals)] == OnParamName);
static_assert(NextStateTable[Cell(PS::ParamName, TokenKind::Equals)] == PS::ParamValue);
static_assert(NextStateTable[Cell(PS::Name, TokenKind::Dot)] == PS::Name);
static_assert(NextStateTable[Cell(PS::ParamName, TokenKind::Colon)] == PS::Value);

// A restored save area may hold any parseState; out-of-range values read as Name.
inline ParseState CheckedState(Instance *inst) {
    SaveAreaHead &s = S(inst);
    if (static_cast<uint32_t>(s.parseState) >= kParseStateCount) s.parseState = ParseState::Name;
    return s.parseState;
}

// One step of the machine on a token of `kind` (not EndOfInput).  The
// action may use the key NextToken made of `text` while it runs.
inline void RunMachineStep(TokenKind kind, char *text, Instance *inst) {
    const Action action = ParseActionTable[Cell(CheckedState(inst), kind)];
    if (action != SODummy) {
        WorkingState &w = W(inst);
        w.tokenText = text == w.keyedText ? text : nullptr;
        action(text, inst);
        w.tokenText = nullptr;
        w.keyedText = nullptr;
    }
    S(inst).parseState = NextStateTable[Cell(CheckedState(inst), kind)];
}

// The key of an action's text, made from the length NextToken found while
// it scanned the token (the token buffer holds 16 bytes or more), or from
// the text.
inline TextKey KeyOfToken(const char *text, const Instance *inst) {
    const WorkingState &w = inst->work;
    if (text == w.tokenText) return KeyOfPadded(text, w.tokenLength);
    return KeyOfText(text);
}

// Copies at most 255 characters and the NUL.
void CopyText(Text &field, const char *text);

// Copies exactly `n` bytes, in a few overlapping word moves (most texts
// are short).
inline void CopyBytes(char *to, const char *from, std::size_t n) {
    if (n >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
        if (i != n) std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// CopyText for an action's text: a token of the read loop has a known
// length and no NUL inside.
[[gnu::always_inline]] inline void CopyToken(Text &field, const char *text, const Instance *inst) {
    const WorkingState &w = inst->work;
    if (text != w.tokenText) {
        CopyText(field, text);
        return;
    }
    CopyBytes(field.data(), text, w.tokenLength + 1);
}

// Whether an action's text is a comma list.
inline bool TokenHasComma(const char *text, const Instance *inst) {
    const WorkingState &w = inst->work;
    if (text != w.tokenText) return std::strchr(text, ',') != nullptr;
    if (w.tokenLength > kKeyBytes) return std::memchr(text, ',', w.tokenLength) != nullptr;
    return HasByteInPadded(text, w.tokenLength, ',');
}

// Folds ASCII A to Z to lower case into `out` (same capacity as the text).
void FoldCase(const char *text, char *out, std::size_t capacity);



}  // namespace vcf
