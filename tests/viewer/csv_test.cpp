// CSV export and the detection of a file's legacy character set: the
// column rules on small fixtures (read back with an RFC 4180 reader), the
// calendar rows, shared tables, and cards in legacy sets without a CHARSET.
#include "json.h"
#include "run.h"
#include "viewer/run/detect.h"
#include "viewer/formats/format_csv.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace viewertest {
namespace {

namespace fs = std::filesystem;

// The three bytes of a UTF-8 byte-order mark. CsvOf expects them at the start of the output and
// drops them before parsing, and the last test puts them in front of a card.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string Fixture(const std::string &dir, const std::string &name, std::string_view bytes) {
    const std::string path = dir + "/" + name;
    WriteFile(path, bytes);
    return path;
}

// An RFC 4180 reader: rows end in CRLF; a quoted field may hold commas,
// doubled quotes and line breaks.  Fails the test on anything else (a bare
// LF between rows, a stray quote).
using Table = std::vector<std::vector<std::string>>;
// Each turn of the outer loop reads one field and then what ends it: a comma keeps the row open, a
// CRLF closes it. For example a,"b""c" and CRLF gives one row with the cells a and b"c. Empty
// input gives an empty table. After a fatal format error only the rows finished so far are
// returned.
Table ReadCsv(std::string_view s) {
    Table rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '"') {
            ++i;
            // Commas, CR and LF are plain content here; only a quote that is not doubled leaves
            // the loop.
            for (;;) {
                if (i >= s.size()) {
                    ADD_FAILURE() << "unterminated quoted field";
                    return rows;
                }
                if (s[i] == '"') {
                    // The bounds test comes first because the quote may be the last byte of the
                    // input. A doubled quote yields one quote and both bytes are skipped, so the
                    // second is not taken for the closing one.
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    // Past the closing quote. Whatever follows must be a comma or CRLF, or the
                    // row-end check below reports it.
                    ++i;
                    break;
                }
                field += s[i++];
            }
        } else {
            // A lone CR or LF stops the field as well, so that the row-end check sees it instead
            // of it slipping into the cell.
            while (i < s.size() && s[i] != ',' && s[i] != '\r' && s[i] != '\n') {
                if (s[i] == '"') ADD_FAILURE() << "a quote in an unquoted field";
                field += s[i++];
            }
        }
        // An empty field is pushed too: in "a,," and CRLF the row has three cells, the last one
        // read with nothing before the CR.
        row.push_back(std::move(field));
        // A moved-from string has no guaranteed content, so it is cleared before the next field;
        // the same goes for the row below.
        field.clear();
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        // At the end of the input substr gives an empty view instead of throwing, so a last row
        // without its CRLF fails here too.
        if (s.substr(i, 2) != "\r\n") {
            ADD_FAILURE() << "a row that does not end in CRLF at byte " << i;
            return rows;
        }
        i += 2;
        rows.push_back(std::move(row));
        row.clear();
    }
    return rows;
}

// The cells of a table by column name, one map per row.
std::vector<std::map<std::string, std::string>> Rows(const Table &t) {
    std::vector<std::map<std::string, std::string>> rows;
    // Without a header there are no names to key by; callers then see zero rows and fail on their
    // own size check.
    if (t.empty()) return rows;
    for (std::size_t r = 1; r < t.size(); ++r) {
        // A row of another width than the header is reported but does not stop the test; the copy
        // loop is therefore bounded by both widths.
        EXPECT_EQ(t[r].size(), t[0].size()) << "row " << r;
        std::map<std::string, std::string> m;
        // Two columns of the same name would leave only the later cell in the map.
        for (std::size_t c = 0; c < t[r].size() && c < t[0].size(); ++c) m[t[0][c]] = t[r][c];
        rows.push_back(std::move(m));
    }
    return rows;
}

// Runs the program in CSV mode and returns the parsed table, header row included. It insists on
// exit status 0 and a byte-order mark, so runs that should fail or that use --no-bom call Vcfview
// directly.
Table CsvOf(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"--format", "csv"};
    all.insert(all.end(), args.begin(), args.end());
    const Result r = Vcfview(all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 3), kBom);
    // The clamp keeps substr from throwing when the output is shorter than the mark, so a failed
    // run shows up as failed expectations. The view points into r, which outlives the parsing; the
    // cells are copies.
    return ReadCsv(std::string_view(r.out).substr(std::min<std::size_t>(3, r.out.size())));
}

// The caller's lines must each bring their own CRLF, since END:VCARD is appended directly after
// them. With no lines the card holds just its VERSION, which serves as the empty card further
// down.
std::string Card(std::string_view version, std::string_view lines) {
    std::string s = "BEGIN:VCARD\r\nVERSION:";
    s += version;
    s += "\r\n";
    s += lines;
    s += "END:VCARD\r\n";
    return s;
}

// `utf8` in the set `set`, through iconv.
std::string Encode(std::string_view utf8, const char *set);

// ---------------------------------------------------------------------------
// Units

TEST(CsvFields, QuotedOnlyWhenTheyMustBe) {
    // Comma, double quote, LF and CR each force quotes; apostrophe, semicolon, tab and spaces do
    // not. An inner quote is doubled, so say "hi" grows from 8 to 14 characters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"'single' ; tab\t", "'single' ; tab\t"},
    };
    for (const auto &[in, want] : cases) {
        // A new string for each case, as AppendField adds to what the string already holds.
        std::string out;
        vcfview::csv::AppendField(out, in);
        EXPECT_EQ(out, want) << in;
    }
}

TEST(CsvFields, CalendarDatesAsWritten) {
    struct Case {
        const char *value, *date, *time;
        bool ok, allDay;
    };
    // The hours cover the edges of the 12-hour clock: 00:05 becomes 12:05 AM, 12:00 stays 12:00 PM
    // and 23:59 becomes 11:59 PM. A value without a time gives an empty time and counts as all
    // day; the year keeps its four digits, as in 0099.
    const std::vector<Case> cases = {
        {"20240312T093000", "03/12/2024", "09:30 AM", true, false},
        {"20240312T000500Z", "03/12/2024", "12:05 AM", true, false},   // UTC stays UTC
        {"20240312T120000", "03/12/2024", "12:00 PM", true, false},
        {"20240312T235900", "03/12/2024", "11:59 PM", true, false},
        {"20241225", "12/25/2024", "", true, true},
        {"0099-01-02", "01/02/0099", "", true, true},
        {"tomorrow", "", "", false, false},
        {"", "", "", false, false},
    };
    for (const Case &c : cases) {
        std::string date, time;
        // Starts as true so that the timed cases prove the call really sets it to false.
        bool allDay = true;
        EXPECT_EQ(vcfview::csv::CalendarDate(c.value, date, time, &allDay), c.ok) << c.value;
        // For a value that is no date only the return value is checked; what the outputs then hold
        // is left open.
        if (!c.ok) continue;
        EXPECT_EQ(date, c.date) << c.value;
        EXPECT_EQ(time, c.time) << c.value;
        EXPECT_EQ(allDay, c.allDay) << c.value;
    }
}

