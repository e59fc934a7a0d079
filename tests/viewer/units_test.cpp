// Unit tests of the viewer's pieces where a fault would hide behind the
// module's usual output: separator rules, safe names, links, labels.
#include "viewer/paragraph/labels.h"
#include "viewer/paragraph/model.h"
#include "viewer/text/escape.h"
#include "viewer/host/folder_names.h"
#include "viewer/paragraph/objects.h"
#include "viewer/text/output.h"
#include "viewer/host/text_decoder.h"
#include "viewer/text/utf8.h"
#include "viewer/text/writer.h"

#include "vcfilter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vcfview {
namespace {

// Makes one text piece. The defaults suit a plain value: label 0 means the text is no label word,
// which the id test further down relies on when it skips runs whose labelId is 0. The cases pass
// another style and an id where the text stands for a label, as in T("Home", 1, 79428).
OwnedPiece T(std::string text, uint32_t style = VCF_STYLE_VALUE, uint32_t label = 0) {
    return OwnedPiece{OwnedPiece::Kind::Text, style, label, std::move(text), 0};
}
// Pieces of these kinds carry no text, so the kind is the whole message and FinishRuns has to
// decide what is shown for them, if anything.
OwnedPiece K(OwnedPiece::Kind kind) { return OwnedPiece{kind, VCF_STYLE_VALUE, 0, {}, 0}; }
const OwnedPiece Sep = K(OwnedPiece::Kind::Separator);
const OwnedPiece Br = K(OwnedPiece::Kind::Break);
const OwnedPiece Tab = K(OwnedPiece::Kind::Tab);

// Joins the runs into one string so that a case can state its result as plain text. An object run
// has no text to compare and shows as "[obj]". Styles and label ids are lost here, which is why
// the ids have a test of their own.
std::string Flat(const std::vector<OwnedRun> &runs) {
    std::string s;
    for (const OwnedRun &r : runs) s += r.kind == OwnedRun::Kind::Object ? "[obj]" : r.text;
    return s;
}

// A separator is a request, not a character. Between name parts it becomes one space, between the
// words of a type list a comma and a space, and next to an empty item or at the end of a list it
// vanishes.
TEST(ViewerSeparators, ShownOnlyBetweenNonEmptyItems) {
    struct Case {
        const char *what;
        std::vector<OwnedPiece> raw;
        std::string expected;
    };
    // In "type list" the first Sep stands between Home and Voice and gives ", ", while the second
    // has just the closing bracket after it and gives nothing. With no words between them the
    // brackets go as well, leading spaces included. The name case with "( " lacks those eight
    // spaces and keeps plain name spacing: "( ", a space, "John", a space, "Public", a space, "
    // )".
    const std::vector<Case> cases = {
        {"name, all parts", {T("Dr."), Sep, T("John"), Sep, T("Quincy"), Sep, T("Public"), Sep, T("Esq.")},
         "Dr. John Quincy Public Esq."},
        {"name, only given and family", {T(""), Sep, T("John"), Sep, T(""), Sep, T("Public"), Sep, T("")}, "John Public"},
        {"name, all empty", {Sep, Sep, Sep, Sep}, ""},
        {"type list", {T("Telephone", 0), T("        ( "), T("Home", 1, 79428), Sep, T("Voice", 1, 79431), Sep, T(" )"), Br,
                       Tab, Tab, T("555")},
         "Telephone        ( Home, Voice )\n\t\t555"},
        {"type list, one label", {T("555        ( "), T("Cell", 1, 79434), Sep, T(" )")}, "555        ( Cell )"},
        {"type list, extension name after labels", {T("x        ( "), T("Home", 1, 79428), Sep, T("X-MOBILE"), Sep, T(" )")},
         "x        ( Home, X-MOBILE )"},
        {"type list, empty extension name", {T("x        ( "), T("Home", 1, 79428), Sep, T(""), Sep, T(" )")},
         "x        ( Home )"},
        {"type list of picture formats only", {T("Telephone", 0), T("        ( "), T(" )"), Br, Tab, Tab, T("1")},
         "Telephone\n\t\t1"},
        {"type list with nothing in it", {T("Telephone", 0), T("        ( "), Sep, T(" )"), Br, T("1")}, "Telephone\n1"},
        {"name whose parts look like a type list", {T("( "), Sep, T("John"), Sep, T(""), Sep, T("Public"), Sep, T(" )")},
         "(  John Public  )"},
        {"leading and trailing breaks go", {Br, Br, T("a"), Br, Br}, "a"},
        {"an empty last value line goes", {T("X-ABLabel", 0), Br, Tab, Tab, Br}, "X-ABLabel"},
        {"a sub-label line with an empty value stays", {T("Name", 0), Br, Tab, T("Suffix", 2), Tab}, "Name\n\tSuffix\t"},
    };
    // The case's name is printed on failure because several results differ in tabs and line breaks
    // alone.
    for (const Case &c : cases) EXPECT_EQ(Flat(FinishRuns(c.raw)), c.expected) << c.what;
}

TEST(ViewerSeparators, LabelRunsKeepTheirIds) {
    // The comma put between Home and Voice must not take over the id of either word. If it did,
    // the list below would hold a third entry. Comparing whole vectors checks the order too.
    const std::vector<vcfview::OwnedRun> runs =
        FinishRuns({T("555        ( "), T("Home", 1, 79428), Sep, T("Voice", 1, 79431), Sep, T(" )")});
    std::vector<uint32_t> ids;
    for (const vcfview::OwnedRun &r : runs) {
        if (r.labelId != 0) ids.push_back(r.labelId);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{79428, 79431}));
}

