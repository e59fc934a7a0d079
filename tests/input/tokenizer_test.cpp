// The tokenizer and the state machine of content lines: token sequences,
// their kinds, texts and positions, the actions the tables choose, and the
// states a restored save area may bring.
#include "trace.h"
#include "tests/support/cases.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vcf::ParseState;
using vcf::S;
using vcf::TokenKind;
using vcf::W;

class TokenTest : public ::testing::TestWithParam<inputtest::TokenCase> {};

// Trace turns a whole run into one line of text per token, with kind, text, position and action,
// so one comparison covers the tokenizer and the machine together.
TEST_P(TokenTest, TokensKindsPositionsAndActions) {
    const auto &c = GetParam();
    vcftest::SpyHost host(c.input);
    host.prepare(c.version);
    EXPECT_EQ(inputtest::Trace(host), c.trace);
}

INSTANTIATE_TEST_SUITE_P(Lines, TokenTest, ::testing::ValuesIn(inputtest::TokenCases()),
                         testcases::CaseName());

// Characters beyond 255 are consumed but not stored, so they do not turn up as a token of their
// own, and positions go on counting them. The name fills 0 to 299 and its semicolon is at 300, so
// X-P starts at 301; the 400 characters from 305 end at 704, the colon is at 705 and the property
// value starts at 706.
TEST(Tokenizer, LongTokensAreCutAt255Characters) {
    const std::string name(300, 'A');
    const std::string value(400, 'v');
    vcftest::SpyHost host(name + ";X-P=" + value + ":1\r\nFN:b\r\n");
    host.prepare(1);
    const std::string shown(255, 'A');
    const auto trace = inputtest::Trace(host);
    const std::vector<std::string> expected = {
        "Semicolon \"" + shown + "\" @0 OnPropertyName",
        "Equals \"X-P\" @301 OnParamName",
        "Colon \"" + std::string(255, 'v') + "\" @305 OnParamValue",
        "EndOfLine \"\" @706 OnPropertyValue [" + shown + "]",
        "Colon \"FN\" @709 OnPropertyName",
        "EndOfLine \"\" @712 OnPropertyValue [FN]",
        "EndOfInput \"\" @715",
    };
    EXPECT_EQ(trace, expected);
}

// The longest text NextToken delivers must fit propertyName without being cut a second time.
TEST(Tokenizer, LongNameFillsPropertyName) {
    vcftest::SpyHost host(std::string(300, 'B') + ":x\r\n");
    host.prepare(1);
    char token[vcf::kTokenCapacity];
    ASSERT_EQ(vcf::NextToken(token, vcf::kTokenCapacity, host.inst()), TokenKind::Colon);
    vcf::RunMachineStep(TokenKind::Colon, token, host.inst());
    EXPECT_EQ(vcftest::TextOf(W(host.inst()).propertyName), std::string(255, 'B'));
    EXPECT_EQ(S(host.inst()).parseState, ParseState::Value);
}

// A value is not split into tokens. NextToken reports EndOfLine at once, which is the token that
// makes the tables choose OnPropertyValue, and it leaves the value itself unread.
TEST(Tokenizer, InTheValueStateReturnsAtOnceWithoutReading) {
    vcftest::SpyHost host("NOTE:hello\r\n");
    host.prepare(1);
    char token[vcf::kTokenCapacity];
    ASSERT_EQ(vcf::NextToken(token, vcf::kTokenCapacity, host.inst()), TokenKind::Colon);
    vcf::RunMachineStep(TokenKind::Colon, token, host.inst());
    const uint64_t position = vcf::ReaderPosition(host.handle());
    // Old text in the buffer shows that the empty string is really written and not just left over.
    std::strcpy(token, "stale");
    EXPECT_EQ(vcf::NextToken(token, vcf::kTokenCapacity, host.inst()), TokenKind::EndOfLine);
    EXPECT_STREQ(token, "");
    EXPECT_EQ(S(host.inst()).tokenPos, 5u);   // right after the ":"
    EXPECT_EQ(vcf::ReaderPosition(host.handle()), position);
}