TEST(CsvFields, HeaderGrowsWithTheGroupCounts) {
    vcfview::csv::GroupCounts none;
    EXPECT_EQ(vcfview::csv::ContactsHeader(none),
              "Name,Given Name,Additional Name,Family Name,Name Prefix,Name Suffix,Nickname,Birthday,Notes,"
              "Group Membership");
    vcfview::csv::GroupCounts some;
    some.emails = 2;
    some.organizations = 1;
    EXPECT_EQ(vcfview::csv::ContactsHeader(some).substr(vcfview::csv::ContactsHeader(none).size()),
              ",E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value,Organization 1 - Type,"
              "Organization 1 - Name,Organization 1 - Title,Organization 1 - Department");
    vcfview::csv::GroupCounts later;
    later.websites = 1;
    later.relations = 1;
    later.events = 1;
    later.ims = 1;
    EXPECT_EQ(vcfview::csv::ContactsHeader(later).substr(vcfview::csv::ContactsHeader(none).size()),
              ",Website 1 - Type,Website 1 - Value,Relation 1 - Type,Relation 1 - Value,Event 1 - Type,"
              "Event 1 - Value,IM 1 - Type,IM 1 - Service,IM 1 - Value");
}

TEST(CsvFields, FormulasGuardedButNotPlainData) {
    std::vector<std::pair<std::string, bool>> cases = {
        {"=HYPERLINK(\"http://example.com\",\"x\")", true},
        {"=1+1", true},
        {"@SUM(A1:A2)", true},
        {"+cmd|' /C calc'!A0", true},
        {"-2+3", true},
        {"-", true},
        {"- buy milk", true},
        {"\tindented", true},
        {"\rreturn", true},
        {"+1-555-0100", false},
        {"+44 (20) 7946.0000", false},
        {"-0500", false},          // a UTC offset
        {"-05:00", false},
        {"+05:30", false},
        {"--04-12", false},        // a birthday without a year
        {"---15", false},
        {"+1 555 0100 ;; +1 555 0101 ;; 555-0102", false},   // phones beyond the cap, collected
        {"+1 555 0100 ;; =1+1", true},
        {"+1 ::: =1+1", true},
        {"--02-03 ::: 0000", false},   // two birthdays in one cell
        {"-1 ;; +2 ::: 3", false},
        {"+", true},
        {"+-", true},
        {"a=b", false},
        {"Ann", false},
        {"", false},
        {"* Work ::: Voice", false},
        {"+1 ;; ::: 2", true},   // joins that touch: the item after them is "::: 2"
    };
    // A cell of many items, as a card of thousands of phones collects
    // them: plainly data to its end, or not at its last item.
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += (i == 0 ? "+1 555 " : i % 100 ? " ;; +1 555 " : " ::: -") + std::to_string(i);
    cases.emplace_back(many, false);
    cases.emplace_back(many + " ;; =1+1", true);
    for (const auto &[cell, formula] : cases) {
        EXPECT_EQ(vcfview::csv::LooksLikeFormula(cell), formula) << cell;
        std::string guarded, plain;
        vcfview::csv::AppendGuardedField(guarded, cell);
        vcfview::csv::AppendField(plain, cell);
        if (!formula) {
            EXPECT_EQ(guarded, plain) << cell;
        } else {
            EXPECT_EQ(ReadCsv(guarded + "\r\n").at(0).at(0), "'" + cell) << cell;
        }
    }
}

TEST(LegacyCharsets, DetectedNamesAsRead) {
    struct Case {
        // The detector's name for the set, the name iconv must be given to read it, and the name
        // shown to users. The last two can differ, as in CP932 and Shift_JIS; both are empty when
        // the detected set is not to be used.
        const char *uchardet, *iconv, *name;
    };
    const std::vector<Case> cases = {
        {"WINDOWS-1255", "WINDOWS-1255", "windows-1255"},
        {"KOI8-R", "KOI8-R", "KOI8-R"},
        {"ISO-8859-1", "CP1252", "windows-1252"},   // read as its writers use it
        {"SHIFT_JIS", "CP932", "Shift_JIS"},
        {"ASCII", "", ""},
        {"UTF-8", "", ""},
        {"UTF-16", "", ""},       // does not read ASCII as ASCII
        {"ISO-2022-JP", "", ""},
        {"NO-SUCH-SET-9", "", ""},   // iconv does not know it
        {"", "", ""},
    };
    for (const Case &c : cases) {
        const vcfview::LegacyCharset got = vcfview::CharsetForDetected(c.uchardet);
        EXPECT_EQ(got.iconvName, c.iconv) << c.uchardet;
        EXPECT_EQ(got.name, c.name) << c.uchardet;
    }
}

TEST(LegacyCharsets, TooFewBytesDetectNothing) {
    vcfview::LegacySample sample;
    sample.bytes = "\xE3\xF0\xE1\xEC\xEC\n";   // five Greek letters
    sample.legacyBytes = 5;
    EXPECT_FALSE(vcfview::DetectInSample(sample));
}

