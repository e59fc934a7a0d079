// The checking host catches what it is there to catch: each rule broken by a
// made-up call sequence is reported, a sound sequence is not, and a rollback
// puts events, hashes and the rules' state back.
#include "hostkit/checking_host.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace hostkit {
namespace {

// Stands in for the filter: takes the routines the host registers and calls
// them the way the filter does.
class FakeFilter {
public:
    // Set before attach, so that the static callbacks handed to the host can find this object; the
    // instance pointer given to attach is null and could not identify it. The FakeFilter built
    // last receives the callbacks.
    explicit FakeFilter(CheckingHost &host) {
        current_ = this;
        host.attach(&FakeFilter::SetSoRtn, &FakeFilter::SetUser, nullptr);
    }
    template <typename Fn, typename... Args>
    auto call(int id, Args... args) {
        // The two user values follow the call's own arguments. The cast is unchecked, so Fn must
        // be the type that belongs to the id. at() throws for an id the host has not registered,
        // where operator[] would give a null routine to call.
        return reinterpret_cast<Fn>(routines_.at(id))(args..., user1_, user2_);
    }
    void putChar(uint32_t c) { call<VcfPutCharFn>(VCF_RTN_PUT_CHAR, c); }
    void charset(uint32_t c) { call<VcfSetCharSetFn>(VCF_RTN_SET_CHAR_SET, c); }
    // Passes the host's answer back, which the test of stops needs; the other wrappers return
    // nothing.
    int32_t brk(uint32_t kind, uint32_t zero = 0) { return call<VcfPutBreakFn>(VCF_RTN_PUT_BREAK, kind, zero); }
    void special(uint32_t c) { call<VcfPutSpecialCharFn>(VCF_RTN_PUT_SPECIAL_CHAR, c); }
    void style(uint32_t s) { call<VcfSetStyleFn>(VCF_RTN_SET_STYLE, s); }

private:
    static void SetSoRtn(int16_t id, HostRoutine routine, FilterInstance *) { current_->routines_[id] = routine; }
    static void SetUser(uint64_t a, uint64_t b, FilterInstance *) {
        current_->user1_ = a;
        current_->user2_ = b;
    }
    static inline FakeFilter *current_ = nullptr;
    std::map<int, HostRoutine> routines_;
    uint64_t user1_ = 0;
    uint64_t user2_ = 0;
};

// One call sequence and the report it must lead to. The calls are plain function pointers, so the
// lambdas capture nothing and work only on the host and filter they are given.
struct Case {
    const char *what;
    void (*calls)(CheckingHost &, FakeFilter &);
    // A fragment looked for within the host's message, so the rest of its wording may change.
    const char *violation;   // "" for a sound sequence
};

const Case kCases[] = {
    {"a sound card",
     [](CheckingHost &h, FakeFilter &f) {
         // Passes through both breaks that end a section, with a new section begun between them,
         // and returns to the default set before the paragraph break.
         h.beginSection();
         h.beginRead();
         f.charset(VCF_CHARSET_UTF8);
         f.putChar(0xE9);
         f.charset(VCF_CHARSET_DEFAULT);
         f.special(VCF_SPECIAL_LINE_BREAK);
         f.brk(VCF_BREAK_PARAGRAPH);
         f.brk(VCF_BREAK_SECTION);
         h.beginSection();
         f.brk(VCF_BREAK_END_INPUT);
     },
     ""},
    {"output before any section", [](CheckingHost &, FakeFilter &f) { f.putChar('a'); }, "outside a section"},
    {"output after the section's end",
     [](CheckingHost &h, FakeFilter &f) {
         // The section is begun first, so that the report is about output after the end and not
         // about output outside a section.
         h.beginSection();
         f.brk(VCF_BREAK_SECTION);
         f.putChar('a');
     },
     "after the section's end"},
    {"two section ends",
     [](CheckingHost &h, FakeFilter &f) {
         h.beginSection();
         f.brk(VCF_BREAK_SECTION);
         // The second end is of the other kind and is still reported as output after the end.
         f.brk(VCF_BREAK_END_INPUT);
     },
     "after the section's end"},
    {"a section begun before the last ended",
     [](CheckingHost &h, FakeFilter &) {
         h.beginSection();
         h.beginSection();
     },
     "before the last one ended"},
    {"a set opened inside another",
     [](CheckingHost &h, FakeFilter &f) {
         h.beginSection();
         f.charset(VCF_CHARSET_UTF8);
         f.charset(VCF_CHARSET_WINDOWS1251);
     },
     "while another set is open"},
    {"a set left open at a break",
     [](CheckingHost &h, FakeFilter &f) {
         h.beginSection();
         f.charset(VCF_CHARSET_WINDOWS1251);
         f.brk(VCF_BREAK_PARAGRAPH);
     },
     "character set still open"},
    {"an unknown set", [](CheckingHost &h, FakeFilter &f) { h.beginSection(); f.charset(0x1234); }, "SetCharSet code"},
    {"a code above 65535", [](CheckingHost &h, FakeFilter &f) { h.beginSection(); f.putChar(0x10000); }, "above 65535"},
    {"an unknown special character", [](CheckingHost &h, FakeFilter &f) { h.beginSection(); f.special(3); },
     "PutSpecialChar code"},
    {"a style that was never defined", [](CheckingHost &h, FakeFilter &f) { h.beginSection(); f.style(9); },
     "SetStyle id"},
    {"a break of an unknown kind", [](CheckingHost &h, FakeFilter &f) { h.beginSection(); f.brk(4); }, "PutBreak kind"},
    {"a break with a second argument", [](CheckingHost &h, FakeFilter &f) { h.beginSection(); f.brk(1, 7); },
     "second argument"},
};

TEST(CheckingHost, CatchesEveryBrokenRule) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // A new host and filter for each case, so that a violation does not carry over to the
        // next. The host comes first because the filter attaches to it when built.
        CheckingHost host;
        FakeFilter filter(host);
        c.calls(host, filter);
        if (*c.violation == '\0') {
            EXPECT_EQ(host.violation(), "");
        } else {
            EXPECT_NE(host.violation().find(c.violation), std::string::npos) << host.violation();
        }
    }
}

