// Card boundaries: END in the rendering pass looks for the next card (or
// calendar entry), and AGENT passes over a nested card so that its END does
// not end this one.
#include "host/routines.h"
#include "input/reader.h"
#include "input/tokenizer.h"
#include "properties/properties.h"

#include <string_view>

namespace vcf {
namespace {

bool FoldedIs(const char *text, std::string_view keyword) {
    char folded[kTokenCapacity];
    FoldCase(text, folded, sizeof folded);
    return keyword == folded;
}

char Lower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c); }

// The lines between an entry's END and the next BEGIN, a byte at a time:
// where the first of them starts that holds a property.  Blank lines and
// END lines (an END:VCALENDAR between two calendars) render nothing, so
// they do not count.
class LinesBetween {
public:
    // `c` is the byte the reader has just delivered.
    void take(uint32_t c, const ByteReader *reader) {
        switch (state_) {
        case State::LineStart:
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return;
            lineStart_ = ReaderPosition(reader) - 1;
            matched_ = 0;
            state_ = State::Name;
            [[fallthrough]];
        case State::Name:
            if (matched_ < 3 && Lower(c) == "end"[matched_]) {
                ++matched_;
                return;
            }
            if (matched_ == 3 && (c == ' ' || c == '\t')) return;
            if (matched_ == 3 && c == ':') {
                state_ = State::EndLine;
                return;
            }
            found_ = lineStart_;
            state_ = State::Found;
            return;
        case State::EndLine:
            if (c == '\r' || c == '\n') state_ = State::LineStart;
            return;
        case State::Found: return;
        }
    }
    bool found() const { return state_ == State::Found; }
    uint64_t start() const { return found_; }

private:
    enum class State : uint8_t { LineStart, Name, EndLine, Found };
    State state_ = State::LineStart;
    uint8_t matched_ = 0;
    uint64_t lineStart_ = 0;
    uint64_t found_ = 0;
};

template <bool keepBetween>
void FindNext(Instance *inst) {
    WorkingState &w = W(inst);
    ByteReader *reader = w.reader;
    constexpr std::string_view kBegin = "begin:";
    // With `keepBetween`, the next section starts with the first line
    // before the next BEGIN that holds a property; when there is none, on
    // the BEGIN itself.
    LinesBetween between;
    for (;;) {
        const uint32_t c = ReadByte(reader);
        if (c == kEndMarker) {
            w.endOfInput = 1;
            return;
        }
        if constexpr (keepBetween) {
            if (!between.found()) between.take(c, reader);
        }
        if (c != 'B' && c != 'b') continue;
        const uint64_t p = ReaderPosition(reader) - 1;
        std::size_t matched = 1;
        bool ok = true;
        while (matched < kBegin.size()) {
            const uint32_t d = ReadByte(reader);
            if (d == kEndMarker || Lower(d) != kBegin[matched]) {
                ok = false;
                break;
            }
            ++matched;
        }
        if (ok) {
            // The reader stands on the "B" of the next card (or on the
            // first line kept before it).
            RepositionReader(reader, between.found() && between.start() < p ? between.start() : p);
            PutBreak(inst, VCF_BREAK_SECTION);
            w.endOfCard = 1;
            return;
        }
        RepositionReader(reader, p + 1);
    }
}

}  // namespace

void HandleEnd(Instance *inst) { FindNext<false>(inst); }

void FindNextSection(bool keepBetween, Instance *inst) {
    if (keepBetween) FindNext<true>(inst);
    else FindNext<false>(inst);
}

void HandleAgent(Instance *inst) {
    SaveAreaHead &s = S(inst);
    WorkingState &w = W(inst);
    SkipValue(inst);
    const ParseState remembered = s.parseState;
    const uint64_t lineStart = LogicalPosition(inst);
    s.parseState = ParseState::Name;
    char token[kTokenCapacity];
    token[0] = '\0';
    NextToken(token, kTokenCapacity, inst);
    if (!FoldedIs(token, "begin")) {
        // Not a nested card: the line is read again as an ordinary line.
        s.hasPendingChar = Pending::None;
        RepositionReader(w.reader, lineStart);
        s.parseState = remembered;
        return;
    }
    uint32_t depth = 1;
    TokenKind kind = NextToken(token, kTokenCapacity, inst);
    while (kind != TokenKind::EndOfInput) {
        if (kind == TokenKind::Colon) {
            if (FoldedIs(token, "begin")) ++depth;
            else if (FoldedIs(token, "end")) --depth;
        }
        if (kind != TokenKind::EndOfLine) SkipValue(inst);
        if (depth == 0) {
            s.parseState = remembered;
            return;
        }
        kind = NextToken(token, kTokenCapacity, inst);
    }
    w.endOfInput = 1;
    s.parseState = remembered;
}

}  // namespace vcf