TEST(LegacyCharsets, ShortTextOfANonLatinSet) {
    // Six bytes outside ASCII are enough when uchardet names a set of
    // another script; a Latin set needs 32.
    struct Case {
        const char *what;
        std::string bytes;
        const char *name;   // "" for nothing detected
    };
    const std::vector<Case> cases = {
        {"a Hebrew name in windows-1255", "\xE0\xF4\xF8\xE9\xED \xF7\xE9\xF9\xE5\xEF\n", "windows-1255"},
        {"a Russian name in KOI8-R", Encode("Иван Петрович Сидоров\n", "KOI8-R"), "KOI8-R"},
        {"a Russian name in windows-1251", Encode("Иван Иванов\n", "CP1251"), "windows-1251"},
        {"a Latin name thrice, ISO-8859-2 to uchardet",
         Encode("René Müller\nRené Müller\nRené Müller\n", "ISO-8859-1"), ""},
        {"Latin text of eight such bytes", Encode("René Müller\nGrüße aus Zürich, Café für Männer\n", "ISO-8859-1"),
         ""},
    };
    for (const Case &c : cases) {
        vcfview::LegacySample sample;
        sample.bytes = c.bytes;
        sample.legacyBytes = static_cast<std::size_t>(
            std::count_if(c.bytes.begin(), c.bytes.end(), [](char b) { return static_cast<uint8_t>(b) >= 0x80; }));
        ASSERT_GE(sample.legacyBytes, vcfview::kMinNonLatinBytes) << c.what;
        ASSERT_LT(sample.legacyBytes, vcfview::kMinLegacyBytes) << c.what;
        EXPECT_EQ(vcfview::DetectInSample(sample).name, c.name) << c.what;
    }
    for (const char *set : {"WINDOWS-1255", "ISO-8859-7", "KOI8-U", "MAC-CYRILLIC", "TIS-620", "EUC-TW", "ISO-2022-JP"})
        EXPECT_TRUE(vcfview::NamesNonLatinSet(set)) << set;
    for (const char *set : {"ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-13", "WINDOWS-1252", "WINDOWS-1250",
                            "IBM852", "MAC-CENTRALEUROPE", "VISCII", "UTF-8", ""})
        EXPECT_FALSE(vcfview::NamesNonLatinSet(set)) << set;
}

// ---------------------------------------------------------------------------
// Contacts

TEST(CsvContacts, ColumnRules) {
    const std::string dir = Scratch();
    // Each case: a card, then the cells it must give (the columns must exist).
    struct Case {
        const char *what;
        std::string card;
        std::map<std::string, std::string> cells;
    };
    const std::vector<Case> cases = {
        {"names",
         Card("3.0", "FN:Dr. Ann B. Lee Jr.\r\nN:Lee;Ann;B.;Dr.;Jr.\r\nNICKNAME:Annie,Lee-Lee\r\nBDAY:1990-07-04\r\n"),
         {{"Name", "Dr. Ann B. Lee Jr."},
          {"Given Name", "Ann"},
          {"Additional Name", "B."},
          {"Family Name", "Lee"},
          {"Name Prefix", "Dr."},
          {"Name Suffix", "Jr."},
          {"Nickname", "Annie ::: Lee-Lee"},
          {"Birthday", "1990-07-04"}}},
        {"types joined, Preferred first",
         Card("4.0", "FN:A\r\nTEL;TYPE=work,voice;PREF=1:tel:+1-555-0100\r\nTEL;TYPE=cell:+1-555-0101\r\n"
                     "EMAIL;TYPE=home:a@example.org\r\n"),
         {{"Phone 1 - Type", "* Work ::: Voice"},
          {"Phone 1 - Value", "+1-555-0100"},
          {"Phone 2 - Type", "Cell"},
          {"Phone 2 - Value", "+1-555-0101"},
          {"E-mail 1 - Type", "Home"},
          {"E-mail 1 - Value", "a@example.org"}}},
        {"vCard 2.1 bare types and PREF",
         Card("2.1", "FN:B\r\nTEL;PREF;HOME:1\r\nEMAIL;INTERNET:b@example.org\r\n"),
         {{"Phone 1 - Type", "* Home"}, {"Phone 1 - Value", "1"}, {"E-mail 1 - Type", "Internet"}}},
        {"several values of one cell joined",
         Card("3.0", "FN:C\r\nNOTE:first\r\nNOTE:second\r\nCATEGORIES:friends,work\r\n"),
         {{"Notes", "first ::: second"}, {"Group Membership", "friends ::: work"}}},
        {"commas, quotes and line breaks kept",
         Card("3.0", "FN:Smith\\, John \"Jack\"\r\nNOTE:line one\\nline two\\, and more\r\n"),
         {{"Name", "Smith, John \"Jack\""}, {"Notes", "line one\nline two, and more"}}},
        {"address from its parts, with its label's types",
         Card("3.0", "FN:D\r\nADR;TYPE=work:PO 7;Suite 2;1 Main St;Town;ST;12345;Land\r\n"),
         {{"Address 1 - Type", "Work"},
          {"Address 1 - Formatted", "PO 7\nSuite 2\n1 Main St\nTown, ST 12345\nLand"},
          {"Address 1 - Street", "1 Main St"},
          {"Address 1 - City", "Town"},
          {"Address 1 - PO Box", "PO 7"},
          {"Address 1 - Region", "ST"},
          {"Address 1 - Postal Code", "12345"},
          {"Address 1 - Country", "Land"},
          {"Address 1 - Extended Address", "Suite 2"}}},
        {"a LABEL formats the ADR of its types",
         Card("2.1", "FN:E\r\nADR;HOME:;;1 Main;Town;;;\r\n"
                     "LABEL;HOME;ENCODING=QUOTED-PRINTABLE:1 Main=0D=0ATown=0D=0ALand\r\n"),
         {{"Address 1 - Type", "Home"}, {"Address 1 - Formatted", "1 Main\nTown\nLand"}, {"Address 1 - City", "Town"}}},
        {"LABELs take the ADR of their types, else of their home or work type, else stand alone",
         Card("3.0", "FN:E2\r\nADR;TYPE=home,postal:;;A1;;;;\r\nADR;TYPE=home:;;A2;;;;\r\nADR;TYPE=work:;;A3;;;;\r\n"
                     "LABEL;TYPE=home:La\r\nLABEL;TYPE=home:Lb\r\nLABEL;TYPE=work,postal:Lc\r\n"
                     "LABEL;TYPE=home:Ld\r\n"),
         {{"Address 1 - Formatted", "Lb"},
          {"Address 1 - Street", "A1"},
          {"Address 2 - Formatted", "La"},
          {"Address 2 - Street", "A2"},
          {"Address 3 - Formatted", "Lc"},
          {"Address 3 - Street", "A3"},
          {"Address 4 - Type", "Home"},
          {"Address 4 - Formatted", "Ld"},
          {"Address 4 - Street", ""}}},
        {"organisation, units and title",
         Card("3.0", "FN:F\r\nORG:Widgets\\, Inc.;Research;Lab 2\r\nTITLE:Director\r\nURL:https://example.com/f\r\n"),
         {{"Organization 1 - Name", "Widgets, Inc."},
          {"Organization 1 - Title", "Director"},
          {"Organization 1 - Department", "Research ::: Lab 2"},
          {"Website 1 - Value", "https://example.com/f"}}},
        {"a card without FN is named by its summary",
         Card("2.1", "N:Doe;Jane\r\nTEL:5\r\n"), {{"Name", "Jane Doe"}, {"Given Name", "Jane"}}},
        {"a card without VERSION whose first line is FN", "BEGIN:VCARD\r\nFN:John Doe\r\nEND:VCARD\r\n",
         {{"Name", "John Doe"}}},
        {"a first TEL with types and no value", "BEGIN:VCARD\r\nTEL;HOME;FAX:\r\nEND:VCARD\r\n",
         {{"Phone 1 - Type", "Home ::: Fax"}, {"Phone 1 - Value", ""}}},
        {"a birthday without a year", Card("4.0", "FN:G\r\nBDAY:--0412\r\n"), {{"Birthday", "--04-12"}}},
        {"a birthday that is no date stands as written", Card("4.0", "FN:G\r\nBDAY;VALUE=text:circa 1800\r\n"),
         {{"Birthday", "circa 1800"}}},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(c.what);
        const std::string path = Fixture(dir, "case" + std::to_string(n) + ".vcf", c.card);
        const auto rows = Rows(CsvOf({path}));
        ASSERT_EQ(rows.size(), 1u);
        for (const auto &[column, want] : c.cells) {
            const auto at = rows[0].find(column);
            ASSERT_NE(at, rows[0].end()) << "no column " << column;
            EXPECT_EQ(at->second, want) << column;
        }
    }
}