TEST(ViewerNames, SafeFileNames) {
    struct Case {
        std::string given, expected;
    };
    // The part after the last slash or backslash is what counts. Leading dots go, a run of dots
    // shrinks to one, trailing dots and spaces are cut, and a control character becomes one
    // underscore even when it takes two bytes, as \xC2\x85 does. Nothing may be left, so callers
    // have to expect an empty name. The long name is cut to 200 bytes in front of its extension:
    // 196 letters and the four bytes of ".pdf".
    const std::vector<Case> cases = {
        {"report.txt", "report.txt"},
        {"../../x", "x"},
        {"/abs/path/y.doc", "y.doc"},
        {"C:\\Users\\z.doc", "z.doc"},
        {"..", ""},
        {"...", ""},
        {"", ""},
        {".bashrc", "bashrc"},
        {"a..b", "a.b"},
        {"tab\there", "tab_here"},
        {"esc\x1b[0m", "esc_[0m"},
        {"c1\xC2\x85x", "c1_x"},
        {"trailing. ", "trailing"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {std::string(300, 'a') + ".pdf", std::string(196, 'a') + ".pdf"},
    };
    for (const Case &c : cases) EXPECT_EQ(SafeFileName(c.given), c.expected) << c.given;
    // The number goes before the last dot, so that the extension still ends the name; "x.tar.gz"
    // therefore splits after "x.tar". A name without a dot gets the number at its end.
    EXPECT_EQ(NumberedName("a.txt", 2), "a-2.txt");
    EXPECT_EQ(NumberedName("noext", 3), "noext-3");
    EXPECT_EQ(NumberedName("x.tar.gz", 2), "x.tar-2.gz");
}

// Files listed below `dir`, sorted.
std::vector<std::string> Listed(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to give the same list on
    // each run.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ViewerNames, FolderNamesProbeOncePerFile) {
    const std::string dir = std::string(VIEWER_TEST_TMP) + "/folder-names";
    // Files left by an earlier run would count as taken and shift both the numbers and the probe
    // counts checked below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Files of earlier runs: the numbers go round them, as the lowest free ones.
    for (const char *taken : {"f-3.txt", "g.txt", "g-2.txt"}) std::fclose(std::fopen((dir + "/" + taken).c_str(), "w"));
    // One object makes all the names of this test, because the next number to try for a name is
    // remembered in it. Without that memory the 300th f.txt would have to try each number from 2
    // upwards again.
    FolderNames names(dir);
    std::vector<std::string> made;
    // Creates one file and records its name without the folder. The lambda returns nothing because
    // ASSERT_GE may be used only in a function returning void; a failed create leaves the lambda
    // there and records no name. The descriptor is closed at once, as the empty file alone is
    // enough to keep the name taken.
    auto make = [&](const std::string &name) {
        std::string path;
        const int fd = names.create(name, &path);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
        // The one byte beyond dir.size() is the slash between folder and name.
        made.push_back(path.substr(dir.size() + 1));
    };
    for (int i = 0; i < 300; ++i) make("f.txt");
    EXPECT_EQ(made[0], "f.txt");
    EXPECT_EQ(made[1], "f-2.txt");
    EXPECT_EQ(made[2], "f-4.txt");   // f-3.txt was there
    // After the gap at 3 the file at index i has the number i + 2, so index 299 gives 301.
    EXPECT_EQ(made[299], "f-301.txt");
    // One probe for each file, and one for each name found taken: f.txt
    // (second file), f-3.txt.
    EXPECT_EQ(names.probes(), 302u);

    // A name that is another's numbered form, and a name used once.
    made.clear();
    make("f-2.txt");   // taken by the second f.txt
    make("g.txt");
    make("g.txt");
    make("h");
    make("h");
    EXPECT_EQ(made, (std::vector<std::string>{"f-2-2.txt", "g-3.txt", "g-4.txt", "h", "h-2"}));
    // In the order of the calls: f-2.txt is taken and f-2-2.txt free, two probes; g.txt and
    // g-2.txt are taken and g-3.txt free, three; the next g.txt goes straight to g-4.txt, one; h
    // is free, one; the second h finds h taken and then h-2, two. A name's number is thus
    // remembered from the first time the name is found taken, not from its first use.
    EXPECT_EQ(names.probes(), 302u + 2 + 3 + 1 + 1 + 2);

    // Nothing is ever replaced, and a symbolic link is not followed.
    std::filesystem::create_symlink("/nonexistent-target", dir + "/link.bin");
    made.clear();
    // The link's target does not exist, so a check that follows links would report link.bin as
    // free, and a create that follows them would make the target. The name has to count as taken
    // all the same.
    make("link.bin");
    EXPECT_EQ(made, (std::vector<std::string>{"link-2.bin"}));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-target"));
    // Three files from the start, 300 from the loop, five from the second group, then the link
    // itself and link-2.bin. A replaced file would make the sum smaller.
    EXPECT_EQ(Listed(dir).size(), 3u + 300 + 5 + 2);
}

TEST(ViewerLinks, OnlyWebAndMailAddresses) {
    struct Case {
        std::string value, link;
    };
    // An empty link means the value is refused and has to be shown as plain text or not at all.
    // The scheme is matched in either case but keeps its spelling. A space refuses the whole
    // value, even in front, and so does a scheme with nothing after it. Quotes and angle brackets
    // are percent-encoded instead: the quote, 0x22, becomes %22.
    const std::vector<Case> cases = {
        {"https://example.com/a?b=c&d", "https://example.com/a?b=c&d"},
        {"HTTP://EXAMPLE.COM", "HTTP://EXAMPLE.COM"},
        {"mailto:a@b.example", "mailto:a@b.example"},
        {"javascript:alert(1)", ""},
        {"JaVaScRiPt:alert(1)", ""},
        {" https://example.com", ""},
        {"https://exa mple.com", ""},
        {"https://", ""},
        {"data:text/html,<script>", ""},
        {"https://x.example/\"><script>", "https://x.example/%22%3E%3Cscript%3E"},
        {"www.example.com", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(SafeLink(c.value), c.link) << c.value;
    // MailtoLink takes a bare address and adds the scheme itself. An @ alone is not enough:
    // "javascript:x@y" has one and is still refused.
    EXPECT_EQ(MailtoLink("john.public@example.com"), "mailto:john.public@example.com");
    EXPECT_EQ(MailtoLink("a\"b@c.example"), "mailto:a%22b@c.example");
    EXPECT_EQ(MailtoLink("javascript:x@y"), "");
    EXPECT_EQ(MailtoLink("not an address"), "");
}

// The links as made byte by byte: what the table-driven helpers must give.
std::string ReferenceSafeLink(std::string_view value) {
    // Only the value is lowered, so the prefixes passed in must be lower case already. The cast to
    // unsigned char is needed because std::tolower is undefined for negative values, which bytes
    // above 0x7F have where char is signed.
    auto starts = [&](std::string_view prefix) {
        if (value.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (static_cast<char>(std::tolower(static_cast<unsigned char>(value[i]))) != prefix[i]) return false;
        return true;
    };
    // The length of the scheme found, or 0 for any other start.
    const std::size_t prefix = starts("https://") ? 8 : starts("http://") ? 7 : starts("mailto:") ? 7 : 0;
    if (prefix == 0 || value.size() <= prefix) return {};
    std::string out;
    bool bad = false;
    // The walk covers the whole value, scheme included. A bad character cannot end it from inside
    // the callback, so it sets a flag, and whatever was collected is dropped at the end.
    ForEachChar(value, [&](uint32_t cp, std::string_view bytes) {
        // Refused are the space and the controls below it, DEL with the C1 controls up to 0x9F,
        // and the replacement character.
        if (cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFD) bad = true;
        else if (cp == '"' || cp == '<' || cp == '>' || cp == '`' || cp == '\\') {
            char buf[8];
            // The characters that reach this line are ASCII, so two hex digits are enough and the
            // result takes three bytes and a terminator: the backslash, 0x5C, gives "%5C".
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(bytes);
        }
    });
    return bad ? std::string() : out;
}

// Gives "tel:" with the digits and a leading plus, or an empty string. The scheme is stripped in
// three spellings only; any other mix of cases leaves letters in the value, and letters refuse it.
std::string ReferenceTelLink(std::string_view value) {
    if (value.size() >= 4 && (value.substr(0, 4) == "tel:" || value.substr(0, 4) == "TEL:" ||
                              value.substr(0, 4) == "Tel:"))
        value.remove_prefix(4);
    std::size_t digits = 0;
    std::string out = "tel:";
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A plus is allowed at index 0 alone, counted after the scheme is gone, so "+1-555-0100"
        // passes while "1+23" and "++123" do not. Other characters must be one of the listed
        // separators, which leaves out the tab and any non-ASCII byte.
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '+' ? i != 0 : std::string_view(" -.()/").find(c) == std::string_view::npos) return {};
        // Separators are accepted but not copied: "+1 (555) 010-0100" becomes "tel:+15550100100".
        if ((c >= '0' && c <= '9') || c == '+') out += c;
    }
    // At least three digits make a number, so "12" and a lone "+" give nothing while "123" gives
    // "tel:123".
    return digits >= 3 ? out : std::string();
}

TEST(ViewerLinks, TablesAgreeWithTheBytes) {
    // The values sit on the edges of the rules: two and three digits, a plus in and out of place,
    // a scheme with too little after it, C1 controls, the replacement character written out, and
    // ill-formed or cut UTF-8.
    const std::vector<std::string> values = {
        "", "12", "123", "+1 (555) 010-0100", "tel:+1-555-0100", "TEL:555", "Tel:", "tel:12", "1+23", "+",
        "++123", "12a3", "./()- 123", "123\t", "12 3\xC3\xA9", "555\x7F", "https://example.com/a?b=c&d'e",
        "https://x.example/\xC3\xA9t\xC3\xA9", "https://x.example/\xC2\x85", "https://x.example/\xEF\xBF\xBD",
        "https://x.example/\xFF", "https://x.example/\xE2\x82", "http://a/`b\\c\"d<e>f", "mailto:a b@c",
        "https://x.example/\x01", "https://x.example/\xEF\xBF\xBE"};
    // The same string is passed in again for each value and starts with text in it, so a helper
    // that appends, or that leaves the old text in place when it refuses a value, fails here.
    std::string into = "stale";
    for (const std::string &v : values) {
        EXPECT_EQ(SafeLink(v), ReferenceSafeLink(v)) << v;
        SafeLinkInto(v, into);
        EXPECT_EQ(into, ReferenceSafeLink(v)) << v;
        TelLinkInto(v, into);
        EXPECT_EQ(into, ReferenceTelLink(v)) << v;
        // PhoneLike must say yes exactly where a link can be made; otherwise a value could be
        // taken for a number and then have no link.
        EXPECT_EQ(PhoneLike(v), !ReferenceTelLink(v).empty()) << v;
    }
    // Before the @, letters, digits and the marks in this line stay as they are. Other characters
    // are encoded byte by byte, so the two-byte letter two lines down becomes %C3%A9.
    EXPECT_EQ(MailtoLink("Ab.9_-+~@x.example"), "mailto:Ab.9_-+~@x.example");
    EXPECT_EQ(MailtoLink("a&b'c/d@x.example"), "mailto:a%26b%27c%2Fd@x.example");
    EXPECT_EQ(MailtoLink("\xC3\xA9@x.example"), "mailto:%C3%A9@x.example");
    // A space or DEL refuses the address instead of being encoded, and so does an empty part on
    // either side of the @.
    EXPECT_EQ(MailtoLink("a b@x.example"), "");
    EXPECT_EQ(MailtoLink("a\x7F@x.example"), "");
    EXPECT_EQ(MailtoLink("@x.example"), "");
    EXPECT_EQ(MailtoLink("a@"), "");
}

// HTML escaping a word at a time, the short texts as overlapping words or
// vectors, against escaping character by character: every special at every
// place of texts of 1 to 34 bytes, beside plain, wide and control bytes.
TEST(ViewerEscaping, HtmlWordsAgreeWithTheBytes) {
    // The slow but plain form of the rules. A special returns as soon as its entity is written;
    // what is left is either copied or replaced.
    auto reference = [](std::string_view text) {
        std::string out;
        ForEachChar(text, [&](uint32_t cp, std::string_view bytes) {
            switch (cp) {
            case '&': out += "&amp;"; return;
            case '<': out += "&lt;"; return;
            case '>': out += "&gt;"; return;
            case '"': out += "&quot;"; return;
            case '\'': out += "&#39;"; return;
            default: break;
            }
            // Tab and newline are the controls that stay. Carriage return is below 0x20 and is
            // replaced like the others.
            const bool unsafe = (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F) ||
                                cp == 0xFFFE || cp == 0xFFFF;
            // One replacement character stands for the whole character, however many bytes it had.
            out += unsafe ? std::string_view("\xEF\xBF\xBD") : bytes;
        });
        return out;
    };
    // Bytes next to the specials in value or in the bits the word test
    // folds: 0x26/0x27 and 0x3C/0x3E share a mask, 0x3D and 0x3F do not.
    const std::string specials = "&<>\"'";
    const std::string neighbours = "%()=?;:\x21\x23\x2E\x3D\x3F\x7E abc09";
    // Lengths up to 34 take in the steps at 8, 16 and 32 bytes and the short rests after them,
    // where overlapping reads are most likely to miss a byte or handle it twice.
    for (std::size_t n = 1; n <= 34; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            for (const char f : specials + neighbours) {
                // The one-byte fill leaves the text plain ASCII around the tested byte; the
                // two-byte fill puts bytes with the top bit set beside it.
                for (const std::string_view fill : {std::string_view("x"), std::string_view("\xC3\xA9")}) {
                    std::string t;
                    while (t.size() < n) t += fill;
                    t.resize(n);   // may cut a wide character: ill-formed on purpose
                    // With the wide fill this also breaks a character in half: for n = 4 and at =
                    // 1 the bytes are C3, f, C3, A9, a lead without its second byte. At an even
                    // place it is the second byte that is left alone.
                    t[at] = f;
                    std::string html, safe;
                    AppendHtml(html, t);
                    EXPECT_EQ(html, reference(t)) << t;
                    // AppendHtmlSafe expects well-formed text without unwanted controls, and the
                    // wide fill is mostly broken by the byte set above. It is therefore compared
                    // on the ASCII fill alone.
                    if (fill == "x") {
                        AppendHtmlSafe(safe, t);
                        EXPECT_EQ(safe, reference(t)) << t;
                    }
                }
            }
        }
    }
    // Controls at the start, middle and end, one of them just after a full word of eight bytes; a
    // noncharacter directly followed by a special; and a long run of specials, which grows the
    // output most.
    for (const std::string &t : {std::string("a\x01z"), std::string("tab\tline\n"), std::string("\x7F"),
                                 std::string("12345678\x1B"), std::string("\xEF\xBF\xBE<"), std::string("&&&&&&&&&&&&&&&&&&'")}) {
        std::string html;
        AppendHtml(html, t);
        EXPECT_EQ(html, reference(t)) << t;
    }
    std::string many, safe;
    // Mixes apostrophes, two-byte letters and plain pairs in a well-formed text of 74 bytes,
    // longer than those above. Where both tests hold, as at i = 35, the apostrophe wins.
    for (int i = 0; i < 40; ++i) many += i % 7 == 0 ? "'" : i % 5 == 0 ? "\xCE\xB1" : "ab";
    AppendHtmlSafe(safe, many);
    EXPECT_EQ(safe, reference(many));
}

// Safe texts of `n` bytes, letters with a two-byte one among them, where
// each of `marks` stands at every place in turn and `second` three places
// after it (where that is no wide character).
std::vector<std::string> TextsWithMarks(std::size_t n, std::string_view marks, char second) {
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < n; ++at) {
        for (const char f : marks) {
            // The text grows by two bytes a step, so its size is even and size % 11 == 5 first
            // holds at 16, then at 38 and 60. Texts of up to 16 bytes are therefore pure ASCII.
            std::string t;
            while (t.size() < n) t += t.size() % 11 == 5 ? "\xC3\xA9" : "ab";
            // For n = 17 the wide character starts at index 16 and loses its second byte here; the
            // loop below turns the lead left over into 'z'.
            t.resize(n);
            // A wide character cut at the end would not be safe text.
            while (!t.empty() && (static_cast<uint8_t>(t.back()) & 0xC0u) == 0xC0u) t.back() = 'z';
            // Lead and continuation bytes both have the top bit set. Writing a mark over either
            // would leave half a character, so such a place yields no text.
            if ((static_cast<uint8_t>(t[at]) & 0x80u) != 0) continue;
            t[at] = f;
            // In short texts the second mark falls off the end: with n = 4 only the text for place
            // 0 has it.
            if (at + 3 < n && (static_cast<uint8_t>(t[at + 3]) & 0x80u) == 0) t[at + 3] = second;
            texts.push_back(t);
        }
    }
    return texts;
}