// The flag is looked at before the state, so it wins even in the Value state, which would
// otherwise answer EndOfLine. Neither the buffer nor tokenPos is written, so a caller must not use
// the token text after EndOfInput.
TEST(Tokenizer, EndOfInputFlagAnswersInEveryStateWithoutReading) {
    for (uint32_t state = 0; state < 4; ++state) {
        SCOPED_TRACE(state);
        vcftest::SpyHost host("NOTE:x\r\n");
        host.prepare(1);
        S(host.inst()).parseState = static_cast<ParseState>(state);
        S(host.inst()).tokenPos = 12345;
        W(host.inst()).endOfInput = 1;
        char token[vcf::kTokenCapacity] = "kept";
        EXPECT_EQ(vcf::NextToken(token, vcf::kTokenCapacity, host.inst()), TokenKind::EndOfInput);
        EXPECT_STREQ(token, "kept");
        EXPECT_EQ(S(host.inst()).tokenPos, 12345u);
        EXPECT_TRUE(host.spy().calls().empty());
    }
}

// ---------------------------------------------------------------------------
// The tables

TEST(Tables, CellsAreTheDrawnTable) {
    using vcf::Action;
    const Action none = &vcf::SODummy;
    // One row per token kind, one column per state.
    const std::array<std::array<Action, 4>, 6> actions = {{
        {&vcf::OnGroup, none, none, none},
        {&vcf::OnPropertyName, &vcf::OnBareParam, &vcf::OnParamValue, none},
        {none, &vcf::OnParamName, none, none},
        {&vcf::OnPropertyName, &vcf::OnBareParam, &vcf::OnParamValue, none},
        {none, none, none, &vcf::OnPropertyValue},
        {none, none, none, &vcf::OnPropertyValue},
    }};
    // A cell without an action still has a next state: an equals sign in state 0 stays in 0, while
    // a dot in state 2 goes back to 0.
    const std::array<std::array<uint32_t, 4>, 6> next = {{
        {0, 1, 0, 0},
        {1, 1, 1, 0},
        {0, 2, 0, 0},
        {3, 3, 3, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
    }};
    for (std::size_t kind = 0; kind < 6; ++kind) {
        for (std::size_t state = 0; state < 4; ++state) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " state " + std::to_string(state));
            // Both tables are flat, with four states to a row: kind 2 in state 1 is cell 9. A
            // change in the order or number of either enumeration moves the cells.
            const std::size_t cell = state + 4 * kind;
            EXPECT_EQ(vcf::ParseActionTable[cell], actions[kind][state]);
            EXPECT_EQ(static_cast<uint32_t>(vcf::NextStateTable[cell]), next[kind][state]);
        }
    }
}

TEST(Tables, ActionlessCellsDoNothing) {
    // The no-op action of the tables leaves the instance alone.
    vcftest::SpyHost host("");
    host.prepare(1);
    const auto before = host.saveArea();
    vcf::SODummy("text", host.inst());
    EXPECT_EQ(host.saveArea(), before);
}

class RestoredStateTest : public ::testing::TestWithParam<uint32_t> {};

// The states used here lie outside the four columns. State 4 used as it stands would not even
// leave the table: with a dot it gives cell 4, the next row's name column, and so the wrong action
// without any crash.
TEST_P(RestoredStateTest, StateOutsideTheTablesReadsAsName) {
    vcftest::SpyHost host("a.TEL;HOME:1\r\n");
    host.prepare(1);
    S(host.inst()).parseState = static_cast<ParseState>(GetParam());
    const std::vector<std::string> expected = {
        "Dot \"a\" @0 OnGroup", "Semicolon \"TEL\" @2 OnPropertyName", "Colon \"HOME\" @6 OnBareParam",
        "EndOfLine \"\" @11 OnPropertyValue [TEL]", "EndOfInput \"\" @14"};
    EXPECT_EQ(inputtest::Trace(host), expected);
}

// The machine has to check the state itself and not rely on NextToken having done so. State 4 with
// a colon would pick cell 4 + 4 * 3 = 16, which has no action, and the name would be lost.
TEST_P(RestoredStateTest, MachineStepTreatsItAsName) {
    vcftest::SpyHost host("");
    host.prepare(1);
    S(host.inst()).parseState = static_cast<ParseState>(GetParam());
    char text[] = "NOTE";
    vcf::RunMachineStep(TokenKind::Colon, text, host.inst());
    EXPECT_EQ(vcftest::TextOf(W(host.inst()).propertyName), "NOTE");
    EXPECT_EQ(S(host.inst()).parseState, ParseState::Value);
}