// What address books write: an item group's label as the Type of its
// value, relations, events and instant messaging in groups of their own.
TEST(CsvContacts, AddressBookColumns) {
    const std::string dir = Scratch();
    const std::string google =
        Card("3.0", "FN:G\r\nitem1.ADR:;;custom address;;;;\r\nitem1.X-ABLabel:custom-label\r\n"
                    "item5.IMPP;X-SERVICE-TYPE=GoogleTalk:xmpp:google%20talk\r\nitem5.X-ABLabel:Other\r\n"
                    "item3.X-ABDATE:1971-01-01\r\nitem3.X-ABLabel:_$!<Anniversary>!$_\r\nNICKNAME:Johnny\r\n"
                    "item2.TEL:555\r\nitem2.X-ABLabel:_$!<Mobile>!$_\r\nitem4.EMAIL;TYPE=INTERNET:a@b\r\n"
                    "item4.X-ABLabel:Own\r\nitem6.URL:http://x\r\nitem6.X-ABLabel:_$!<HomePage>!$_\r\n"
                    "item7.X-ABRELATEDNAMES:Jo\r\nitem7.X-ABLabel:_$!<Spouse>!$_\r\nX-ABRELATEDNAMES:Pat\r\n"
                    "BDAY:1970-12-30\r\nCATEGORIES:family,friends\r\n");
    const std::string others =
        Card("2.1", "FN:A\r\nX-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Ace;1;;;;;;;;;;;;;\r\n"
                    "X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;Bo;2;;;;;;;;;;;;;\r\n"
                    "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;2001-02-03;0;Met;;;;;;;;;;;;\r\n"
                    "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;20020304;3;;;;;;;;;;;;;\r\n"
                    "X-EVOLUTION-SPOUSE:Cy\r\nX-EVOLUTION-ANNIVERSARY:1999-09-09\r\nX-AIM;TYPE=HOME:ace\r\n"
                    "X-messaging/irc-All:ace\r\n") +
        Card("4.0", "FN:F\r\nRELATED;TYPE=friend:urn:uuid:1\r\nANNIVERSARY:19960415\r\n"
                    "IMPP;PREF=1:sip:f@x\r\n");
    const auto g = Rows(CsvOf({Fixture(dir, "google.vcf", google)}));
    ASSERT_EQ(g.size(), 1u);
    const std::map<std::string, std::string> want = {
        {"Nickname", "Johnny"},
        {"Birthday", "1970-12-30"},
        {"Group Membership", "family ::: friends"},
        {"Address 1 - Type", "custom-label"},
        {"Address 1 - Street", "custom address"},
        {"Phone 1 - Type", "Mobile"},
        {"Phone 1 - Value", "555"},
        {"E-mail 1 - Type", "Internet ::: Own"},
        {"Website 1 - Type", "Home page"},
        {"Relation 1 - Type", "Spouse"},
        {"Relation 1 - Value", "Jo"},
        {"Relation 2 - Type", ""},
        {"Relation 2 - Value", "Pat"},
        {"Event 1 - Type", "Anniversary"},
        {"Event 1 - Value", "1971-01-01"},
        {"IM 1 - Type", "Other"},
        {"IM 1 - Service", "Google Talk"},
        {"IM 1 - Value", "xmpp:google%20talk"},
    };
    for (const auto &[column, cell] : want) {
        const auto at = g[0].find(column);
        ASSERT_NE(at, g[0].end()) << "no column " << column;
        EXPECT_EQ(at->second, cell) << column;
    }
    const auto o = Rows(CsvOf({Fixture(dir, "others.vcf", others)}));
    ASSERT_EQ(o.size(), 2u);
    const std::vector<std::map<std::string, std::string>> wantOthers = {
        {{"Nickname", "Ace"},
         {"Relation 1 - Type", "Brother"},
         {"Relation 1 - Value", "Bo"},
         {"Relation 2 - Type", "Spouse"},
         {"Relation 2 - Value", "Cy"},
         {"Event 1 - Type", "Met"},
         {"Event 1 - Value", "2001-02-03"},
         {"Event 2 - Type", "Birthday"},
         {"Event 2 - Value", "2002-03-04"},
         {"Event 3 - Type", "Anniversary"},
         {"Event 3 - Value", "1999-09-09"},
         {"Birthday", ""},
         {"IM 1 - Type", "Home"},
         {"IM 1 - Service", "AIM"},
         {"IM 1 - Value", "ace"},
         {"IM 2 - Type", "irc"},
         {"IM 2 - Service", ""},
         {"IM 2 - Value", "ace"}},
        {{"Relation 1 - Type", "friend"},
         {"Relation 1 - Value", "urn:uuid:1"},
         {"Event 1 - Type", "Anniversary"},
         {"Event 1 - Value", "1996-04-15"},
         {"IM 1 - Type", "*"},
         {"IM 1 - Service", "SIP"},
         {"IM 1 - Value", "sip:f@x"}},
    };
    for (std::size_t n = 0; n < wantOthers.size(); ++n) {
        SCOPED_TRACE(n);
        for (const auto &[column, cell] : wantOthers[n]) {
            const auto at = o[n].find(column);
            ASSERT_NE(at, o[n].end()) << "no column " << column;
            EXPECT_EQ(at->second, cell) << column;
        }
    }
    // Beyond the caps, the last group holds the rest.
    std::string many = "FN:M\r\n";
    for (int i = 1; i <= 12; ++i) {
        const std::string n = std::to_string(i);
        many += "X-ABRELATEDNAMES:r" + n + "\r\nX-ABDATE:d" + n + "\r\nX-JABBER:j" + n + "\r\n";
    }
    const Table t = CsvOf({Fixture(dir, "many.vcf", Card("3.0", many))});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].size(), 10u + 2 * 5 + 2 * 5 + 3 * 5);
    EXPECT_EQ(t[0].back(), "IM 5 - Value");
    const auto m = Rows(t);
    EXPECT_EQ(m[0].at("Relation 5 - Value"), "r5 ;; r6 ;; r7 ;; r8 ;; r9 ;; r10 ;; r11 ;; r12");
    EXPECT_EQ(m[0].at("Event 5 - Value"), "d5 ;; d6 ;; d7 ;; d8 ;; d9 ;; d10 ;; d11 ;; d12");
    EXPECT_EQ(m[0].at("IM 5 - Service"), "Jabber ;; Jabber ;; Jabber ;; Jabber ;; Jabber ;; Jabber ;; Jabber ;; Jabber");
    EXPECT_EQ(m[0].at("IM 5 - Value"), "j5 ;; j6 ;; j7 ;; j8 ;; j9 ;; j10 ;; j11 ;; j12");
}