// Safe text escaped straight into an output's room, sixteen bytes at a
// time, against the same text escaped into a string: texts of 1 to 80
// bytes with specials at every place, alone, in pairs and in runs, one
// after another so that the room runs out at every point of them.
TEST(ViewerEscaping, SafeHtmlIntoTheRoomAgreesWithTheString) {
    std::vector<std::string> texts;
    for (std::size_t n = 1; n <= 80; ++n) {
        // The 'x' among the marks is an ordinary letter, so those texts hold the second mark
        // alone.
        for (std::string &t : TextsWithMarks(n, "&<>\"'x", '"')) texts.push_back(std::move(t));
        // The texts made of specials grow most: 80 ampersands become 400 bytes. The run of '<' on
        // the next line has n % 7 of them, none where n is a multiple of 7.
        texts.push_back(std::string(n, '&'));
        texts.push_back(std::string(n, 'q') + std::string(n % 7, '<'));
    }
    const std::string path = ::testing::TempDir() + "vcfview-units-safe-html";
    std::string expected;
    {
        // The inner block ends the lives of the writer and the spool before the file is read back.
        Writer out(path);
        Spool spool;
        for (const std::string &t : texts) {
            // The expected text takes the general escaping into a string; the spool takes the
            // overload of AppendHtmlSafe that is under test.
            AppendHtml(expected, t);
            AppendHtmlSafe(spool, t);
            // The bar marks where a text ends in both outputs. It also shifts where the next one
            // begins, so equal texts would not meet the same place in the output's room.
            expected += '|';
            spool.push_back('|');
        }
        // The spool's bytes must reach the writer before finish is called, or they would be
        // missing from the file.
        ASSERT_TRUE(spool.moveTo(out));
        std::string error;
        ASSERT_TRUE(out.finish(&error)) << error;
    }
    std::string written;
    // If the file cannot be opened, the string stays empty and the size check below reports it.
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) written.append(buf, n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    ASSERT_EQ(written.size(), expected.size());
    // EXPECT_TRUE is used so that a failure does not print both texts in full.
    EXPECT_TRUE(written == expected);
}