// The area is taken from a run that stopped on its own, so apart from the state everything in it
// is consistent. Any difference after the resume then comes from the overwritten state.
TEST_P(RestoredStateTest, RestoredThroughTheSaveAreaResumesLikeName) {
    // Stop right after the summary block (the rendering pass is about to
    // read its first line in StateName), then resume once as saved and once
    // with the state overwritten: the same events.
    const std::string text = "BEGIN:VCARD\r\nFN:Al\r\nTEL;HOME:1\r\nNOTE:n\r\nEND:VCARD\r\n";
    std::vector<std::string> resumed[2];
    for (int variant = 0; variant < 2; ++variant) {
        vcftest::SpyHost host(text);
        // Answering 1 to the first break only makes the reader stop there; later breaks get 0 and
        // the run goes on.
        host.recorder().setBreakPolicy([](uint32_t, std::size_t index) { return index == 0 ? 1 : 0; });
        ASSERT_EQ(host.open(), 0);
        host.section();
        host.tell();
        host.read();
        // Makes sure that the stop fell in the rendering pass; elsewhere the saved state would not
        // be the one under test.
        ASSERT_EQ(S(host.inst()).renderPass, 1u);
        auto area = host.saveArea();
        if (variant == 1) {
            const uint32_t state = GetParam();
            // Writes over the first four bytes of the area, so it depends on parseState staying
            // the first field and 32 bits wide.
            std::memcpy(area.data(), &state, sizeof state);   // parseState is the first field
        }
        host.restoreArea(area);
        ASSERT_EQ(host.seek(), 0);
        // Taken after the seek, so only events from the resumed read are compared and not those
        // from before the stop.
        const std::size_t mark = host.eventCount();
        host.read();
        resumed[variant] = host.lines(mark);
    }
    ASSERT_FALSE(resumed[0].empty());
    // The unchanged run must reach its last break; otherwise two runs that both stop early would
    // count as equal.
    EXPECT_EQ(resumed[0].back(), "PutBreak 2 0");
    EXPECT_EQ(resumed[1], resumed[0]);
}

INSTANTIATE_TEST_SUITE_P(States, RestoredStateTest, ::testing::Values(4u, 5u, 23u, 0x80000000u, 0xFFFFFFFFu));

}  // namespace

// ---------------------------------------------------------------------------
// Tokens in one step and in pieces