TEST(CheckingHost, StopsAreNoticedPerRead) {
    CheckingHost host;
    FakeFilter filter(host);
    // Answers 0x10001 to a paragraph break and 0 to any other kind; the second argument is
    // ignored.
    host.setBreakPolicy([](uint32_t kind, uint64_t) { return kind == VCF_BREAK_PARAGRAPH ? 0x10001 : 0; });
    host.beginSection();
    host.beginRead();
    EXPECT_EQ(filter.brk(VCF_BREAK_PARAGRAPH), 0x10001);
    EXPECT_TRUE(host.stopAnswered());
    // A new read clears the noted stop but leaves the section open: sectionEnd is still 0 after
    // the paragraph break and takes the kind of the break that ends the section.
    host.beginRead();
    EXPECT_FALSE(host.stopAnswered());
    EXPECT_EQ(host.sectionEnd(), 0u);
    filter.brk(VCF_BREAK_SECTION);
    EXPECT_EQ(host.sectionEnd(), uint32_t{VCF_BREAK_SECTION});
}

TEST(CheckingHost, RollbackReturnsToTheMark) {
    CheckingHost host;
    FakeFilter filter(host);
    host.beginSection();
    host.beginRead();
    filter.putChar('a');
    // Taken after one event, so the rollback must leave exactly that event and the hash read on
    // the next line.
    const CheckingHost::Mark mark = host.mark();
    const uint64_t hash = host.documentHash();
    filter.charset(VCF_CHARSET_UTF8);
    filter.putChar('b');
    // Shows that the later calls did change the hash, without which the comparison after the
    // rollback would prove nothing.
    EXPECT_NE(host.documentHash(), hash);
    host.rollback(mark);
    EXPECT_EQ(host.events().size(), 1u);
    EXPECT_EQ(host.documentHash(), hash);
    // The set opened after the mark is forgotten with it: no set is open.
    filter.charset(VCF_CHARSET_WINDOWS1251);
    // Back to the default, since a set still open at the break below would itself be a violation.
    filter.charset(VCF_CHARSET_DEFAULT);
    filter.brk(VCF_BREAK_END_INPUT);
    EXPECT_EQ(host.violation(), "");
    // Three calls before the rollback (a character, a set, a character) and three after it (two
    // sets and a break). beginSection and beginRead do not count.
    EXPECT_EQ(host.calls(), 6u);   // calls are counted, rolled back or not
}

}  // namespace
}  // namespace hostkit