// Safe JSON text written word by word into place, and the short plain texts
// of AppendJsonText, agree with the byte-by-byte escaping.
TEST(ViewerEscaping, SafeJsonIntoPlaceAgreesWithTheString) {
    for (std::size_t n = 1; n <= 40; ++n) {
        // Each of these marks has a two-byte escape in JSON, and the tab three places on puts a
        // second one close to the first.
        for (const std::string &t : TextsWithMarks(n, "\"\\\t\nx", '\t')) {
            std::string expected;
            AppendJsonSafeText(expected, t);
            std::string general;
            AppendJsonText(general, t);
            EXPECT_EQ(general, expected) << t;
            // In the worst case each byte becomes two, hence twice the size; the eight bytes more
            // leave a word's room at the end.
            std::string placed(2 * t.size() + 8, '\0');
            // PutJsonSafeText returns the place after the last byte it wrote, and the string is
            // cut to that length before comparing.
            placed.resize(static_cast<std::size_t>(PutJsonSafeText(placed.data(), t) - placed.data()));
            EXPECT_EQ(placed, expected) << t;
        }
        const std::string plain(n, 'q');
        std::string out;
        // No quotes are added around the text; JsonString is the one that adds them.
        AppendJsonText(out, plain);
        EXPECT_EQ(out, plain);
        out.clear();
        // DEL as the last byte of each length, so that the quick way for plain text has to notice
        // it in its final, perhaps partial, step. For n = 1 it is the whole text.
        AppendJsonText(out, std::string(n - 1, 'q') + '\x7F');
        EXPECT_EQ(out, std::string(n - 1, 'q') + "\\u007F");
    }
}

TEST(ViewerEscaping, NumbersInEveryRange) {
    // The values lie on both sides of a change in the number of digits, such as 99 and 100, on
    // both sides of the 32-bit limit, and at the largest 64-bit number.
    for (const uint64_t v : {0ull, 7ull, 9ull, 10ull, 42ull, 99ull, 100ull, 999ull, 1000ull, 9999ull, 10000ull,
                             79411ull, 99999ull, 100000ull, 4294967295ull, 4294967296ull, 18446744073709551615ull}) {
        std::string out;
        AppendNumber(out, v);
        EXPECT_EQ(out, std::to_string(v));
    }
}