// NextToken takes the common token whole from the buffer; NextTokenInPieces
// reads every token a character at a time.  Over lines of every kind, in
// every version and starting state, and with Read capped so that tokens
// straddle refills, the two leave everything alike: kind, text, tokenPos,
// the reader, what waits, and the machine after each step.
TEST(Tokenizer, OneStepAgreesWithPieces) {
    // The long names and values go past the 255-character cut, the explicit length keeps the NUL
    // bytes inside the text, and the last few inputs end without a complete line break.
    const std::vector<std::string> inputs = {
        "TEL;WORK;FAX:+49 8324\r\nEMAIL;INTERNET;WORK:a@b\r\n",
        "item1.ADR;TYPE=WORK,HOME;CHARSET=UTF-8:;;x\r\nitem1.X-ABADR:us\r\n",
        "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=98\r\nFN:x\n",
        "  TEL ; TYPE = HOME :1\r\n\tX-A;\r\n B=c:d\r\n",
        "X;P=\"a;b:c\",\"d\";Q=e\"f:1\r\nY;\"q\":2\r\n",
        "ATTENDEE;CN= Doe, Jane ;ROLE=\"REQ\" x :m\r\nA;B=^n^^^':1\r\n",
        "NO\\;TE;A\\,B=C\\:D:x\r\nN\\\r\n ext:y\r\nA\\\r\nB:z\r\n",
        std::string("NA\0ME;P\0=V\0:x\r\n", 16) + "\xFF;\xFF=\xFF:\xFF\r\n",
        std::string(300, 'L') + ";" + std::string(260, 'p') + "=" + std::string(270, 'v') + ":x\r\n",
        ";;=::..\r\n\r\n\r\n.;:\r\nA.B.C;;D=;E:\r\n",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD",
        "A;B=C",
        "A\r",
    };
    // The file id goes along with the version because the numbers overlap: version 2 occurs both
    // for vCard and for vCalendar.
    struct Setup {
        uint16_t version;
        uint16_t fileId;
    };
    const std::vector<Setup> setups = {
        {1, VCF_FILE_ID_VCARD}, {2, VCF_FILE_ID_VCARD}, {3, VCF_FILE_ID_VCARD}, {4, VCF_FILE_ID_VCARD},
        {2, VCF_FILE_ID_VCALENDAR}, {1, VCF_FILE_ID_VCALENDAR}};
    // 0 means no cap. With 1 the buffer holds a single byte at a time, so no longer token is ever
    // found whole; the other caps move the refill to different places inside the tokens.
    for (uint32_t cap : {0u, 1u, 2u, 5u, 13u}) {
        for (const std::string &input : inputs) {
            for (const Setup &setup : setups) {
                // State 3 is left out as a start: there NextToken answers without reading, so
                // there is no token to compare.
                for (uint32_t start = 0; start < 3; ++start) {
                    SCOPED_TRACE("cap " + std::to_string(cap) + " version " + std::to_string(setup.version) + " file " +
                                 std::to_string(setup.fileId) + " state " + std::to_string(start) + " input " +
                                 inputtest::Show(input.substr(0, 40)));
                    hostkit::StreamFaults options;
                    options.shortReads = cap;
                    // Each way of reading gets a host and an instance of its own, so neither can
                    // use up input or a pending character of the other.
                    vcftest::SpyHost whole(input, {}, options);
                    vcftest::SpyHost pieces(input, {}, options);
                    for (vcftest::SpyHost *h : {&whole, &pieces}) {
                        h->prepare(setup.version, setup.fileId);
                        S(h->inst()).parseState = static_cast<ParseState>(start);
                    }
                    // The loop normally leaves at EndOfInput; the limit stops a tokenizer that no
                    // longer moves forward.
                    for (int step = 0; step < 200; ++step) {
                        char a[vcf::kTokenCapacity];
                        char b[vcf::kTokenCapacity];
                        // The fills differ so that a byte left unwritten by either function shows
                        // up as a difference in the text.
                        std::memset(a, 'a', sizeof a);
                        std::memset(b, 'b', sizeof b);
                        const TokenKind ka = vcf::NextToken(a, vcf::kTokenCapacity, whole.inst());
                        const TokenKind kb = vcf::NextTokenInPieces(b, vcf::kTokenCapacity, pieces.inst());
                        ASSERT_EQ(ka, kb) << "step " << step;
                        // At EndOfInput the buffers may be untouched, and then they hold only the
                        // fill, without a terminator for a string comparison to stop at.
                        if (ka != TokenKind::EndOfInput) {
                            ASSERT_STREQ(a, b) << "step " << step;
                        }
                        // These are references to the live state, so the parseState check after
                        // RunMachineStep sees the new values without fetching them again.
                        const auto &sa = S(whole.inst());
                        const auto &sb = S(pieces.inst());
                        ASSERT_EQ(sa.tokenPos, sb.tokenPos) << "step " << step;
                        ASSERT_EQ(vcf::ReaderPosition(whole.handle()), vcf::ReaderPosition(pieces.handle()));
                        ASSERT_EQ(sa.hasPendingChar, sb.hasPendingChar) << "step " << step;
                        // Without a waiting character pendingChar may be left over from earlier
                        // and means nothing.
                        if (sa.hasPendingChar == vcf::Pending::Char) {
                            ASSERT_EQ(sa.pendingChar, sb.pendingChar);
                        }
                        if (ka == TokenKind::EndOfInput) break;
                        vcf::RunMachineStep(ka, a, whole.inst());
                        vcf::RunMachineStep(kb, b, pieces.inst());
                        ASSERT_EQ(sa.parseState, sb.parseState) << "step " << step;
                        ASSERT_EQ(vcftest::TextOf(W(whole.inst()).propertyName),
                                  vcftest::TextOf(W(pieces.inst()).propertyName));
                        ASSERT_EQ(W(whole.inst()).typeFlags.bits, W(pieces.inst()).typeFlags.bits);
                        ASSERT_EQ(W(whole.inst()).endOfInput, W(pieces.inst()).endOfInput);
                        // Left in Value, NextToken would answer EndOfLine without moving, and the
                        // action for the value would run. Reading the characters up to the end of
                        // the line and setting Name by hand starts the next line on both sides,
                        // with any looked-ahead character still waiting.
                        if (sa.parseState == ParseState::Value) {
                            // The value itself is another story: leave the line.
                            for (vcftest::SpyHost *h : {&whole, &pieces}) {
                                uint8_t c;
                                while (vcf::ReadValueChar(h->inst(), &c) == vcf::kCharInLine) {
                                }
                                S(h->inst()).parseState = ParseState::Name;
                            }
                        }
                    }
                    // Equal results are not enough: taking a token whole must not cost the host
                    // more or fewer calls than reading it in pieces.
                    EXPECT_EQ(whole.spy().calls().size(), pieces.spy().calls().size());
                }
            }
        }
    }
}