TEST(CsvContacts, GroupsAsManyAsTheFullestCard) {
    const std::string dir = Scratch();
    // Three cards with one, zero and three e-mails, the fullest one last: the header is written
    // before any row, so its width cannot come from the first card alone.
    const std::string path = Fixture(
        dir, "book.vcf",
        Card("3.0", "FN:One\r\nEMAIL:1@x\r\n") + Card("3.0", "") +
            Card("3.0", "FN:Three\r\nEMAIL:a@x\r\nEMAIL:b@x\r\nEMAIL:c@x\r\nTEL:1\r\nTEL:2\r\nURL:u\r\n"));
    const Table t = CsvOf({path});
    // The header and one row per card; the empty card must not be dropped.
    ASSERT_EQ(t.size(), 4u);
    std::string header;
    // Skips the ten fixed columns, Name to Group Membership. Addresses and organizations must be
    // absent from the rest, as no card has one.
    for (std::size_t c = 10; c < t[0].size(); ++c) header += t[0][c] + ",";
    EXPECT_EQ(header,
              "E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value,E-mail 3 - Type,E-mail 3 - Value,"
              "Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Website 1 - Type,Website 1 - Value,");
    const auto rows = Rows(t);
    EXPECT_EQ(rows[0].at("E-mail 1 - Value"), "1@x");
    // Card One has a single e-mail, so its cells for the second and third exist but stay empty.
    EXPECT_EQ(rows[0].at("E-mail 3 - Value"), "");
    // The empty card: a row of empty cells.
    for (const auto &[column, cell] : rows[1]) EXPECT_EQ(cell, "") << column;
    EXPECT_EQ(rows[2].at("E-mail 3 - Value"), "c@x");
    EXPECT_EQ(rows[2].at("Phone 2 - Value"), "2");
    EXPECT_EQ(rows[2].at("Website 1 - Value"), "u");
}

TEST(CsvContacts, GroupsBeyondTheCapJoinTheLastOne) {
    // One card with more of each group than a row holds, among small cards:
    // the columns stop at the caps, and the last group of each kind holds
    // the rest, so that nothing is lost.
    const std::string dir = Scratch();
    std::string big = "FN:Big\r\n";
    for (int i = 1; i <= 13; ++i)
        big += "TEL;TYPE=" + std::string(i % 2 ? "cell" : "home") + ":+1 555 " + std::to_string(1000 + i) + "\r\n";
    for (int i = 1; i <= 12; ++i)
        big += (i == 12 ? "EMAIL:" : "EMAIL;TYPE=work:") + std::to_string(i) + "@x.org\r\n";
    for (int i = 1; i <= 7; ++i) big += "ADR;TYPE=home:;;" + std::to_string(i) + " Main St;Town;;;\r\n";
    for (int i = 1; i <= 6; ++i)
        big += "ORG:Org " + std::to_string(i) + ";Unit " + std::to_string(i) + "\r\nTITLE:T" + std::to_string(i) + "\r\n";
    for (int i = 1; i <= 11; ++i) big += "URL:https://example.com/" + std::to_string(i) + "\r\n";
    const std::string path =
        Fixture(dir, "book.vcf", Card("3.0", "FN:Small\r\nTEL:1\r\n") + Card("3.0", big) + Card("3.0", "FN:Last\r\n"));
    const Table t = CsvOf({path});
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].size(), 10u + 2 * 10 + 2 * 10 + 9 * 5 + 4 * 5 + 2 * 10);
    EXPECT_EQ(t[0].back(), "Website 10 - Value");
    const auto rows = Rows(t);
    EXPECT_EQ(rows[0].at("Phone 1 - Value"), "1");
    EXPECT_EQ(rows[0].at("Phone 10 - Value"), "");
    const auto &r = rows[1];
    EXPECT_EQ(r.at("Phone 9 - Type"), "Cell");
    EXPECT_EQ(r.at("Phone 9 - Value"), "+1 555 1009");
    EXPECT_EQ(r.at("Phone 10 - Type"), "Home ;; Cell ;; Home ;; Cell");
    EXPECT_EQ(r.at("Phone 10 - Value"), "+1 555 1010 ;; +1 555 1011 ;; +1 555 1012 ;; +1 555 1013");
    // A group without types keeps its place among the types.
    EXPECT_EQ(r.at("E-mail 10 - Type"), "Work ;; Work ;; ");
    EXPECT_EQ(r.at("E-mail 10 - Value"), "10@x.org ;; 11@x.org ;; 12@x.org");
    // An address collects its formatted forms; the parts stay its own.
    EXPECT_EQ(r.at("Address 5 - Type"), "Home ;; Home ;; Home");
    EXPECT_EQ(r.at("Address 5 - Formatted"), "5 Main St\nTown ;; 6 Main St\nTown ;; 7 Main St\nTown");
    EXPECT_EQ(r.at("Address 5 - Street"), "5 Main St");
    EXPECT_EQ(r.at("Address 4 - Formatted"), "4 Main St\nTown");
    // An organisation collects every cell; no types gives an empty Type.
    EXPECT_EQ(r.at("Organization 5 - Type"), "");
    EXPECT_EQ(r.at("Organization 5 - Name"), "Org 5 ;; Org 6");
    EXPECT_EQ(r.at("Organization 5 - Title"), "T5 ;; T6");
    EXPECT_EQ(r.at("Organization 5 - Department"), "Unit 5 ;; Unit 6");
    EXPECT_EQ(r.at("Website 10 - Value"), "https://example.com/10 ;; https://example.com/11");
    EXPECT_EQ(rows[2].at("Name"), "Last");

    // A table shared by several inputs has the same caps.
    const std::string other = Fixture(dir, "other.vcf", Card("3.0", "FN:Other\r\nTEL:2\r\n"));
    const Table shared = CsvOf({other, path});
    ASSERT_EQ(shared.size(), 5u);
    EXPECT_EQ(shared[0], t[0]);
    EXPECT_EQ(Rows(shared)[2].at("Phone 10 - Value"), r.at("Phone 10 - Value"));
}