TEST(ViewerEscaping, EveryFormatGetsSafeText) {
    EXPECT_EQ(HtmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    // Each unwanted character gives one replacement character, the C1 control of two bytes
    // included; in the next line each of the two ill-formed bytes gives one as well.
    EXPECT_EQ(HtmlEscape("a\x01z\x7F\xC2\x9B"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(HtmlEscape("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "ill-formed UTF-8";
    // U+2028 is legal in a JSON string but ended a line in older JavaScript, so it is written as
    // an escape. Controls without a short form get four upper-case hex digits.
    EXPECT_EQ(JsonString("q\"b\\\n\t\x01\x1b\xE2\x80\xA8"), "\"q\\\"b\\\\\\n\\t\\u0001\\u001B\\u2028\"");
    EXPECT_EQ(PrintableText("ok\tline\nesc\x1b"), "ok\tline\nesc\xEF\xBF\xBD");
    // Three bytes fill four characters exactly; two bytes give three characters and one sign of
    // padding.
    EXPECT_EQ(Base64("PNG"), "UE5H");
    EXPECT_EQ(Base64("ab"), "YWI=");
}

TEST(ViewerObjects, MagicNumbers) {
    struct Case {
        std::string head;
        std::string mime;
        bool image, audio;
    };
    // Heads with zero bytes are built with their length, as a plain literal would end at the first
    // zero. SVG markup is not recognised as an image from its bytes, and an empty head gets the
    // general type like any unknown data.
    const std::vector<Case> cases = {
        {"\xFF\xD8\xFF\xE0", "image/jpeg", true, false},
        {"\x89PNG\r\n\x1A\n", "image/png", true, false},
        {"GIF89a", "image/gif", true, false},
        {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14), "image/bmp", true, false},
        {std::string("RIFF\0\0\0\0WAVEfmt ", 16), "audio/wav", false, true},
        {"ID3\x03", "audio/mpeg", false, true},
        {"-----BEGIN PGP PUBLIC KEY BLOCK", "application/pgp-keys", false, false},
        {"<svg onload=alert(1)>", "application/octet-stream", false, false},
        {"", "application/octet-stream", false, false},
    };
    for (const Case &c : cases) {
        const Magic m = Sniff(c.head);
        EXPECT_EQ(m.mime, c.mime) << c.head;
        EXPECT_EQ(m.image, c.image) << c.head;
        EXPECT_EQ(m.audio, c.audio) << c.head;
    }
    // The media type of a data: URI, as the input writes it.
    struct TypeCase {
        const char *type;
        const char *mime;   // nullptr: not known
        const char *extension;
    };
    // Letter case does not matter, and aliases such as image/jpg lead to one name. A line break
    // followed by a space or tab, as folding leaves it, is skipped inside the type, but a plain
    // trailing space makes the type unknown.
    const TypeCase types[] = {
        {"image/jpeg", "image/jpeg", "jpg"},  {"IMAGE/JPEG", "image/jpeg", "jpg"}, {"image/jpg", "image/jpeg", "jpg"},
        {"image/jp\r\n eg", "image/jpeg", "jpg"}, {"image/pn\n\tg", "image/png", "png"},
        {"audio/x-wav", "audio/wav", "wav"},  {"application/pgp-keys", "application/pgp-keys", "asc"},
        {"image/svg+xml", "image/svg+xml", "svg"}, {"image/x-unknown", nullptr, nullptr}, {"", nullptr, nullptr},
        {"image/jpeg ", nullptr, nullptr},
    };
    for (const TypeCase &c : types) {
        Magic m{};
        EXPECT_EQ(MagicForMediaType(c.type, &m), c.mime != nullptr) << c.type;
        // For an unknown type the return value is the whole answer, so the fields of m are not
        // looked at.
        if (c.mime == nullptr) continue;
        // EXPECT_STREQ compares the characters, where a plain comparison would compare the
        // pointers.
        EXPECT_STREQ(m.mime, c.mime) << c.type;
        EXPECT_STREQ(m.extension, c.extension) << c.type;
    }
    EXPECT_EQ(KindForLabel(VCF_LABEL_SOUND), ObjectKind::Sound);
    EXPECT_EQ(KindForLabel(VCF_LABEL_KEY), ObjectKind::Key);
    EXPECT_EQ(KindForLabel(VCF_LABEL_PHOTO), ObjectKind::Photo);
    EXPECT_EQ(KindForLabel(VCF_LABEL_LOGO), ObjectKind::Logo);
}

TEST(ViewerLabels, EveryIdTheModulePassesHasAText) {
    // The lists in this test are added up against the size of the label table at its end, so a new
    // label has to be entered in one of them.
    const uint32_t ids[] = {
        VCF_LABEL_ATTENDEE_STATUS, VCF_LABEL_CATEGORIES, VCF_LABEL_AALARM, VCF_LABEL_ADR, VCF_LABEL_ATTACH,
        VCF_LABEL_ATTENDEE, VCF_LABEL_BDAY, VCF_LABEL_COMPLETED, VCF_LABEL_DALARM, VCF_LABEL_DCREATED,
        VCF_LABEL_DESCRIPTION, VCF_LABEL_DTEND, VCF_LABEL_DTSTART, VCF_LABEL_DUE, VCF_LABEL_EMAIL, VCF_LABEL_EXDATE,
        VCF_LABEL_EXRULE, VCF_LABEL_FN, VCF_LABEL_GEO, VCF_LABEL_KEY, VCF_LABEL_LABEL, VCF_LABEL_LAST_MODIFIED,
        VCF_LABEL_LOCATION, VCF_LABEL_LOGO, VCF_LABEL_MAILER, VCF_LABEL_MALARM, VCF_LABEL_N, VCF_LABEL_NOTE,
        VCF_LABEL_ORG, VCF_LABEL_PALARM, VCF_LABEL_PHOTO, VCF_LABEL_PRIORITY, VCF_LABEL_RDATE, VCF_LABEL_RELATED_TO,
        VCF_LABEL_RESOURCES, VCF_LABEL_REV, VCF_LABEL_RNUM, VCF_LABEL_ROLE, VCF_LABEL_RRULE, VCF_LABEL_SEQUENCE,
        VCF_LABEL_SOUND, VCF_LABEL_SUMMARY, VCF_LABEL_TEL, VCF_LABEL_TITLE, VCF_LABEL_TRANSP, VCF_LABEL_TZ,
        VCF_LABEL_UID, VCF_LABEL_URL, VCF_LABEL_VERSION, VCF_LABEL_N_FAMILY, VCF_LABEL_N_GIVEN,
        VCF_LABEL_N_ADDITIONAL, VCF_LABEL_N_PREFIX, VCF_LABEL_N_SUFFIX, VCF_LABEL_ADR_POBOX, VCF_LABEL_ADR_EXTENDED,
        VCF_LABEL_ADR_STREET, VCF_LABEL_ADR_LOCALITY, VCF_LABEL_ADR_REGION, VCF_LABEL_ADR_POSTCODE,
        VCF_LABEL_ADR_COUNTRY, VCF_LABEL_ALARM_RUN_TIME, VCF_LABEL_ALARM_SNOOZE_TIME, VCF_LABEL_ALARM_REPEAT,
        VCF_LABEL_ALARM_AUDIO, VCF_LABEL_ALARM_TEXT, VCF_LABEL_ALARM_EMAIL, VCF_LABEL_ATTENDEE_RSVP,
        VCF_LABEL_ATTENDEE_EXPECT, VCF_LABEL_REF_URL, VCF_LABEL_REF_CONTENT_ID, VCF_LABEL_UNNAMED_ATTACHMENT,
        // vCard 4.0
        VCF_LABEL_KIND, VCF_LABEL_GENDER, VCF_LABEL_ANNIVERSARY, VCF_LABEL_LANG, VCF_LABEL_IMPP, VCF_LABEL_RELATED,
        VCF_LABEL_MEMBER, VCF_LABEL_CLIENTPIDMAP, VCF_LABEL_SOURCE, VCF_LABEL_FBURL, VCF_LABEL_CALURI,
        VCF_LABEL_CALADRURI, VCF_LABEL_XML, VCF_LABEL_GENDER_SEX, VCF_LABEL_GENDER_IDENTITY, VCF_LABEL_TYPE_TEXT,
        VCF_LABEL_TYPE_TEXTPHONE,
    };
    // The iCalendar block.
    const uint32_t calendarIds[] = {
        VCF_LABEL_EVENT, VCF_LABEL_TODO, VCF_LABEL_JOURNAL, VCF_LABEL_FREEBUSY_ENTRY, VCF_LABEL_TIMEZONE_ENTRY,
        VCF_LABEL_ALARM, VCF_LABEL_STANDARD_TIME, VCF_LABEL_DAYLIGHT_TIME, VCF_LABEL_DTSTAMP, VCF_LABEL_ACTION,
        VCF_LABEL_TRIGGER, VCF_LABEL_REPEAT, VCF_LABEL_DURATION, VCF_LABEL_ORGANIZER, VCF_LABEL_CONTACT,
        VCF_LABEL_COMMENT, VCF_LABEL_RECURRENCE_ID, VCF_LABEL_TZID, VCF_LABEL_TZNAME, VCF_LABEL_TZOFFSETFROM,
        VCF_LABEL_TZOFFSETTO, VCF_LABEL_TZURL, VCF_LABEL_PERCENT_COMPLETE, VCF_LABEL_FREEBUSY, VCF_LABEL_METHOD,
        VCF_LABEL_CALSCALE, VCF_LABEL_REQUEST_STATUS, VCF_LABEL_COLOR, VCF_LABEL_CONFERENCE, VCF_LABEL_IMAGE,
        VCF_LABEL_PARAM_CN, VCF_LABEL_PARAM_PARTSTAT, VCF_LABEL_PARAM_DELEGATED_TO, VCF_LABEL_PARAM_DELEGATED_FROM,
        VCF_LABEL_PARAM_SENT_BY,
    };
    // Properties of every version with labels of their own, and their words.
    const uint32_t propertyIds[] = {
        VCF_LABEL_CLASS, VCF_LABEL_NICKNAME, VCF_LABEL_PRODID, VCF_LABEL_SORT_STRING, VCF_LABEL_PHONETIC_FIRST_NAME,
        VCF_LABEL_PHONETIC_MIDDLE_NAME, VCF_LABEL_PHONETIC_LAST_NAME, VCF_LABEL_MAIDEN_NAME, VCF_LABEL_DATE,
        VCF_LABEL_RELATED_NAME, VCF_LABEL_SPOUSE, VCF_LABEL_MANAGER, VCF_LABEL_ASSISTANT, VCF_LABEL_PROFESSION,
        VCF_LABEL_DEPARTMENT, VCF_LABEL_OFFICE, VCF_LABEL_BLOG, VCF_LABEL_VIDEO_CHAT, VCF_LABEL_FILE_AS,
    };
    for (const uint32_t id : ids) EXPECT_FALSE(LabelText(id).empty()) << id;
    for (const uint32_t id : propertyIds) {
        EXPECT_FALSE(LabelText(id).empty()) << id;
        // Each group of ids keeps to a block of one hundred, here 90200 to 90299, so that groups
        // can grow without meeting.
        EXPECT_GE(id, 90200u) << id;
        EXPECT_LE(id, 90299u) << id;
    }
    EXPECT_EQ(LabelText(VCF_LABEL_CLASS), "Classification");
    EXPECT_EQ(LabelText(VCF_LABEL_NICKNAME), "Nickname");
    EXPECT_EQ(LabelText(VCF_LABEL_PRODID), "Product");
    EXPECT_EQ(LabelText(VCF_LABEL_SORT_STRING), "Sort as");
    EXPECT_EQ(LabelText(VCF_LABEL_PHONETIC_MIDDLE_NAME), "Phonetic middle name");
    EXPECT_EQ(LabelText(VCF_LABEL_RELATED_NAME), "Related name");
    EXPECT_EQ(LabelText(VCF_LABEL_VIDEO_CHAT), "Video chat");
    EXPECT_EQ(LabelText(VCF_LABEL_FILE_AS), "File as");
    EXPECT_EQ(VCF_LABEL_EXTENSION_LAST, 90399);
    for (const uint32_t id : calendarIds) {
        EXPECT_FALSE(LabelText(id).empty()) << id;
        EXPECT_GE(id, 90100u) << id;
        EXPECT_LE(id, 90199u) << id;
    }
    EXPECT_EQ(LabelText(VCF_LABEL_EVENT), "Event");
    // The type ids form one unbroken range with both ends included; an id in the middle without a
    // text fails here.
    for (uint32_t id = VCF_LABEL_TYPE_FIRST; id <= VCF_LABEL_TYPE_LAST; ++id) EXPECT_FALSE(LabelText(id).empty()) << id;
    // Ids written as numbers tie the words to the values themselves, so changing a constant in the
    // header would not go unnoticed.
    EXPECT_EQ(LabelText(79428), "Home");
    EXPECT_EQ(LabelText(79453), "X.509");
    EXPECT_EQ(LabelText(79386), "URL");
    EXPECT_EQ(LabelText(79387), "Content ID");
    EXPECT_EQ(LabelText(79493), "Attachment");
    EXPECT_EQ(LabelText(VCF_LABEL_TYPE_TEXTPHONE), "Text phone");
    for (uint32_t id : ids) {
        // This list mixes older ids with those of vCard 4.0, so the upper limit is checked for the
        // extension ids alone.
        if (id >= VCF_LABEL_EXTENSION_FIRST) {
            EXPECT_LE(id, VCF_LABEL_EXTENSION_FIRST + 99u) << "vCard 4.0 owns 90000-90099";
        }
    }
    // Label words of vCard and vCalendar alike.
    const uint32_t wordIds[] = {
        VCF_LABEL_CARD,
        VCF_LABEL_WORD_HOME_PAGE, VCF_LABEL_WORD_OTHER, VCF_LABEL_WORD_MOBILE, VCF_LABEL_WORD_MAIN,
        VCF_LABEL_WORD_HOME_FAX, VCF_LABEL_WORD_WORK_FAX, VCF_LABEL_WORD_OTHER_FAX, VCF_LABEL_WORD_IPHONE,
        VCF_LABEL_WORD_SPOUSE, VCF_LABEL_WORD_CHILD, VCF_LABEL_WORD_MOTHER, VCF_LABEL_WORD_FATHER,
        VCF_LABEL_WORD_PARENT, VCF_LABEL_WORD_BROTHER, VCF_LABEL_WORD_SISTER, VCF_LABEL_WORD_FRIEND,
        VCF_LABEL_WORD_RELATIVE, VCF_LABEL_WORD_PARTNER, VCF_LABEL_WORD_ASSISTANT, VCF_LABEL_WORD_ASSISTANT_PHONE,
        VCF_LABEL_WORD_MANAGER, VCF_LABEL_WORD_SCHOOL, VCF_LABEL_WORD_DOMESTIC_PARTNER, VCF_LABEL_WORD_REFERRED_BY,
        VCF_LABEL_SERVICE_AIM, VCF_LABEL_SERVICE_ICQ, VCF_LABEL_SERVICE_JABBER, VCF_LABEL_SERVICE_MSN,
        VCF_LABEL_SERVICE_YAHOO, VCF_LABEL_SERVICE_SKYPE, VCF_LABEL_SERVICE_GOOGLE_TALK, VCF_LABEL_SERVICE_QQ,
        VCF_LABEL_SERVICE_GADU_GADU, VCF_LABEL_SERVICE_GROUPWISE, VCF_LABEL_SERVICE_SIP,
    };
    for (const uint32_t id : wordIds) {
        EXPECT_FALSE(LabelText(id).empty()) << id;
        EXPECT_GE(id, 90300u) << id;
        EXPECT_LE(id, 90399u) << id;
    }
    EXPECT_EQ(LabelText(VCF_LABEL_CARD), "Card");
    EXPECT_EQ(LabelText(VCF_LABEL_WORD_HOME_PAGE), "Home page");
    EXPECT_EQ(LabelText(VCF_LABEL_WORD_ASSISTANT_PHONE), "Assistant's phone");
    EXPECT_EQ(LabelText(VCF_LABEL_WORD_DOMESTIC_PARTNER), "Domestic partner");
    EXPECT_EQ(LabelText(VCF_LABEL_SERVICE_GOOGLE_TALK), "Google Talk");
    EXPECT_EQ(LabelText(VCF_LABEL_SERVICE_GADU_GADU), "Gadu-Gadu");
    // The service ids are in the list above too; walking the range also finds an id that was added
    // between its ends but not listed.
    for (uint32_t id = VCF_LABEL_SERVICE_FIRST; id <= VCF_LABEL_SERVICE_LAST; ++id) EXPECT_FALSE(LabelText(id).empty()) << id;
    // An unknown id gives an empty text, which callers can test for.
    EXPECT_TRUE(LabelText(12345).empty());
    std::size_t count = 0;
    LabelTable(&count);
    // The sum fails when the table holds an entry that is in none of the lists, even though the
    // checks above would pass.
    EXPECT_EQ(count, std::size(ids) + 31 + std::size(calendarIds) + std::size(propertyIds) + std::size(wordIds));
}

TEST(ViewerCharsets, Utf8Checks) {
    EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    // In turn: an overlong form, a surrogate, a value above U+10FFFF, a character cut short, a
    // lone continuation byte, and a byte that UTF-8 never uses.
    for (const char *bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    std::string out;
    // The cut character gives one replacement character for its two bytes, and the z after it is
    // kept.
    DecodeUtf8("a\xE2\x82z\xC3\xA9", out);
    EXPECT_EQ(out, "a\xEF\xBF\xBDz\xC3\xA9");
    TextDecoder d;
    std::string error;
    ASSERT_TRUE(d.init("auto", &error)) << error;
    // The decoding calls append to the string, so it is emptied between checks.
    out.clear();
    d.decodeWindows1251("\xC0\xFF", out);
    EXPECT_EQ(out, "\xD0\x90\xD1\x8F");
    out.clear();
    d.decodeDefault("\x81\x80", out);   // 0x81 has no character in windows-1252
    EXPECT_EQ(out, "\xEF\xBF\xBD\xE2\x82\xAC");
}

// Every code of the header has a set of this system's iconv behind it.
TEST(ViewerCharsets, EveryNamedSetIsAvailable) {
    const uint32_t codes[] = {
        VCF_CHARSET_SHIFT_JIS,    VCF_CHARSET_GBK,          VCF_CHARSET_EUC_KR,       VCF_CHARSET_BIG5,
        VCF_CHARSET_IBM866,       VCF_CHARSET_WINDOWS_1250, VCF_CHARSET_WINDOWS_1252, VCF_CHARSET_WINDOWS_1253,
        VCF_CHARSET_WINDOWS_1254, VCF_CHARSET_WINDOWS_1255, VCF_CHARSET_WINDOWS_1256, VCF_CHARSET_WINDOWS_1257,
        VCF_CHARSET_WINDOWS_1258, VCF_CHARSET_ISO_8859_1,   VCF_CHARSET_ISO_8859_2,   VCF_CHARSET_ISO_8859_3,
        VCF_CHARSET_ISO_8859_4,   VCF_CHARSET_ISO_8859_5,   VCF_CHARSET_ISO_8859_6,   VCF_CHARSET_ISO_8859_7,
        VCF_CHARSET_ISO_8859_8,   VCF_CHARSET_ISO_8859_9,   VCF_CHARSET_ISO_8859_10,  VCF_CHARSET_ISO_8859_11,
        VCF_CHARSET_ISO_8859_13,  VCF_CHARSET_ISO_8859_14,  VCF_CHARSET_ISO_8859_15,  VCF_CHARSET_ISO_8859_16,
        VCF_CHARSET_KOI8_R,       VCF_CHARSET_KOI8_U,       VCF_CHARSET_EUC_JP,       VCF_CHARSET_GB18030,
    };
    for (uint32_t code : codes) {
        const char *name = TextDecoder::IconvName(code);
        // Stops the test on a null name, because the next line passes it to iconv_open.
        ASSERT_NE(name, nullptr) << std::hex << code;
        const iconv_t cd = iconv_open("UTF-8", name);
        // iconv_open reports failure as -1 cast to its handle type, not as null, and such a value
        // must not be closed.
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << name;
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    // The default set and UTF-8 have no iconv name, so a caller must deal with null before opening
    // a converter.
    EXPECT_EQ(TextDecoder::IconvName(VCF_CHARSET_DEFAULT), nullptr);
    EXPECT_EQ(TextDecoder::IconvName(VCF_CHARSET_UTF8), nullptr);
}

// Runs of one bracket, and of the next: what each run's bytes decode to.
TEST(ViewerCharsets, NamedSetRuns) {
    TextDecoder d;
    std::string error;
    ASSERT_TRUE(d.init("auto", &error)) << error;
    struct Case {
        const char *what;
        uint32_t code;
        std::string bytes, shown;
    };
    // The first case has 0x5C twice: as the second byte of a character, where it belongs to the
    // lead before it, and then as a backslash of its own. Text named as Latin-1 or windows-1252 is
    // taken as UTF-8 where its bytes are valid UTF-8: \xC3\xA9 gives one letter, while \xE9\x80 is
    // not valid and goes through the single-byte table.
    const Case cases[] = {
        {"shift_jis, 0x5C a backslash", VCF_CHARSET_SHIFT_JIS, "\x95\x5C\\~", "\xE8\xA1\xA8\\~"},
        {"shift_jis katakana", VCF_CHARSET_SHIFT_JIS, "\xB1", "\xEF\xBD\xB1"},
        // A character cut off by the end of its run.
        {"shift_jis lead alone", VCF_CHARSET_SHIFT_JIS, "a\x95", "a\xEF\xBF\xBD"},
        {"euc-kr", VCF_CHARSET_EUC_KR, "\xB1\xE8", "\xEA\xB9\x80"},
        {"big5", VCF_CHARSET_BIG5, "\xA5\x5C", "\xE5\x8A\x9F"},
        {"gb18030 four bytes", VCF_CHARSET_GB18030, "\x81\x30\x81\x30", "\xC2\x80"},
        {"euc-jp", VCF_CHARSET_EUC_JP, "\xB0\xA6", "\xE6\x84\x9B"},
        {"ibm866", VCF_CHARSET_IBM866, "\x80", "\xD0\x90"},
        {"koi8-u", VCF_CHARSET_KOI8_U, "\xA4", "\xD1\x94"},
        {"windows-1250", VCF_CHARSET_WINDOWS_1250, "\x8A", "\xC5\xA0"},
        {"iso-8859-15", VCF_CHARSET_ISO_8859_15, "\xA4", "\xE2\x82\xAC"},
        // Latin-1 gets windows-1252's printable characters for its C1 bytes.
        {"iso-8859-1", VCF_CHARSET_ISO_8859_1, "\xE9\x80", "\xC3\xA9\xE2\x82\xAC"},
        {"iso-8859-1 holding utf-8", VCF_CHARSET_ISO_8859_1, "\xC3\xA9", "\xC3\xA9"},
        {"windows-1252 holding utf-8", VCF_CHARSET_WINDOWS_1252, "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"windows-1251 as before", VCF_CHARSET_WINDOWS1251, "\xC0", "\xD0\x90"},
        {"an unknown code: the default set", 0x12345678u, "\xE9", "\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One decoder serves all the cases, so each starts a new bracket to keep the runs before
        // it from having a say in its result.
        d.beginBracket();
        std::string out;
        d.decode(c.code, c.bytes, out);
        EXPECT_EQ(out, c.shown);
    }
    // Several runs of one bracket, and a new bracket after them.
    std::string out;
    // The string is not emptied between the runs, so the result shows them one after another: two
    // of Shift_JIS in one bracket, then one of GBK. The second run again has 0x5C as a second
    // byte.
    d.beginBracket();
    d.decode(VCF_CHARSET_SHIFT_JIS, "\x88\xC9", out);
    d.decode(VCF_CHARSET_SHIFT_JIS, "\x94\x5C", out);
    d.beginBracket();
    d.decode(VCF_CHARSET_GBK, "\xD5\xC5", out);
    EXPECT_EQ(out, "\xE4\xBC\x8A\xE8\x83\xBD\xE5\xBC\xA0");
}

}  // namespace
}  // namespace vcfview

namespace vcfview {
namespace {

// The quick test of text HTML leaves alone says so only where the escaping
// agrees, and says no to what the escaping changes.
TEST(ViewerEscaping, HtmlPlainAgreesWithTheEscaping) {
    struct Case {
        const char *what;
        std::string text;
        bool plain;
    };
    // Some literals are split before a "b" because a hex escape takes in all hex digits that
    // follow, and b is one. The written-out replacement character is well formed and counts as
    // plain.
    const Case cases[] = {
        {"ascii", "Karen Thomas Sr.", true},
        {"long ascii", "A name of more than thirty-two bytes in all", true},
        {"latin", "\xC5\x81ukasz Marie King Jr.", true},
        {"cjk", "\xE6\xA0\xAA\xE5\xBC\x8F\xE4\xBC\x9A\xE7\xA4\xBE", true},
        {"no-break space", "a\xC2\xA0" "b", true},
        {"replacement character", "\xEF\xBF\xBD", true},
        {"ampersand", "Smith & Sons \xC3\xA9", false},
        {"apostrophe", "O'Brien", false},
        {"tab", "a\tb", false},
        {"c1 control", "a\xC2\x85" "b", false},
        {"overlong", "\xE0\x9F\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"U+FFFE", "x\xEF\xBF\xBE", false},
        {"four bytes", "\xF0\x9F\x98\x80", false},
        {"cut short", "Zo\xC3", false},
        {"lone continuation", "\x80", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HtmlPlain(c.text), c.plain);
        // No is also the answer for tabs and four-byte characters, which
        // escaping leaves.
        const std::string_view what = c.what;
        if (c.plain) {
            EXPECT_EQ(HtmlEscape(c.text), c.text);
        } else if (what != "four bytes" && what != "tab") {
            // For the other cases a no must have a cause: the escaping really changes the text.
            EXPECT_NE(HtmlEscape(c.text), c.text);
        }
    }
    // Every pair of bytes, and three-byte leads with every second byte:
    // plain only where escaping leaves them, after a run of ASCII too.
    for (int a = 0; a < 256; ++a) {
        // Goes through all 65536 pairs, so ill-formed, overlong and cut sequences of two bytes are
        // included without being listed.
        for (int b = 0; b < 256; ++b) {
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            // Seven letters in front put the first byte of the pair at the end of an eight-byte
            // word and the second at the start of the next, so a character lies across the
            // boundary.
            for (const std::string &t : {two, "abcdefg" + two}) {
                // Checked in one direction only, since a no is allowed for text that the escaping
                // leaves alone, such as a tab.
                if (HtmlPlain(t)) {
                    EXPECT_EQ(HtmlEscape(t), t) << a << " " << b;
                }
            }
            if (a >= 0xE0 && a <= 0xEF && b >= 0x80 && b <= 0xBF) {
                // The third bytes are the lowest and the highest three. After EF BF the last two
                // make U+FFFE and U+FFFF, which are replaced, while 0xBD just before them makes
                // U+FFFD, which stays.
                for (const int c : {0x80, 0xBD, 0xBE, 0xBF}) {
                    const std::string three{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                    const bool escaped = HtmlEscape(three) != three;
                    // For three-byte characters the answer must match both ways: an unneeded no
                    // fails here as well as a wrong yes.
                    EXPECT_EQ(HtmlPlain(three), !escaped) << a << " " << b << " " << c;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vcfview
