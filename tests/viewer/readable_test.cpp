// vcfview for people, end to end: dates, durations, triggers and rules in
// words in text, HTML and JSON (and as written with --raw), empty parts of
// names and addresses left out (kept with --all-fields), the HTML card and
// its index; and over the whole corpus, that the readable outputs still
// show every value.
#include "json.h"
#include "run.h"

#include "tests/support/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace viewertest {
namespace {

using testlines::Lines;

std::string Fixture(const std::string &name, const std::string &lines) {
    std::string data;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) data += line + "\r\n";
    // ctest runs the tests at once: each writes its fixtures in a folder of its own.
    const std::string path = std::string(VIEWER_TEST_TMP) + "/readable/" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/" + name;
    WriteFile(path, data);
    return path;
}

// As the page shows a text: escaped, control characters (C0 but tab and
// line feed, DEL, C1) as U+FFFD.
std::string Html(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n') || u == 0x7F) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        if (u == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

bool Has(const std::string &haystack, const std::string &needle) { return haystack.find(needle) != std::string::npos; }

const char kEvent[] = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\nBEGIN:VEVENT\nUID:1\n"
                      "DTSTAMP:20151010T060000Z\n"
                      "DTSTART;TZID=Europe/Berlin:20151010T090000\n"
                      "DTEND;TZID=Europe/Berlin:20151010T103000\n"
                      "DURATION:PT1H30M\n"
                      "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10\n"
                      "EXDATE:20151012,20151014\n"
                      "SUMMARY:Planning\nLOCATION:Room 4\n"
                      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nDESCRIPTION:Soon\nEND:VALARM\n"
                      "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER;RELATED=END:PT5M\nEND:VALARM\n"
                      "END:VEVENT\n"
                      "BEGIN:VEVENT\nUID:2\nDTSTART;VALUE=DATE:20151025\n"
                      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
                      "RECURRENCE-ID:not a date\n"
                      "CREATED:20151001T120000\n"
                      "RRULE:FREQ=DAILY;BYSETPOS=1\n"
                      "SUMMARY:Clocks go back\nEND:VEVENT\nEND:VCALENDAR\n";

const char kCard[] = "BEGIN:VCARD\nVERSION:4.0\nFN:Ann Doe\nN:Doe;Ann;;;\nBDAY:--0415\nANNIVERSARY:20100101\n"
                     "ADR:;;Street 1;Town;;;\nTEL:+1 555 0100\nEMAIL:ann@example.org\nURL:https://example.org/ann\n"
                     "URL:http://example.org/plain\nURL:javascript:alert(1)\nEND:VCARD\n";

// Each value in words in the text, as written with --raw.
TEST(ViewerReadable, TextInWordsAndRawAsWritten) {
    const std::string ev = Fixture("event.ics", kEvent), card = Fixture("card.vcf", kCard);
    struct Case {
        const std::string *file;
        std::string words, raw;  // a label's line and the value's line after it
    };
    const std::vector<Case> cases = {
        {&ev, "Time stamp\n    2015-10-10 06:00 UTC\n", "Time stamp\n    20151010T060000Z\n"},
        {&ev, "Start        ( Europe/Berlin )\n    2015-10-10 09:00 (Europe/Berlin)\n",
         "Start        ( Europe/Berlin )\n    20151010T090000\n"},
        {&ev, "Duration\n    1 hour 30 minutes\n", "Duration\n    PT1H30M\n"},
        {&ev, "Recurrence rule\n    every week on Monday and Wednesday, 10 times\n",
         "Recurrence rule\n    FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10\n"},
        {&ev, "Exception dates\n    Mon 12 Oct 2015, Wed 14 Oct 2015\n", "Exception dates\n    20151012,20151014\n"},
        {&ev, "  Trigger\n    15 minutes before the start\n", "  Trigger\n    -PT15M\n"},
        {&ev, "  Trigger        ( END )\n    5 minutes after the end\n", "  Trigger        ( END )\n    PT5M\n"},
        {&ev, "Start\n    Sun 25 Oct 2015\n", "Start\n    20151025\n"},
        {&ev, "Recurrence rule\n    every year on the last Sunday of October\n",
         "Recurrence rule\n    FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"},
        // Floating time; a value that does not parse and a rule part not
        // worded stay as they stand.
        {&ev, "    2015-10-01 12:00\n", "    20151001T120000\n"},
        {&ev, "Recurrence ID\n    not a date\n", "Recurrence ID\n    not a date\n"},
        {&ev, "Recurrence rule\n    FREQ=DAILY;BYSETPOS=1\n", "Recurrence rule\n    FREQ=DAILY;BYSETPOS=1\n"},
        {&card, "Birthday\n    15 April\n", "Birthday\n    --0415\n"},
        {&card, "Anniversary\n    Fri 1 Jan 2010\n", "Anniversary\n    20100101\n"},
    };
    const Result words = Vcfview({*cases[0].file}), raw = Vcfview({"--raw", *cases[0].file});
    const Result cardWords = Vcfview({card}), cardRaw = Vcfview({"--raw", card});
    ASSERT_EQ(words.status, 0);
    ASSERT_EQ(cardWords.status, 0);
    for (const Case &c : cases) {
        const bool isCard = c.file == &card;
        EXPECT_TRUE(Has(isCard ? cardWords.out : words.out, c.words)) << c.words;
        EXPECT_TRUE(Has(isCard ? cardRaw.out : raw.out, c.raw)) << c.raw;
    }
    // The summary block's start in words too, and as written with --raw.
    EXPECT_EQ(words.out.rfind("Planning\nRoom 4\n2015-10-10 09:00\n\n", 0), 0u) << words.out;
    EXPECT_EQ(raw.out.rfind("Planning\nRoom 4\n20151010T090000\n\n", 0), 0u) << raw.out;
    EXPECT_TRUE(Has(words.out, "\nClocks go back\nSun 25 Oct 2015\n\n"));
}

TEST(ViewerReadable, HtmlTimeElementsAndTheEventHeader) {
    const std::string ev = Fixture("event.ics", kEvent);
    const Result html = Vcfview({"--format", "html", ev});
    ASSERT_EQ(html.status, 0);
    for (const std::string &t : {
             std::string("<time datetime=\"2015-10-10T06:00:00Z\" title=\"20151010T060000Z\">2015-10-10 06:00 UTC</time>"),
             std::string("<time datetime=\"PT1H30M\" title=\"PT1H30M\">1 hour 30 minutes</time>"),
             std::string("<time datetime=\"2015-10-25\" title=\"20151025\">Sun 25 Oct 2015</time>"),
             std::string(">15 minutes before the start</time>"),
             std::string(">5 minutes after the end</time>"),
             std::string(">every week on Monday and Wednesday, 10 times<"),
         }) {
        EXPECT_TRUE(Has(html.out, t)) << t;
    }
    // The event's header: its kind, title, place and time range.
    const std::size_t header = html.out.find("<header class=\"summary\">");
    const std::size_t body = html.out.find("<div class=\"body\">", header);
    ASSERT_NE(header, std::string::npos);
    const std::string top = html.out.substr(header, body - header);
    EXPECT_TRUE(Has(top, "<div class=\"kind\">Event</div>")) << top;
    EXPECT_LT(top.find(">Planning<"), top.find(">Room 4<"));
    EXPECT_TRUE(Has(top, "2015-10-10 09:00</time> – <time datetime=\"2015-10-10T10:30:00\" title=\"20151010T103000\">"
                         "10:30 (Europe/Berlin)</time>"))
        << top;
    // Two alarms, each in its labelled box.
    std::size_t boxes = 0;
    for (std::size_t at = 0; (at = html.out.find("<div class=\"component\" role=\"group\" aria-label=\"Alarm\">", at)) !=
                             std::string::npos;
         ++at)
        ++boxes;
    EXPECT_EQ(boxes, 2u);
    // --raw: no <time>, the values as written.
    const Result raw = Vcfview({"--raw", "--format", "html", ev});
    EXPECT_FALSE(Has(raw.out, "<time")) << raw.out;
    EXPECT_TRUE(Has(raw.out, ">FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10<"));
    EXPECT_TRUE(Has(raw.out, ">-PT15M<"));
}

// JSON keeps the runs as written and adds the parsed form.
TEST(ViewerReadable, JsonAddsTheParsedForm) {
    const std::string ev = Fixture("event.ics", kEvent), card = Fixture("card.vcf", kCard);
    std::vector<Json> parsed;
    for (const std::string &f : {ev, card}) {
        const Result r = Vcfview({"--format", "json", f});
        Json doc;
        std::string error;
        ASSERT_TRUE(ParseJson(r.out, &doc, &error)) << error;
        for (const Json &s : doc["files"][0]["sections"].array)
            for (const Json &p : s["paragraphs"].array)
                for (const Json &x : p["parsed"].array) parsed.push_back(x);
        const Result raw = Vcfview({"--raw", "--format", "json", f});
        EXPECT_FALSE(Has(raw.out, "\"parsed\"")) << f;
    }
    auto find = [&](const std::string &text) -> const Json * {
        // A paragraph's own form (the summary block repeats some without
        // their parameters).
        for (const Json &x : parsed)
            if (x["text"].string == text && x["labelId"].type == Json::Type::Number) return &x;
        return nullptr;
    };
    struct Case {
        std::string text, kind, readable, iso, tzid;
        int allDay;  // -1: not given
    };
    const std::vector<Case> cases = {
        {"20151010T060000Z", "dateTime", "2015-10-10 06:00 UTC", "2015-10-10T06:00:00Z", "", 0},
        {"20151010T090000", "dateTime", "2015-10-10 09:00 (Europe/Berlin)", "2015-10-10T09:00:00", "Europe/Berlin", 0},
        {"20151025", "dateTime", "Sun 25 Oct 2015", "2015-10-25", "", 1},
        {"PT1H30M", "duration", "1 hour 30 minutes", "PT1H30M", "", -1},
        {"--0415", "cardDate", "15 April", "--04-15", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Json *x = find(c.text);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ((*x)["kind"].string, c.kind);
        EXPECT_EQ((*x)["readable"].string, c.readable);
        EXPECT_EQ((*x)["iso"].string, c.iso);
        EXPECT_EQ((*x)["tzid"].string, c.tzid);
        if (c.allDay < 0)
            EXPECT_EQ((*x)["allDay"].type, Json::Type::Null);
        else
            EXPECT_EQ((*x)["allDay"].boolean, c.allDay == 1);
    }
    const Json *trigger = find("PT5M");
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ((*trigger)["related"].string, "end");
    const Json *rule = find("FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10");
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ((*rule)["readable"].string, "every week on Monday and Wednesday, 10 times");
    ASSERT_EQ((*rule)["parts"].size(), 3u);
    // A value that does not parse has no readable or machine form.
    const Json *bad = find("not a date");
    if (bad) {
        EXPECT_EQ((*bad)["readable"].type, Json::Type::Null);
        EXPECT_EQ((*bad)["iso"].type, Json::Type::Null);
    }
}

// Parts of a name or address with nothing in them are left out of text
// and HTML; --all-fields keeps them.  JSON always has them all.
TEST(ViewerFields, EmptyPartsLeftOutUnlessAllFields) {
    const std::string card = Fixture("card.vcf", kCard);
    const Result text = Vcfview({card}), all = Vcfview({"--all-fields", card});
    EXPECT_TRUE(Has(text.out, "Name\n  Family name  Doe\n   Given name  Ann\nBirthday\n")) << text.out;
    EXPECT_TRUE(Has(text.out, "Address\n    Street  Street 1\n  Locality  Town\nTelephone\n")) << text.out;
    for (const char *empty : {"Prefix", "Suffix", "Post office box", "Extended address", "Postal code"}) {
        EXPECT_FALSE(Has(text.out, empty)) << empty;
        EXPECT_TRUE(Has(all.out, empty + std::string("\n"))) << empty;
    }
    const Result html = Vcfview({"--format", "html", card}), allHtml = Vcfview({"--format", "html", "--all-fields", card});
    EXPECT_FALSE(Has(html.out, ">Post office box<"));
    EXPECT_TRUE(Has(allHtml.out, ">Post office box<"));
}

// TYPE values that are no keyword read as written, in the summary and the
// body; CLASS under its own label.
TEST(ViewerLabels, TypeValuesAsWrittenAndClassification) {
    const std::string card = Fixture("card.vcf",
                                     "BEGIN:VCARD\nVERSION:3.0\nFN:A\nEMAIL;TYPE=school:a@b.c\n"
                                     "TEL;TYPE=X-FOO,cell:123\nEND:VCARD");
    const Result text = Vcfview({card});
    for (const char *shown : {"123        ( Cell, X-FOO )\na@b.c        ( school )\n",
                              "E-mail        ( school )\n    a@b.c\n", "Telephone        ( Cell, X-FOO )\n    123\n"})
        EXPECT_TRUE(Has(text.out, shown)) << shown << "\n" << text.out;
    const std::string calendar =
        Fixture("c.vcs", "BEGIN:VCALENDAR\nVERSION:1.0\nBEGIN:VEVENT\nCLASS:PRIVATE\nEND:VEVENT\nEND:VCALENDAR");
    const Result entry = Vcfview({calendar});
    EXPECT_TRUE(Has(entry.out, "Classification\n    PRIVATE\n")) << entry.out;
    EXPECT_FALSE(Has(entry.out, "Categories")) << entry.out;
}

// The HTML card: photo beside the name, then phones, mail and web as
// links of three schemes only.
TEST(ViewerPage, ContactCardHeader) {
    const std::string card = Fixture("card.vcf", kCard);
    const Result html = Vcfview({"--format", "html", card});
    ASSERT_EQ(html.status, 0);
    EXPECT_TRUE(Has(html.out, "<a href=\"tel:+15550100\" rel=\"noopener noreferrer nofollow\">+1 555 0100</a>"));
    EXPECT_TRUE(Has(html.out, "<a href=\"mailto:ann@example.org\" rel=\"noopener noreferrer nofollow\">"));
    EXPECT_TRUE(Has(html.out, "<a href=\"https://example.org/ann\" rel=\"noopener noreferrer nofollow\">"));
    EXPECT_FALSE(Has(html.out, "href=\"http:"));
    EXPECT_FALSE(Has(html.out, "href=\"javascript:"));
    EXPECT_TRUE(Has(html.out, ">javascript:alert(1)<"));

    const Result photo = Vcfview({"--format", "html", std::string(VCF_SOURCE_DIR) + "/examples/card40.vcf"});
    const std::size_t header = photo.out.find("<header class=\"summary\">");
    ASSERT_NE(header, std::string::npos);
    const std::size_t figure = photo.out.find("<figure class=\"portrait\"><img", header);
    const std::size_t name = photo.out.find("Ren\xC3\xA9""e O&#39;Hara", header);
    const std::size_t title = photo.out.find("Research Director", header);
    const std::size_t body = photo.out.find("<div class=\"body\">", header);
    EXPECT_LT(figure, name);
    EXPECT_LT(name, title);
    EXPECT_LT(title, body);
    // The page loads nothing and uses the generic families only.
    for (const std::string &page : {html.out, photo.out}) {
        EXPECT_TRUE(Has(page, "content=\"default-src 'none';"));
        EXPECT_FALSE(Has(page, "@font-face"));
        EXPECT_TRUE(Has(page, "@media print"));
        EXPECT_TRUE(Has(page, "section.card + section.card { break-before: page; }"));
    }
}

// More than 20 cards get an index of their names linking to each card;
// 20 do not.
TEST(ViewerPage, IndexOfNamesAfterTwentyCards) {
    for (const int n : {20, 21, 250}) {
        std::string book;
        for (int i = 1; i <= n; ++i) book += "BEGIN:VCARD\nVERSION:3.0\nFN:Person " + std::to_string(i) + "\nEND:VCARD\n";
        const std::string path = Fixture("book" + std::to_string(n) + ".vcf", book);
        const Result html = Vcfview({"--format", "html", path});
        ASSERT_EQ(html.status, 0);
        const std::size_t nav = html.out.find("<nav class=\"index\"");
        if (n <= 20) {
            EXPECT_EQ(nav, std::string::npos) << n;
            continue;
        }
        ASSERT_NE(nav, std::string::npos) << n;
        for (int i = 1; i <= n; ++i) {
            const std::string id = "i1-s" + std::to_string(i);
            EXPECT_TRUE(Has(html.out, "<li><a href=\"#" + id + "\">Person " + std::to_string(i) + "</a></li>")) << id;
            EXPECT_TRUE(Has(html.out, "<section class=\"card contact\" id=\"" + id + "\">")) << id;
        }
    }
}

// Over the whole corpus: the readable text is the raw text line for line,
// where a line differs it is a date's raw text put in words; the HTML holds
// every value (in words where it parsed, in a <time> with its machine form);
// --all-fields adds only lines of empty parts.
TEST(ViewerReadableCorpus, EveryValueStillShown) {
    const std::vector<std::string> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t worded = 0, shown = 0;
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        const Result json = Vcfview({"--format", "json", f});
        if (json.status == 1) continue;  // refused
        ASSERT_EQ(json.status, 0);
        Json doc;
        std::string error;
        ASSERT_TRUE(ParseJson(json.out, &doc, &error)) << error;
        std::vector<std::pair<std::string, std::string>> forms;  // raw text, readable
        std::vector<std::string> values;
        for (const Json &s : doc["files"][0]["sections"].array) {
            for (const Json &p : s["paragraphs"].array) {
                bool parsed = false;
                for (const Json &x : p["parsed"].array) {
                    if (x["readable"].type != Json::Type::String) continue;
                    forms.emplace_back(x["text"].string, x["readable"].string);
                    parsed = true;
                }
                if (parsed) continue;
                for (const Json &run : p["runs"].array) {
                    if (run["style"].string == "label" || run["text"].type != Json::Type::String) continue;
                    // The pieces between line breaks, tabs and the gaps
                    // before a parameter list.
                    std::string piece;
                    for (const char c : run["text"].string + "\n") {
                        if (c != '\n' && c != '\t' && !(c == ' ' && !piece.empty() && piece.back() == ' ')) {
                            piece += c;
                            continue;
                        }
                        const std::size_t from = piece.find_first_not_of(' '), to = piece.find_last_not_of(' ');
                        if (from != std::string::npos) values.push_back(piece.substr(from, to + 1 - from));
                        piece.clear();
                    }
                }
            }
        }
        const std::vector<std::string> words = Lines(Vcfview({f}).out), raw = Lines(Vcfview({"--raw", f}).out);
        ASSERT_EQ(words.size(), raw.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == raw[i]) continue;
            const bool explained = std::any_of(forms.begin(), forms.end(), [&](const auto &form) {
                return Has(raw[i], form.first) && Has(words[i], form.second);
            });
            EXPECT_TRUE(explained) << "raw: " << raw[i] << "\nshown: " << words[i];
            ++worded;
        }
        // Every form in the page; every value with --all-fields (the
        // empty parts' labels are values of the module's runs).
        const std::string html = Vcfview({"--format", "html", "--all-fields", f}).out;
        for (const auto &[text, readable] : forms) EXPECT_TRUE(Has(html, Html(readable))) << readable;
        for (const std::string &v : values) {
            EXPECT_TRUE(Has(html, Html(v))) << v;
            ++shown;
        }
        // --all-fields: the same lines with the empty parts in between.
        const std::vector<std::string> all = Lines(Vcfview({"--raw", "--all-fields", f}).out);
        // (Sub-labels align to the widest one, so blanks before a line
        // do not count.)
        const auto trim = [](const std::string &line) { return line.substr(std::min(line.size(), line.find_first_not_of(' '))); };
        std::size_t j = 0;
        for (const std::string &line : all) {
            const std::string trimmed = trim(line);
            if (j < raw.size() && trimmed == trim(raw[j])) {
                ++j;
                continue;
            }
            EXPECT_FALSE(trimmed.empty() || Has(trimmed, "  ")) << "added line with a value: " << line;
        }
        EXPECT_EQ(j, raw.size()) << "--all-fields lost lines";
    }
    EXPECT_GT(worded, 100u);
    EXPECT_GT(shown, 1000u);
}

}  // namespace
}  // namespace viewertest