TEST(CsvContacts, ManyLabelsPairInFileOrder) {
    // N home ADRs, N home and postal ADRs, then 2N home LABELs and N work
    // LABELs: the first N LABELs take the home ADRs, the next N the home
    // and postal ones (same home type), the work ones stand alone; the
    // fifth address collects the rest in that order.
    constexpr int kN = 300;
    std::string body = "FN:Many\r\n", rest, types;
    for (int i = 1; i <= kN; ++i) body += "ADR;TYPE=home:;;A" + std::to_string(i) + ";;;;\r\n";
    for (int i = 1; i <= kN; ++i) body += "ADR;TYPE=home,postal:;;P" + std::to_string(i) + ";;;;\r\n";
    for (int i = 1; i <= 2 * kN; ++i) {
        body += "LABEL;TYPE=home:L" + std::to_string(i) + "\r\n";
        if (i >= 5) rest += "L" + std::to_string(i) + " ;; ";
        if (i >= 5) types += i <= kN ? "Home ;; " : "Postal ::: Home ;; ";   // in the module's order
    }
    for (int i = 1; i <= kN; ++i) {
        body += "LABEL;TYPE=work:W" + std::to_string(i) + "\r\n";
        rest += "W" + std::to_string(i) + (i < kN ? " ;; " : "");
        types += i < kN ? "Work ;; " : "Work";
    }
    const std::string dir = Scratch();
    const auto rows = Rows(CsvOf({Fixture(dir, "many.vcf", Card("3.0", body))}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("Address 1 - Formatted"), "L1");
    EXPECT_EQ(rows[0].at("Address 4 - Formatted"), "L4");
    EXPECT_EQ(rows[0].at("Address 4 - Street"), "A4");
    EXPECT_EQ(rows[0].at("Address 5 - Formatted"), rest);
    EXPECT_EQ(rows[0].at("Address 5 - Type"), types);
}

TEST(CsvContacts, CellsThatLookLikeFormulasAreText) {
    const std::string dir = Scratch();
    const std::string path = Fixture(
        dir, "f.vcf",
        Card("3.0", "FN:=HYPERLINK(\"http://example.com\"\\,\"x\")\r\nNOTE;ENCODING=QUOTED-PRINTABLE:=09@SUM(A1)\r\nNICKNAME:-2+3\r\n"
                    "TEL;TYPE=cell:+1 (555) 010-0100\r\nBDAY:--0412\r\nTITLE:+cmd\r\nORG:-05:00\r\n"
                    "URL:https://example.com/=x\r\n"));
    auto cells = [&](const std::vector<std::string> &extra) {
        std::vector<std::string> args = extra;
        args.push_back(path);
        const auto rows = Rows(CsvOf(args));
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? std::map<std::string, std::string>{} : rows[0];
    };
    const auto guarded = cells({});
    EXPECT_EQ(guarded.at("Name"), "'=HYPERLINK(\"http://example.com\",\"x\")");
    EXPECT_EQ(guarded.at("Notes"), "'\t@SUM(A1)");
    EXPECT_EQ(guarded.at("Nickname"), "'-2+3");
    EXPECT_EQ(guarded.at("Organization 1 - Title"), "'+cmd");
    // Plainly data: a telephone number, a date, an offset, and what does
    // not begin like a formula.
    EXPECT_EQ(guarded.at("Phone 1 - Value"), "+1 (555) 010-0100");
    EXPECT_EQ(guarded.at("Birthday"), "--04-12");
    EXPECT_EQ(guarded.at("Organization 1 - Name"), "-05:00");
    EXPECT_EQ(guarded.at("Website 1 - Value"), "https://example.com/=x");
    // --csv-raw writes every cell as it is.
    const auto raw = cells({"--csv-raw"});
    EXPECT_EQ(raw.at("Name"), "=HYPERLINK(\"http://example.com\",\"x\")");
    EXPECT_EQ(raw.at("Notes"), "\t@SUM(A1)");
    EXPECT_EQ(raw.at("Nickname"), "-2+3");
    EXPECT_EQ(raw.at("Phone 1 - Value"), "+1 (555) 010-0100");

    // Calendars too.
    const std::string ics = Fixture(dir, "c.ics",
                                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:@noon\r\n"
                                    "LOCATION:=A1\r\nDTSTART:20240101T120000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const Table c = CsvOf({ics});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1][0], "'@noon");
    EXPECT_EQ(c[1][7], "'=A1");
    EXPECT_EQ(c[1][1], "01/01/2024");
}

TEST(CsvContacts, ByteOrderMarkAndRowEnds) {
    const std::string dir = Scratch();
    const std::string path = Fixture(dir, "a.vcf", Card("3.0", "FN:A\r\n"));
    const Result with = Vcfview({"--format", "csv", path});
    const Result without = Vcfview({"--format", "csv", "--no-bom", path});
    ASSERT_EQ(with.status, 0) << with.err;
    ASSERT_EQ(without.status, 0) << without.err;
    // Compares whole outputs: --no-bom may take away the three bytes of the mark and change
    // nothing else.
    EXPECT_EQ(with.out, std::string(kBom) + without.out);
    EXPECT_EQ(without.out.substr(0, 5), "Name,");
    EXPECT_EQ(without.out.substr(without.out.size() - 2), "\r\n");
    // The header and the one card.
    EXPECT_EQ(ReadCsv(without.out).size(), 2u);
    // Standard input is read twice as well (once to count the groups).
    const Result piped = Vcfview({"--format", "csv", "--no-bom", "-"}, path);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, without.out);
}

TEST(CsvContacts, SeveralInputsShareOneTable) {
    const std::string dir = Scratch();
    const std::string a = Fixture(dir, "a.vcf", Card("3.0", "FN:A\r\nEMAIL:a@x\r\n"));
    const std::string b = Fixture(dir, "b.vcf", Card("3.0", "FN:B\r\nEMAIL:b1@x\r\nEMAIL:b2@x\r\n"));
    const std::string cal =
        Fixture(dir, "c.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // The group count is taken over both inputs: a.vcf has one e-mail and b.vcf two, so A's row
    // gets an empty second e-mail cell.
    const Table t = CsvOf({a, b});
    ASSERT_EQ(t.size(), 3u);   // one header for both
    const auto rows = Rows(t);
    EXPECT_EQ(rows[0].at("Name"), "A");
    EXPECT_EQ(rows[0].at("E-mail 2 - Value"), "");
    EXPECT_EQ(rows[1].at("E-mail 2 - Value"), "b2@x");
    // Contacts and calendars have different columns: one table per input.
    const Result mixed = Vcfview({"--format", "csv", a, cal});
    // Only a failing status is required, not a particular one; the message is what identifies the
    // reason.
    EXPECT_NE(mixed.status, 0);
    EXPECT_NE(mixed.err.find("cannot share one CSV table"), std::string::npos) << mixed.err;
    const std::string out = dir + "/out";
    fs::create_directories(out);
    // The same two inputs that were refused above succeed once each has an output file of its own.
    const Result split = Vcfview({"--format", "csv", "-o", out, a, cal});
    EXPECT_EQ(split.status, 0) << split.err;
    // The outputs mirror the inputs' (absolute) paths below the directory.
    EXPECT_EQ(ReadCsv(ReadFile(out + cal + ".csv").substr(3)).at(0).at(0), "Subject");
    // Row 0 is the header, so the contact's name is the first cell of row 1. The accessor at()
    // throws on a missing row or cell, which the test framework reports as a failure.
    EXPECT_EQ(ReadCsv(ReadFile(out + a + ".csv").substr(3)).at(1).at(0), "A");
}

// ---------------------------------------------------------------------------
// Calendars

TEST(CsvCalendar, EventsAllDayAndToDos) {
    const std::string dir = Scratch();
    const std::string ics = Fixture(dir, "c.ics",
                                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:test\r\n"
                                    "BEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Lunch\\, with \"Bob\"\r\n"
                                    "DTSTART;TZID=Europe/Paris:20240312T123000\r\nDTEND:20240312T140500Z\r\n"
                                    "LOCATION:Cafe\r\nCLASS:CONFIDENTIAL\r\nDESCRIPTION:one\\ntwo\r\n"
                                    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:alarm\r\nTRIGGER:-PT5M\r\n"
                                    "END:VALARM\r\nEND:VEVENT\r\n"
                                    "BEGIN:VEVENT\r\nUID:2\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20241225\r\n"
                                    "DTEND;VALUE=DATE:20241226\r\nCLASS:PUBLIC\r\nEND:VEVENT\r\n"
                                    "BEGIN:VTODO\r\nUID:3\r\nSUMMARY:Taxes\r\nDUE:20250415T170000\r\n"
                                    "CLASS:PRIVATE\r\nEND:VTODO\r\n"
                                    "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nEND:VTIMEZONE\r\n"
                                    "END:VCALENDAR\r\n");
    const Table t = CsvOf({ics});
    ASSERT_EQ(t.size(), 4u);   // no row for the time zone
    EXPECT_EQ(t[0], (std::vector<std::string>{"Subject", "Start Date", "Start Time", "End Date", "End Time",
                                               "All Day Event", "Description", "Location", "Private"}));
    EXPECT_EQ(t[1], (std::vector<std::string>{"Lunch, with \"Bob\"", "03/12/2024", "12:30 PM", "03/12/2024",
                                               "02:05 PM", "False", "one\ntwo", "Cafe", "True"}));
    EXPECT_EQ(t[2], (std::vector<std::string>{"Holiday", "12/25/2024", "", "12/26/2024", "", "True", "", "", "False"}));
    EXPECT_EQ(t[3], (std::vector<std::string>{"Taxes", "04/15/2025", "05:00 PM", "04/15/2025", "05:00 PM", "False",
                                               "", "", "True"}));

    const std::string vcs = Fixture(dir, "v.vcs",
                                    "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Standup\r\n"
                                    "DTSTART:20240102T083000\r\nDTEND:20240102T084500\r\nCLASS:PRIVATE\r\n"
                                    "END:VEVENT\r\nEND:VCALENDAR\r\n");
    const Table v = CsvOf({vcs});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1], (std::vector<std::string>{"Standup", "01/02/2024", "08:30 AM", "01/02/2024", "08:45 AM", "False",
                                               "", "", "True"}));

    // Private comes from CLASS alone: a category of that name is a category.
    const std::string categories = Fixture(dir, "k.vcs",
                                           "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Gift\r\n"
                                           "CATEGORIES:PRIVATE\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const Table k = CsvOf({categories});
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[1].back(), "False");
}

// ---------------------------------------------------------------------------
// Detection of a legacy set

std::string Encode(std::string_view utf8, const char *set) {
    // iconv_open takes the target set first and the source second. On failure it returns -1 cast
    // to its handle type, not a null pointer.
    const iconv_t cd = iconv_open(set, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << set;
    // Four output bytes per input byte is ample: the sets used in these tests have one byte per
    // character, so the result is no longer than the UTF-8 input.
    std::string in(utf8), out(in.size() * 4, '\0');
    // iconv moves these pointers and lowers the counts as it goes, so it works on copies and
    // leaves the strings' own data pointers alone.
    char *inp = in.data(), *outp = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1)) << set;
    iconv_close(cd);
    // outLeft is the unused room, so the difference is the number of bytes written. These sets
    // keep no shift state, so no closing flush call is needed.
    out.resize(out.size() - outLeft);
    return out;
}

// What the JSON output says about one file: the set it was read with, and whether that set came
// from detection.
struct Charset {
    std::string name;
    bool detected = false;
};
// The extra options go before the path. Just the first entry of "files" is read, which is enough
// for the single path passed here.
Charset JsonCharset(const std::string &path, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    const Result r = Vcfview(args);
    EXPECT_EQ(r.status, 0) << r.err;
    Json j;
    std::string error;
    EXPECT_TRUE(ParseJson(r.out, &j, &error)) << error;
    // The typed zero selects access by index; a plain 0 is also a null pointer constant and could
    // match access by name.
    const Json &file = j["files"][std::size_t{0}];
    return {file["charset"].string, file["charsetDetected"].boolean};
}

TEST(LegacyCharsets, CardsWithoutACharsetComeOutRight) {
    const std::string dir = Scratch();
    struct Case {
        const char *set, *name, *note;
        // Kept apart from set because the two spellings differ: iconv's CP1255 is reported as
        // windows-1255.
        const char *shown;   // the set JSON names
    };
    const std::vector<Case> cases = {
        {"CP1255", "דוד כהן", "שלום, זהו כרטיס הביקור שלי. אני גר בירושלים ועובד בחברת תוכנה.", "windows-1255"},
        {"CP1253", "Άννα Αντωνίου", "Καλημέρα, είμαι προγραμματίστρια και ζω στην Αθήνα. Άνοιξη.", "windows-1253"},
        {"KOI8-R", "Иван Иванов", "Привет, я работаю инженером в Москве и люблю читать книги.", "KOI8-R"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        // The note supplies enough non-ASCII text for detection to work with; the name alone would
        // be short. No property carries a CHARSET.
        const std::string card =
            Card("2.1", std::string("FN:") + c.name + "\r\nNOTE:" + c.note + "\r\nTEL;CELL:+1-555-0100\r\n");
        // The whole card can be converted in one go, since these sets leave the ASCII property
        // names and line ends as they are.
        const std::string path = Fixture(dir, std::string(c.set) + ".vcf", Encode(card, c.set));
        const auto rows = Rows(CsvOf({path}));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at("Name"), c.name);
        EXPECT_EQ(rows[0].at("Notes"), c.note);
        const Result text = Vcfview({path});
        // The text output must open with the name on a line of its own. The length is counted in
        // UTF-8 bytes, plus one for the newline.
        EXPECT_EQ(text.out.substr(0, std::string_view(c.name).size() + 1), std::string(c.name) + "\n");
        const Charset used = JsonCharset(path);
        EXPECT_EQ(used.name, c.shown);
        EXPECT_TRUE(used.detected);
        // --charset overrides the detection.
        const Charset forced = JsonCharset(path, {"--charset", "windows-1252"});
        EXPECT_EQ(forced.name, "windows-1252");
        EXPECT_FALSE(forced.detected);
    }
}

TEST(LegacyCharsets, ShortCardsWithoutACharset) {
    const std::string dir = Scratch();
    // A Hebrew name alone, in windows-1255: detected.
    const std::string hebrew = Fixture(dir, "hebrew.vcf",
                                       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:\xE0\xF4\xF8\xE9\xED \xF7\xE9\xF9\xE5\xEF\r\n"
                                       "TEL:+972 3 555 0100\r\nEND:VCARD\r\n");
    EXPECT_EQ(Vcfview({hebrew}).out.substr(0, 22), "אפרים קישון\n");
    Charset used = JsonCharset(hebrew);
    EXPECT_EQ(used.name, "windows-1255");
    EXPECT_TRUE(used.detected);
    const auto rows = Rows(CsvOf({hebrew}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("Name"), "אפרים קישון");
    // A Latin name, in ISO-8859-1: below 32 bytes the fallback stays.
    const std::string latin = Fixture(
        dir, "latin.vcf",
        Encode(Card("2.1", "FN:René Müller\r\nN:Müller;René\r\nNOTE:René Müller, Grüße\r\n"), "ISO-8859-1"));
    EXPECT_EQ(Vcfview({latin}).out.substr(0, 14), "René Müller\n");
    used = JsonCharset(latin);
    EXPECT_EQ(used.name, "auto");
    EXPECT_FALSE(used.detected);
}

TEST(LegacyCharsets, FallbackWhereThereIsLittleOrNothingToDetect) {
    const std::string dir = Scratch();
    // A short Latin-1 card: too few bytes to tell; windows-1252 reads it.
    const std::string latin = Fixture(dir, "latin1.vcf", Encode(Card("2.1", "FN:Jürgen Müller\r\n"), "ISO-8859-1"));
    // Sixteen bytes: 13 characters, two of them taking two bytes in UTF-8, and the newline.
    EXPECT_EQ(Vcfview({latin}).out.substr(0, 16), "J\xC3\xBCrgen M\xC3\xBCller\n");
    Charset used = JsonCharset(latin);
    // With nothing detected and no option given, JSON reports "auto" instead of naming the
    // fallback set.
    EXPECT_EQ(used.name, "auto");
    EXPECT_FALSE(used.detected);
    // UTF-8 text without a CHARSET has nothing to detect.
    const std::string utf8 =
        Fixture(dir, "utf8.vcf", Card("3.0", "FN:Иван Иванов\r\nNOTE:Привет, я работаю инженером в Москве.\r\n"));
    used = JsonCharset(utf8);
    EXPECT_EQ(used.name, "auto");
    EXPECT_FALSE(used.detected);
    // A legacy run under a CHARSET is the named set's, not the default's.
    const std::string named = Fixture(
        dir, "named.vcf",
        Encode(Card("2.1", "FN;CHARSET=KOI8-R:Иван Иванов\r\nNOTE;CHARSET=KOI8-R:Привет, я работаю инженером в Москве.\r\n"),
               "KOI8-R"));
    used = JsonCharset(named);
    EXPECT_FALSE(used.detected);
    // A byte-order mark says UTF-8.
    const std::string bom = Fixture(dir, "bom.vcf", std::string(kBom) + Card("3.0", "FN:A\r\n"));
    used = JsonCharset(bom);
    // The card itself is pure ASCII, so the name can come only from the mark. It counts as stated
    // by the file, not as detected.
    EXPECT_EQ(used.name, "UTF-8");
    EXPECT_FALSE(used.detected);
}

}  // namespace
}  // namespace viewertest
