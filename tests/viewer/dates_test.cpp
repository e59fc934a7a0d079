// The readable and machine forms of dates, times, durations, triggers and
// recurrence rules: tables of values as files write them, valid and not.
#include "viewer/paragraph/dates.h"

#include "vcfilter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcfview::dates {
namespace {

// "-" in an expected HTML form: the value has none.
constexpr const char *kNone = "-";

// One struct serves as both the expected side in the tables and the actual side from FormsOf, so a
// row and a result compare field by field. An `html` of kNone means AppendHtmlDatetime reported no
// form, which differs from a form that is empty.
struct Forms {
    std::string readable, iso, html;
};

// Writes the value through all three writers into buffers of their own, then copies the views into
// strings, because the buffers end with this function. ASSERT macros need a function returning
// void, so an overflow is reported with EXPECT and the strings are returned all the same.
Forms FormsOf(const DateValue &v) {
    FormText readable, iso, html;
    AppendReadable(v, readable);
    AppendIso(v, iso);
    // Only the return value tells whether HTML has a form for the value. When it is false, the
    // buffer's contents are left unread and kNone goes into the result.
    const bool hasHtml = AppendHtmlDatetime(v, html);
    // A form that was cut short would otherwise show up only as a puzzling text mismatch in the
    // caller, so the overflow is reported by itself.
    EXPECT_FALSE(readable.Overflowed() || iso.Overflowed() || html.Overflowed());
    return {std::string(readable.View()), std::string(iso.View()), hasHtml ? std::string(html.View()) : kNone};
}

// `text` read as `kind` in `context` has the three forms `expected`.
void ExpectForms(ValueKind kind, std::string_view text, const DateContext &context, const Forms &expected) {
    // Every row of a table fails at the same lines below, so the trace names the value and its
    // parameters. TZID and RELATED are added only when the row sets them.
    SCOPED_TRACE(std::string(text) + (context.tzid.empty() ? "" : " TZID=" + std::string(context.tzid)) +
                 (context.related.empty() ? "" : " RELATED=" + std::string(context.related)));
    DateValue v;
    // A failed parse ends this helper before `v` is read. It returns from ExpectForms alone, so
    // the calling loop still goes on to its next row.
    ASSERT_TRUE(ParseValue(kind, text, context, v));
    const Forms f = FormsOf(v);
    EXPECT_EQ(f.readable, expected.readable);
    EXPECT_EQ(f.iso, expected.iso);
    EXPECT_EQ(f.html, expected.html);
}

// Pins the map from label ids to value kinds, on which the choice of reader rests. The None rows
// matter as much as the others: a label wrongly given a date kind would have its text read as a
// date.
TEST(DateLabels, EachDateLabelHasItsKind) {
    const std::vector<std::pair<uint32_t, ValueKind>> cases = {
        {VCF_LABEL_DTSTART, ValueKind::DateTime},
        {VCF_LABEL_DTEND, ValueKind::DateTime},
        {VCF_LABEL_DUE, ValueKind::DateTime},
        {VCF_LABEL_COMPLETED, ValueKind::DateTime},
        {VCF_LABEL_DCREATED, ValueKind::DateTime},
        {VCF_LABEL_LAST_MODIFIED, ValueKind::DateTime},
        {VCF_LABEL_REV, ValueKind::DateTime},
        {VCF_LABEL_BDAY, ValueKind::CardDate},
        {VCF_LABEL_EXDATE, ValueKind::DateList},
        {VCF_LABEL_RDATE, ValueKind::DateList},
        {VCF_LABEL_RRULE, ValueKind::Rule},
        {VCF_LABEL_EXRULE, ValueKind::Rule},
        {VCF_LABEL_ALARM_RUN_TIME, ValueKind::DateTime},
        {VCF_LABEL_ALARM_SNOOZE_TIME, ValueKind::Duration},
        // Not dates: the repeat count beside the alarm times, text, the TZ offset.
        {VCF_LABEL_ALARM_REPEAT, ValueKind::None},
        {VCF_LABEL_DALARM, ValueKind::None},
        {VCF_LABEL_SUMMARY, ValueKind::None},
        {VCF_LABEL_NOTE, ValueKind::None},
        {VCF_LABEL_TZ, ValueKind::None},
        {VCF_LABEL_RNUM, ValueKind::None},
        {0, ValueKind::None},
        {VCF_LABEL_ANNIVERSARY, ValueKind::CardDate},
        {VCF_LABEL_DTSTAMP, ValueKind::DateTime},
        {VCF_LABEL_RECURRENCE_ID, ValueKind::DateTime},
        {VCF_LABEL_TRIGGER, ValueKind::Trigger},
        {VCF_LABEL_DURATION, ValueKind::Duration},
        // Time zone offsets and the repeat of an alarm are no dates.
        {VCF_LABEL_TZOFFSETFROM, ValueKind::None},
        {VCF_LABEL_REPEAT, ValueKind::None},
    };
    // The kinds are compared as ints so that a failure prints plain numbers, and the id is added
    // to tell which label it was.
    for (const auto &[id, kind] : cases) {
        EXPECT_EQ(static_cast<int>(KindOfLabel(id)), static_cast<int>(kind)) << id;
    }
}

// Complete values under ValueKind::DateTime. Basic and extended spellings of one moment must end
// in the same three forms, so the machine forms do not depend on how the file wrote the value.
TEST(DateTimes, CompleteDatesAndTimesInEveryZone) {
    struct Case {
        const char *text;
        const char *tzid;
        Forms forms;
    };
    // The readable form drops seconds that are zero, while the machine forms write them out:
    // "19870927T0830+0530" gives "08:30 UTC+05:30" but "T08:30:00+05:30". An offset of hours alone
    // gains its minutes, so "-06" becomes "-06:00". A TZID appears only in the readable form,
    // without its quotes; the machine forms leave the time without a zone.
    const std::vector<Case> cases = {
        {"20151010T060000Z", "", {"2015-10-10 06:00 UTC", "2015-10-10T06:00:00Z", "2015-10-10T06:00:00Z"}},
        {"20151010T090000", "Europe/Berlin",
         {"2015-10-10 09:00 (Europe/Berlin)", "2015-10-10T09:00:00", "2015-10-10T09:00:00"}},
        {"20151010T060000", "", {"2015-10-10 06:00", "2015-10-10T06:00:00", "2015-10-10T06:00:00"}},
        {"20151010T090000", "\"Canberra, Melbourne, Sydney\"",
         {"2015-10-10 09:00 (Canberra, Melbourne, Sydney)", "2015-10-10T09:00:00", "2015-10-10T09:00:00"}},
        {"20151010T060030Z", "", {"2015-10-10 06:00:30 UTC", "2015-10-10T06:00:30Z", "2015-10-10T06:00:30Z"}},
        {"20151010", "", {"Sat 10 Oct 2015", "2015-10-10", "2015-10-10"}},
        // A TZID says nothing about a date, nor about a time already in UTC.
        {"20151010", "Europe/Berlin", {"Sat 10 Oct 2015", "2015-10-10", "2015-10-10"}},
        {"20151010T060000Z", "Europe/Berlin", {"2015-10-10 06:00 UTC", "2015-10-10T06:00:00Z", "2015-10-10T06:00:00Z"}},
        // ISO 8601's extended form (vCard 2.1 and 3.0, some vCalendar writers).
        {"2015-10-10T06:00:00Z", "", {"2015-10-10 06:00 UTC", "2015-10-10T06:00:00Z", "2015-10-10T06:00:00Z"}},
        {"1995-10-31T22:27:10-05:00", "",
         {"1995-10-31 22:27:10 UTC-05:00", "1995-10-31T22:27:10-05:00", "1995-10-31T22:27:10-05:00"}},
        {"19870927T0830+0530", "", {"1987-09-27 08:30 UTC+05:30", "1987-09-27T08:30:00+05:30", "1987-09-27T08:30:00+05:30"}},
        {"19870927T083000-06", "", {"1987-09-27 08:30 UTC-06:00", "1987-09-27T08:30:00-06:00", "1987-09-27T08:30:00-06:00"}},
        {"2015-10-10", "", {"Sat 10 Oct 2015", "2015-10-10", "2015-10-10"}},
        // Leap years, and the century rule.
        {"20000229", "", {"Tue 29 Feb 2000", "2000-02-29", "2000-02-29"}},
        {"20240229", "", {"Thu 29 Feb 2024", "2024-02-29", "2024-02-29"}},
        {"19000301", "", {"Thu 1 Mar 1900", "1900-03-01", "1900-03-01"}},
        // The ends of the range: HTML knows no year 0 and no leap second.
        {"00010101", "", {"Mon 1 Jan 0001", "0001-01-01", "0001-01-01"}},
        {"00000101", "", {"Sat 1 Jan 0000", "0000-01-01", kNone}},
        {"20151231T235960Z", "", {"2015-12-31 23:59:60 UTC", "2015-12-31T23:59:60Z", kNone}},
        // Letters in either case, blanks around the value.
        {"20151010t060000z", "", {"2015-10-10 06:00 UTC", "2015-10-10T06:00:00Z", "2015-10-10T06:00:00Z"}},
        {" \t20061005T080000Z\r\n", "", {"2006-10-05 08:00 UTC", "2006-10-05T08:00:00Z", "2006-10-05T08:00:00Z"}},
        {"20151010T0600", "", {"2015-10-10 06:00", "2015-10-10T06:00:00", "2015-10-10T06:00:00"}},
    };
    for (const Case &c : cases) ExpectForms(ValueKind::DateTime, c.text, {c.tzid, ""}, c.forms);
}

// The same writers with ValueKind::CardDate, where year, month, day or the whole date may be left
// out. The last rows of the table also leave out the hour, or the hour and minute.
TEST(DateTimes, CardFormsWithFieldsLeftOut) {
    struct Case {
        const char *text;
        Forms forms;
    };
    // The machine form keeps the leading dashes that mark missing fields, while HTML has its own
    // shorter spelling or none. "--0415" gives "--04-15" and "04-15", but a day or a month alone,
    // a partial date with a time, and a time of day with a zone have no HTML form. A time of day
    // loses its "T" in the machine form, which the random test further down has to put back.
    const std::vector<Case> cases = {
        {"--0415", {"15 April", "--04-15", "04-15"}},
        {"--04-15", {"15 April", "--04-15", "04-15"}},
        {"--0229", {"29 February", "--02-29", "02-29"}},
        {"---15", {"the 15th", "---15", kNone}},
        {"---01", {"the 1st", "---01", kNone}},
        {"--04", {"April", "--04", kNone}},
        {"1985-04", {"April 1985", "1985-04", "1985-04"}},
        {"1985", {"1985", "1985", "1985"}},
        {"19850415", {"Mon 15 Apr 1985", "1985-04-15", "1985-04-15"}},
        {"1985-04-15", {"Mon 15 Apr 1985", "1985-04-15", "1985-04-15"}},
        {"1953-10-15T23:10:00Z", {"1953-10-15 23:10 UTC", "1953-10-15T23:10:00Z", "1953-10-15T23:10:00Z"}},
        {"20090808T1430-0500", {"2009-08-08 14:30 UTC-05:00", "2009-08-08T14:30:00-05:00", "2009-08-08T14:30:00-05:00"}},
        {"19961022T14", {"1996-10-22 14:00", "1996-10-22T14:00:00", "1996-10-22T14:00:00"}},
        {"--1022T1400", {"22 October 14:00", "--10-22T14:00:00", kNone}},
        {"---22T14", {"the 22nd, 14:00", "---22T14:00:00", kNone}},
        // Times of day alone.
        {"T0800", {"08:00", "08:00:00", "08:00:00"}},
        {"T102200Z", {"10:22 UTC", "10:22:00Z", kNone}},
        {"T14", {"14:00", "14:00:00", "14:00:00"}},
        {"T1022-0800", {"10:22 UTC-08:00", "10:22:00-08:00", kNone}},
        {"T-2200", {"22 minutes past the hour", "-22:00", kNone}},
        {"T-0130", {"1 minute 30 seconds past the hour", "-01:30", kNone}},
        {"T-22", {"22 minutes past the hour", "-22", kNone}},
        {"T--30", {"30 seconds past the minute", "--30", kNone}},
    };
    // An empty context: none of these rows depends on a TZID or on RELATED.
    for (const Case &c : cases) ExpectForms(ValueKind::CardDate, c.text, {}, c.forms);
}

TEST(DateTimes, InvalidOrIncompleteValuesDoNotParse) {
    // Not a date in either reading.
    const std::vector<const char *> never = {
        "", " ", "20150230", "20151301", "20150001", "20151000", "20151032", "20150229", "19000229",
        "20151010T250000", "20151010T240000", "20151010T126000", "20151010T120061", "20151010T", "2015101",
        "201510101", "20151010 060000", "20151010T060000ZZ", "20151010T0600Z5", "20151010T060000.5Z",
        "2015-10-10T06:00:00+25:00", "2015-10-10T06:00:00+05:60", "2015-1010", "2015-10-10T0600:00",
        "x20151010", "20151010x", "--0230", "--1301", "--0015", "---32", "---00", "19850415T", "1985T10",
        "1985-04T10", "--04T10", "T25", "T2400", "T-6000", "T--61", "198504", "99999", "--04-1", "-0415",
        "20151010T-2200", "T", "Z", "15 April 1985", "1985-04-15T10:22:00Z(3)", "２０１５１０１０",
    };
    // Dates only a vCard writes: not complete dates.
    const std::vector<const char *> cardOnly = {"--0415", "---15", "1985", "1985-04", "T0800", "19851010T06"};
    // The flag chooses the reading: false takes complete dates only, true also takes the vCard
    // forms. These texts must fail under both, so that allowing partial dates does not also let in
    // impossible ones such as "--0230" or "T-6000".
    for (const char *text : never) {
        DateTime d;
        EXPECT_FALSE(ParseDateTime(text, false, {}, d)) << text;
        EXPECT_FALSE(ParseDateTime(text, true, {}, d)) << text;
    }
    // The same text must fail with the flag off and read with it on. This keeps "1985" or "--0415"
    // from passing as the date of an event. "19851010T06" is here because an hour without minutes
    // is also left to the card reading.
    for (const char *text : cardOnly) {
        DateTime d;
        EXPECT_FALSE(ParseDateTime(text, false, {}, d)) << text;
        EXPECT_TRUE(ParseDateTime(text, true, {}, d)) << text;
    }
}

// Compares every field, including the flags, so a year that is absent does not equal a year 0 that
// is present. The TZIDs must also start at the same address: equal letters are not enough, both
// readers must give a view of the same place in the caller's string, for example just after an
// opening quote. Both results must therefore come from the same `tzid` argument.
bool SameDateTime(const DateTime &a, const DateTime &b) {
    return a.hasYear == b.hasYear && a.hasMonth == b.hasMonth && a.hasDay == b.hasDay && a.hasHour == b.hasHour &&
           a.hasMinute == b.hasMinute && a.hasSecond == b.hasSecond && a.year == b.year && a.month == b.month &&
           a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.zone == b.zone &&
           a.offsetMinutes == b.offsetMinutes && a.tzid == b.tzid && a.tzid.data() == b.tzid.data();
}

// The one-pass reader of the common shapes against the general one: the
// shapes themselves, and each with every character changed, one cut off or
// one added, in both readings and with and without a TZID.
TEST(DateTimes, TheCommonShapesReadAsTheGeneralReaderReadsThem) {
    // Some seeds have a common shape but name no real day, such as "19000229T120000Z" and
    // "20150431T000000". With them the two readers are also compared on what they refuse, not only
    // on what they read.
    const std::vector<std::string> seeds = {
        "20151010", "2015-10-10", "20151010T060000", "20151010T060000Z", "2015-10-10T06:00:00", "2015-10-10T06:00:00Z",
        "20000229", "19000229T120000Z", "20231231T235960z", "00000101t000000", "2015-02-29", "20150431T000000"};
    // Digits, both separators, both letters in both cases, a sign, a blank and a letter no shape
    // uses. These are the characters that can turn one shape into another or break it just barely.
    const std::string swaps = "0123456789-:TtZz+ x";
    std::vector<std::string> texts;
    for (const std::string &seed : seeds) {
        texts.push_back(seed);
        texts.push_back(" " + seed);
        // Growing or shrinking a seed by one character often lands on a neighbouring shape:
        // "20151010T060000" plus "Z" is itself a seed, and "20151010T060000Z" cut by one is
        // another. A reader that chooses by length must get these borders right.
        texts.push_back(seed + "0");
        texts.push_back(seed + "Z");
        texts.push_back(seed.substr(0, seed.size() - 1));
        // Each position takes each of the 19 swap characters, so "20151010" alone gives 8 * 19 =
        // 152 texts. Some of them equal the seed again, which does no harm. All seeds together
        // make 3252 texts.
        for (std::size_t i = 0; i < seed.size(); ++i) {
            for (char c : swaps) {
                std::string t = seed;
                t[i] = c;
                texts.push_back(t);
            }
        }
    }
    // None, a plain name, a quoted name with a comma in it, and a lone quote, which is the
    // shortest input on which taking off a pair of quotes could go wrong.
    const std::string tzids[] = {"", "Europe/Berlin", "\"Canberra, Sydney\"", "\""};
    std::size_t parsed = 0;
    for (const std::string &text : texts) {
        for (const std::string &tzid : tzids) {
            for (bool card : {false, true}) {
                // Fresh objects for each comparison, so that a field one reader forgets to set
                // shows its default and not what an earlier text left there.
                DateTime fast, general;
                const bool a = ParseDateTime(text, card, tzid, fast);
                const bool b = detail::ParseDateTimeGeneral(text, card, tzid, general);
                // The first disagreement stops the test, since one mistake would otherwise repeat
                // over thousands of combinations.
                ASSERT_EQ(a, b) << text << " card " << card << " tzid " << tzid;
                // The results are compared only when both readers accept the text. What a refused
                // text leaves in the output is not part of the agreement tested here.
                if (a) {
                    EXPECT_TRUE(SameDateTime(fast, general)) << text << " card " << card << " tzid " << tzid;
                }
                parsed += a ? 1 : 0;
            }
        }
    }
    // Each text is read 8 times, with 4 TZIDs in 2 readings, so this asks that more than one
    // reading in eight succeeds. Without it the test would also pass if both readers refused
    // everything.
    EXPECT_GT(parsed, texts.size()) << "the table reaches the shapes that read";
}

// The HTML form of a rendered value, taken from its machine form where they
// agree, is the one AppendHtmlDatetime writes.
TEST(Rendering, TheHtmlFormOfARenderingIsTheValuesOwn) {
    const std::vector<std::pair<ValueKind, const char *>> cases = {
        {ValueKind::DateTime, "20151010T060000Z"}, {ValueKind::DateTime, "20151010"},
        {ValueKind::DateTime, "00000101"},         {ValueKind::DateTime, "20151231T235960Z"},
        {ValueKind::DateTime, "19870927T0830+0530"}, {ValueKind::CardDate, "--0415"},
        {ValueKind::CardDate, "---15"},            {ValueKind::CardDate, "1985-04"},
        {ValueKind::CardDate, "T0800Z"},           {ValueKind::CardDate, "T0800"},
        {ValueKind::Duration, "P1W"},              {ValueKind::Duration, "-PT15M"},
        {ValueKind::Trigger, "-PT15M"},            {ValueKind::Trigger, "20151010T060000Z"},
        {ValueKind::DateList, "20151010,20151011"}, {ValueKind::Rule, "FREQ=DAILY;COUNT=2"},
    };
    // Each value is rendered, then parsed and written again by the direct route, and the two HTML
    // forms must match. The rows include values whose machine and HTML forms differ, such as "P1W"
    // with "P7D" and "-PT15M" with "PT15M", and values with no HTML form at all, such as "---15".
    for (const auto &[kind, text] : cases) {
        Rendering r;
        ASSERT_TRUE(Render(kind, text, {}, r)) << text;
        FormText scratch, expected;
        DateValue v;
        // A list or a rule is not a single value and has no HTML datetime. The flag comes first in
        // the condition below, so ParseValue is not called for these two kinds and the expected
        // form is empty.
        const bool single = kind != ValueKind::DateList && kind != ValueKind::Rule;
        const bool has = single && ParseValue(kind, text, {}, v) && AppendHtmlDatetime(v, expected);
        // An empty view stands for "no HTML form" here, where the tables use kNone. `scratch` is
        // handed in as room for a form that has to be written anew, so it must live as long as the
        // returned view is used.
        EXPECT_EQ(HtmlDatetime(r, scratch), has ? expected.View() : std::string_view()) << text;
    }
}

// Covers how a length is worded, how it is brought to a normal machine form, and which spellings
// are refused. FormsOf is applied to plain durations here; the same lengths as alarm triggers
// follow in the next test.
TEST(Durations, EveryUnitSignAndZero) {
    struct Case {
        const char *text;
        Forms forms;
    };
    // Weeks stay weeks in words but turn into days when the machine form needs more than weeks:
    // "P1W2D" gives "P9D". The HTML form has neither weeks nor a sign, so "P2W" gives "P14D". In
    // the last row 999999999 * 7 + 1 = 6999999994, which does not fit 32 bits, so the sum must be
    // made in a wider type.
    const std::vector<Case> cases = {
        {"PT1H30M", {"1 hour 30 minutes", "PT1H30M", "PT1H30M"}},
        {"PT15M", {"15 minutes", "PT15M", "PT15M"}},
        {"PT1S", {"1 second", "PT1S", "PT1S"}},
        {"P1W", {"1 week", "P1W", "P7D"}},
        {"P2W", {"2 weeks", "P2W", "P14D"}},
        {"P1DT2H", {"1 day 2 hours", "P1DT2H", "P1DT2H"}},
        {"P15DT5H0M20S", {"15 days 5 hours 20 seconds", "P15DT5H20S", "P15DT5H20S"}},
        {"-PT15M", {"minus 15 minutes", "-PT15M", "PT15M"}},
        {"-P1DT2H3M4S", {"minus 1 day 2 hours 3 minutes 4 seconds", "-P1DT2H3M4S", "P1DT2H3M4S"}},
        {"+P1D", {"1 day", "P1D", "P1D"}},
        {"PT0S", {"0 seconds", "PT0S", "PT0S"}},
        {"P0D", {"0 seconds", "PT0S", "PT0S"}},
        {"-PT0H0M0S", {"0 seconds", "-PT0S", "PT0S"}},
        // Lenient where the meaning is plain: weeks with days, hours with seconds.
        {"P1W2D", {"1 week 2 days", "P9D", "P9D"}},
        {"PT1H5S", {"1 hour 5 seconds", "PT1H5S", "PT1H5S"}},
        {"pt1h", {"1 hour", "PT1H", "PT1H"}},
        {"PT999999999S", {"999999999 seconds", "PT999999999S", "PT999999999S"}},
        {"P999999999W1D", {"999999999 weeks 1 day", "P6999999994D", "P6999999994D"}},
    };
    for (const Case &c : cases) ExpectForms(ValueKind::Duration, c.text, {}, c.forms);
    // The limits of the lenient reading: units out of order or repeated, a number without its
    // unit, a "T" with nothing after it, and years or months, which have no fixed length. Nine
    // digits are accepted in the table above and the ten of "PT1234567890S" are not.
    const std::vector<const char *> invalid = {
        "", "P", "PT", "P1DT", "P1H", "P1M", "P1Y", "PT1H30", "P1D2W", "PT30M1H", "P9W9W9w", "PT1H1H", "1H",
        "PT-5M", "--PT5M", "+-PT5M", "P1.5D", "PT1234567890S", "P 1D", "T1H", "P1DT1H1",
    };
    for (const char *text : invalid) {
        Duration d;
        EXPECT_FALSE(ParseDuration(text, d)) << text;
    }
}

// A trigger is either a length relative to the start or end, or an absolute time. The sign becomes
// "before" or "after" instead of "minus", and a zero length becomes "at".
TEST(Triggers, BeforeAndAfterTheStartOrEndOrAtATime) {
    struct Case {
        const char *text;
        const char *related;
        Forms forms;
    };
    // An empty RELATED counts as START, and its case does not matter. A relative row keeps its
    // anchor only in the readable form: "-PT15M" has the same machine form for START and END, so
    // whoever reads it back must supply RELATED again.
    const std::vector<Case> cases = {
        {"-PT15M", "", {"15 minutes before the start", "-PT15M", "PT15M"}},
        {"-PT15M", "START", {"15 minutes before the start", "-PT15M", "PT15M"}},
        {"-PT15M", "END", {"15 minutes before the end", "-PT15M", "PT15M"}},
        {"PT5M", "end", {"5 minutes after the end", "PT5M", "PT5M"}},
        {"+PT5M", "", {"5 minutes after the start", "PT5M", "PT5M"}},
        {"PT0S", "", {"at the start", "PT0S", "PT0S"}},
        {"-PT0S", "END", {"at the end", "-PT0S", "PT0S"}},
        {"-P1DT2H", "START", {"1 day 2 hours before the start", "-P1DT2H", "P1DT2H"}},
        {"P2W", "END", {"2 weeks after the end", "P2W", "P14D"}},
        {"-P2D", "", {"2 days before the start", "-P2D", "P2D"}},
        // An absolute trigger: RELATED has no say.
        {"19980101T050000Z", "", {"1998-01-01 05:00 UTC", "1998-01-01T05:00:00Z", "1998-01-01T05:00:00Z"}},
        {"19980101T050000Z", "END", {"1998-01-01 05:00 UTC", "1998-01-01T05:00:00Z", "1998-01-01T05:00:00Z"}},
    };
    for (const Case &c : cases) ExpectForms(ValueKind::Trigger, c.text, {"", c.related}, c.forms);
    // An unknown RELATED makes a good duration fail, since the wording could not name the anchor.
    // "19980101" fails although it is a valid date: an absolute trigger needs a time.
    const std::vector<std::pair<const char *, const char *>> invalid = {
        {"-PT15M", "MIDDLE"}, {"19980101", ""}, {"15 minutes", ""}, {"", ""}, {"-P", ""}, {"19980101T250000Z", ""},
    };
    for (const auto &[text, related] : invalid) {
        DateValue v;
        EXPECT_FALSE(ParseValue(ValueKind::Trigger, text, {"", related}, v)) << text << " " << related;
    }
}

// Renders whole lists, with their separators, blanks and periods, and checks the two fields beside
// the texts, `allDay` and `tzid`.
TEST(DateLists, ItemsPeriodsAndSeparators) {
    struct Case {
        const char *text;
        const char *tzid;
        const char *readable;
        const char *iso;
        bool allDay;
    };
    // Whatever separates the items in the file, the machine form joins them with "," and the
    // readable one with ", ". A period keeps its "/" in the machine form and reads as "to" an end
    // or "for" a length. `allDay` needs every item to be a date: the list with one time and one
    // date has it false.
    const std::vector<Case> cases = {
        {"20060101T100000,20060108T100000", "Europe/Paris",
         "2006-01-01 10:00 (Europe/Paris), 2006-01-08 10:00 (Europe/Paris)", "2006-01-01T10:00:00,2006-01-08T10:00:00",
         false},
        {"19970101,19970120", "", "Wed 1 Jan 1997, Mon 20 Jan 1997", "1997-01-01,1997-01-20", true},
        // vCalendar 1.0 separates with ";", and writers leave one at the end.
        {"19960402T010000Z;19960403T010000Z;", "", "1996-04-02 01:00 UTC, 1996-04-03 01:00 UTC",
         "1996-04-02T01:00:00Z,1996-04-03T01:00:00Z", false},
        // The lines of a component list, as the paragraph shows them.
        {"\t\t19960402T010000Z\n\t\t19960403\n", "", "1996-04-02 01:00 UTC, Wed 3 Apr 1996",
         "1996-04-02T01:00:00Z,1996-04-03", false},
        {"19970101T180000Z/19970102T070000Z", "", "1997-01-01 18:00 UTC to 1997-01-02 07:00 UTC",
         "1997-01-01T18:00:00Z/1997-01-02T07:00:00Z", false},
        {"19970101T180000Z/PT5H30M", "", "1997-01-01 18:00 UTC for 5 hours 30 minutes",
         "1997-01-01T18:00:00Z/PT5H30M", false},
        {"20151010", "", "Sat 10 Oct 2015", "2015-10-10", true},
    };
    for (const Case &c : cases) {
        Rendering r;
        ASSERT_TRUE(Render(ValueKind::DateList, c.text, {c.tzid, ""}, r)) << c.text;
        EXPECT_EQ(r.readable.View(), c.readable) << c.text;
        EXPECT_EQ(r.iso.View(), c.iso) << c.text;
        EXPECT_EQ(r.allDay, c.allDay) << c.text;
        EXPECT_EQ(r.tzid, c.tzid) << c.text;
    }
    // One bad item, and the whole list is shown as it stands.
    const std::vector<const char *> invalid = {
        "20060101T100000,x", "20060101T100000,20060230", "", ";", " , ", "19970101/19970102",
        "19970101T180000Z/-PT1H", "19970101T180000Z/", "/PT1H", "19970101T180000Z/PT1H/PT1H",
    };
    // The first two texts begin with a good item, so an empty result shows that nothing written
    // before the bad item is left behind. A caller can then fall back to the raw text without
    // mixing it with half a list.
    for (const char *text : invalid) {
        Rendering r;
        EXPECT_FALSE(Render(ValueKind::DateList, text, {}, r)) << text;
        EXPECT_TRUE(r.readable.Empty() && r.iso.Empty()) << text;
    }
}

// The reader steps through one list item by item, without rendering it. Both separators appear in
// the one text, and the blanks around the second item must not be part of the text it returns.
TEST(DateLists, TheReaderGivesEachItemAndStopsAtABadOne) {
    DateListReader reader("20060101, 20060108T100000Z ;bad;20060115", {});
    DateValue item;
    std::string_view text;
    ASSERT_TRUE(reader.Next(item, &text));
    EXPECT_EQ(text, "20060101");
    ASSERT_TRUE(reader.Next(item, &text));
    EXPECT_EQ(text, "20060108T100000Z");
    EXPECT_EQ(item.at.zone, Zone::Utc);
    // The bad item ends the reading, with Failed() to report it. The call after that must fail
    // too: the good date behind "bad" is not reached, so a caller that goes on calling Next never
    // gets items from beyond the fault.
    EXPECT_FALSE(reader.Next(item, &text));
    EXPECT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.Next(item, &text));
}

// Turns a rule into one string that a table can compare: its wording, or a marker for how far it
// came. A rule can be read and still have no wording, as with "FREQ=WEEKLY;WKST=SU;BYDAY=TU", so
// the two outcomes have separate markers. The parentheses keep them apart from any wording in the
// tables.
std::string Worded(std::string_view text) {
    Rule rule;
    // `parsed` is read after a false return as well, so the Rule must hold a meaningful flag even
    // when ParseRule fails.
    if (!ParseRule(text, rule) || !rule.worded) return rule.parsed ? "(not worded)" : "(not parsed)";
    FormText out;
    WordRule(rule, out);
    EXPECT_FALSE(out.Overflowed()) << text;
    return std::string(out.View());
}

// The rows go from the parts to the sentence. The order of the parts in the text does not change
// it: "FREQ=DAILY;UNTIL=20050105;INTERVAL=2" still names the interval first and the end last.
TEST(Rules, IcalendarRulesInWords) {
    // What an ordinal weekday counts within depends on the other parts: "-1SU" with BYMONTH=10 is
    // the last Sunday "of October", while "20MO" without a month is counted over "the year". A
    // weekday without an ordinal reads "on Monday" for a weekly rule but "on every Monday" for a
    // monthly one.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10", "every week on Monday and Wednesday, 10 times"},
        {"FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "every year on the last Sunday of October"},
        {"FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=4;UNTIL=20060402T070000Z",
         "every year on the first Sunday of April, until 2006-04-02 07:00 UTC"},
        {"FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3,10", "every year on the last Sunday of March and October"},
        {"FREQ=YEARLY;BYDAY=2SU;BYMONTH=3", "every year on the second Sunday of March"},
        // UNTIL as a date and as a date-time.
        {"FREQ=DAILY;UNTIL=20050105;INTERVAL=2", "every 2 days, until Wed 5 Jan 2005"},
        {"FREQ=WEEKLY;UNTIL=20151010T060000;BYDAY=SA", "every week on Saturday, until 2015-10-10 06:00"},
        {"FREQ=DAILY;COUNT=1", "every day, once"},
        {"FREQ=Weekly;COUNT=10", "every week, 10 times"},
        {"freq=weekly;byday=mo", "every week on Monday"},
        {"FREQ=WEEKLY;", "every week"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH", "every 2 weeks on Tuesday and Thursday"},
        {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "every week on Monday, Tuesday, Wednesday, Thursday and Friday"},
        {"FREQ=WEEKLY;BYMONTH=1;BYDAY=MO", "every week on Monday in January"},
        // Days of the month, from the start and from the end.
        {"FREQ=MONTHLY;BYMONTHDAY=1,15", "every month on the 1st and 15th"},
        {"FREQ=MONTHLY;BYMONTHDAY=2,3,21,22,23,31", "every month on the 2nd, 3rd, 21st, 22nd, 23rd and 31st"},
        {"FREQ=MONTHLY;BYMONTHDAY=11,12,13", "every month on the 11th, 12th and 13th"},
        {"FREQ=MONTHLY;BYMONTHDAY=-1", "every month on the last day"},
        {"FREQ=MONTHLY;BYMONTHDAY=1,-1", "every month on the 1st and last day"},
        {"FREQ=MONTHLY;BYMONTHDAY=-2", "every month on the second-to-last day"},
        {"FREQ=MONTHLY;BYMONTHDAY=-10", "every month on the 10th-to-last day"},
        {"FREQ=MONTHLY;BYMONTHDAY=+5", "every month on the 5th"},
        // Ordinal weekdays.
        {"FREQ=MONTHLY;INTERVAL=2;BYDAY=1SU,-1SU;COUNT=10", "every 2 months on the first Sunday and last Sunday, 10 times"},
        {"FREQ=MONTHLY;BYDAY=-2MO", "every month on the second-to-last Monday"},
        {"FREQ=MONTHLY;BYDAY=+3FR", "every month on the third Friday"},
        {"FREQ=MONTHLY;BYDAY=1MO,FR", "every month on the first Monday and every Friday"},
        {"FREQ=MONTHLY;BYDAY=MO", "every month on every Monday"},
        {"FREQ=YEARLY;BYDAY=20MO", "every year on the 20th Monday of the year"},
        {"FREQ=YEARLY;BYDAY=-53SA", "every year on the 53rd-to-last Saturday of the year"},
        {"FREQ=YEARLY;BYMONTH=1;BYDAY=SU,MO", "every year on every Sunday and Monday in January"},
        // Months.
        {"FREQ=YEARLY;BYMONTH=1,7", "every year in January and July"},
        {"FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=15", "every year on the 15th of April"},
        {"FREQ=YEARLY;BYMONTHDAY=15", "every year on the 15th of every month"},
        {"FREQ=DAILY;BYMONTH=1", "every day in January"},
        {"FREQ=MONTHLY;BYMONTH=1,7;BYMONTHDAY=1", "every month on the 1st of January and July"},
        // Weekdays that narrow days of the month.
        {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", "every month on the 13th if it is a Friday"},
        {"FREQ=YEARLY;BYDAY=FR,SA;BYMONTHDAY=13", "every year on the 13th of every month if it is a Friday or Saturday"},
        // Every frequency.
        {"FREQ=SECONDLY", "every second"},
        {"FREQ=MINUTELY;INTERVAL=15;COUNT=6", "every 15 minutes, 6 times"},
        {"FREQ=HOURLY;INTERVAL=3", "every 3 hours"},
        {"FREQ=YEARLY;INTERVAL=1", "every year"},
    };
    for (const auto &[text, words] : cases) EXPECT_EQ(Worded(text), words) << text;
}

// Separates two ways to end without a wording. "(not worded)" means the NAME=VALUE structure was
// read, so the parts can still be listed; "(not parsed)" means there is no such structure to list.
TEST(Rules, RulesThatStayRaw) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        // Read, but with a part the wording does not know or parts that do not go together.
        {"FREQ=WEEKLY;WKST=SU;BYDAY=TU", "(not worded)"},
        {"FREQ=MONTHLY;BYDAY=MO;BYSETPOS=-1", "(not worded)"},
        {"FREQ=YEARLY;BYYEARDAY=1,100", "(not worded)"},
        {"FREQ=WEEKLY;COUNT=3;UNTIL=20151010", "(not worded)"},
        {"FREQ=WEEKLY;FREQ=DAILY", "(not worded)"},
        {"FREQ=WEEKLY;BYDAY=MO;BYDAY=TU", "(not worded)"},
        {"INTERVAL=2", "(not worded)"},
        {"FREQ=FORTNIGHTLY", "(not worded)"},
        {"FREQ=DAILY;INTERVAL=0", "(not worded)"},
        {"FREQ=DAILY;COUNT=0", "(not worded)"},
        {"FREQ=DAILY;COUNT=abc", "(not worded)"},
        {"FREQ=DAILY;COUNT=-1", "(not worded)"},
        {"FREQ=WEEKLY;BYDAY=1MO", "(not worded)"},
        {"FREQ=DAILY;BYDAY=-1FR", "(not worded)"},
        {"FREQ=WEEKLY;BYMONTHDAY=1", "(not worded)"},
        {"FREQ=MONTHLY;BYDAY=1FR;BYMONTHDAY=13", "(not worded)"},
        {"FREQ=MONTHLY;BYMONTHDAY=32", "(not worded)"},
        {"FREQ=MONTHLY;BYMONTHDAY=0", "(not worded)"},
        {"FREQ=MONTHLY;BYMONTHDAY=1,,2", "(not worded)"},
        {"FREQ=YEARLY;BYMONTH=13", "(not worded)"},
        {"FREQ=YEARLY;BYMONTH=0", "(not worded)"},
        {"FREQ=YEARLY;BYMONTH=5L", "(not worded)"},
        {"FREQ=MONTHLY;BYDAY=54MO", "(not worded)"},
        {"FREQ=MONTHLY;BYDAY=0MO", "(not worded)"},
        {"FREQ=MONTHLY;BYDAY=XX", "(not worded)"},
        {"FREQ=MONTHLY;BYDAY=", "(not worded)"},
        {"FREQ=YEARLY;UNTIL=20150230", "(not worded)"},
        {"FREQ=YEARLY;UNTIL=--0415", "(not worded)"},
        {"FREQ=DAILY\\;COUNT=10", "(not worded)"},
        {"FREQ=SECONTLY;COUNT=0;INERVAL=0;WKST=TU", "(not worded)"},
        // Not a rule at all.
        {"", "(not parsed)"},
        {"FREQ", "(not parsed)"},
        {"=DAILY", "(not parsed)"},
        {"FREQ=DAILY;;COUNT=2", "(not parsed)"},
        {"FREQ=DAILY;COUNT", "(not parsed)"},
        {"000=000000;", "(not worded)"},
        {"00000000000;", "(not parsed)"},
    };
    for (const auto &[text, words] : cases) EXPECT_EQ(Worded(text), words) << text;

    // More days than the wording holds: parsed, not worded.
    std::string many = "FREQ=MONTHLY;BYDAY=";
    // Gives "1MO,1MO,..." with 33 items and no comma before the first. The item itself is of a
    // kind that can be worded, so it is the length of the list that is under test.
    for (int i = 1; i <= 33; ++i) many += std::string(i > 1 ? "," : "") + "1MO";
    EXPECT_EQ(Worded(many), "(not worded)");
    // More parts than a rule has.
    std::string parts = "FREQ=DAILY";
    // FREQ and 16 more make 17 parts. One unknown part only costs the wording, but too many parts
    // fail the parse itself, hence the other marker below.
    for (int i = 0; i < 16; ++i) parts += ";X-A=1";
    EXPECT_EQ(Worded(parts), "(not parsed)");
}

// The older, blank-separated rules must come out in the same words as iCalendar's, because both
// are worded from the same Rule.
TEST(Rules, VcalendarRulesInWords) {
    // "#10" is a count and "#0" means no end, so "D2 #0" has no closing phrase. An ordinal holds
    // for all weekdays after it until the next one: "2+ MO TU" is the second Monday and the second
    // Tuesday. A "-" counts from the end, "3-" being the third-to-last day, and "LD" is the last
    // day.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"W1 MO WE #10", "every week on Monday and Wednesday, 10 times"},
        {"D1 #5", "every day, 5 times"},
        {"D1 #1", "every day, once"},
        {"MP1 1+ SU #2", "every month on the first Sunday, twice"},
        {"D2 #0", "every 2 days"},
        {"D3 20050630T000000", "every 3 days, until 2005-06-30 00:00"},
        {"D1 19941224", "every day, until Sat 24 Dec 1994"},
        {"W2 MO WE FR 19941224T000000Z", "every 2 weeks on Monday, Wednesday and Friday, until 1994-12-24 00:00 UTC"},
        {"W2 TU TH #27", "every 2 weeks on Tuesday and Thursday, 27 times"},
        {"MD1 1 15 #0", "every month on the 1st and 15th"},
        {"MD1 3- #0", "every month on the third-to-last day"},
        {"MD1 1 1- #10", "every month on the 1st and last day, 10 times"},
        {"MD1 LD #0", "every month on the last day"},
        {"MD3 20+ #17", "every 3 months on the 20th, 17 times"},
        {"MD1 #0", "every month"},
        {"MP1 1+ FR #10", "every month on the first Friday, 10 times"},
        {"MP2 1+ SU 1- SU #10", "every 2 months on the first Sunday and last Sunday, 10 times"},
        {"MP6 2+ MO TU WE TH FR #10",
         "every 6 months on the second Monday, second Tuesday, second Wednesday, second Thursday and second Friday, "
         "10 times"},
        {"MP1 2- MO #6", "every month on the second-to-last Monday, 6 times"},
        {"MP3 1- TH 20061231T000000", "every 3 months on the last Thursday, until 2006-12-31 00:00"},
        {"YM1 6 7 #10", "every year in June and July, 10 times"},
        {"YM2 5 #13", "every 2 years in May, 13 times"},
        {"YM1 #0", "every year"},
        {"YD3 1 100 200 #10", "every 3 years on days 1, 100 and 200 of the year, 10 times"},
        {"YD1 141 #17", "every year on day 141 of the year, 17 times"},
        {"  w1   mo  #3 ", "every week on Monday, 3 times"},
    };
    for (const auto &[text, words] : cases) EXPECT_EQ(Worded(text), words) << text;

    // Unlike the iCalendar rows, these expect "(not parsed)" throughout, also where only a number
    // is out of range, such as "YD1 367" or "MD1 32". This form has no names to mark its parts, so
    // a text that fits it only in part is not taken as a rule.
    const std::vector<const char *> raw = {
        "W1 MO",            // no count or end date: the default is not worded
        "W1", "D1",
        "YM1 1 6 12 #5 MP1 1+ MO 1- FR",  // two rules in one
        "MP1 MO #1", "MP1 1+ #1", "MP1 1+ 2+ MO #1", "MP1 6+ MO #1", "MP1 0+ MO #1",
        "MD1 32 #1", "MD1 0 #1", "MD1 1* #1", "YM1 13 #1", "YM1 0 #1", "YD1 367 #1", "YD1 0 #1",
        "D1 MO #1", "D1 0800 #2", "W0 MO #1", "W MO #1", "X1 #1", "WX1 #1", "W1 XX #1", "D1 #", "D1 #x",
        "W1 MO 20150230T000000", "MAILTO:reinhold@kainhofer.com#17", "0000", "#10",
    };
    for (const char *text : raw) EXPECT_EQ(Worded(text), "(not parsed)") << text;
}

// The result of ParseRule is ignored on purpose of the checks below: a text that is no rule must
// then yield no parts. Names and values are copied inside the callback, so the list does not
// depend on how long the views it was given stay valid.
std::vector<std::pair<std::string, std::string>> Parts(std::string_view text) {
    Rule rule;
    ParseRule(text, rule);
    std::vector<std::pair<std::string, std::string>> parts;
    ForEachRulePart(rule, [&](std::string_view name, std::string_view value) {
        parts.emplace_back(std::string(name), std::string(value));
    });
    return parts;
}

TEST(Rules, PartsForJson) {
    using P = std::vector<std::pair<std::string, std::string>>;
    // iCalendar: as written, the unknown ones too.
    EXPECT_EQ(Parts("FREQ=Weekly;WKST=SU;BYDAY=TU"), (P{{"FREQ", "Weekly"}, {"WKST", "SU"}, {"BYDAY", "TU"}}));
    // The ";" at the end adds no empty part.
    EXPECT_EQ(Parts("FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10;"), (P{{"FREQ", "YEARLY"}, {"BYDAY", "-1SU"}, {"BYMONTH", "10"}}));
    // vCalendar 1.0: in iCalendar's names.
    EXPECT_EQ(Parts("MP2 1+ SU 1- SU #10"),
              (P{{"FREQ", "MONTHLY"}, {"INTERVAL", "2"}, {"BYDAY", "1SU,-1SU"}, {"COUNT", "10"}}));
    // An end date keeps the basic form it had in the rule and becomes UNTIL; no COUNT is added
    // beside it.
    EXPECT_EQ(Parts("W2 MO WE FR 19941224T000000Z"),
              (P{{"FREQ", "WEEKLY"}, {"INTERVAL", "2"}, {"BYDAY", "MO,WE,FR"}, {"UNTIL", "19941224T000000Z"}}));
    // "1-" and "LD" both mean the last day, so both become -1 and the list keeps the repeat:
    // "1,-1,-1". "#0" means no end and gives no COUNT, while INTERVAL is written even when it is
    // 1.
    EXPECT_EQ(Parts("MD1 1 1- LD #0"), (P{{"FREQ", "MONTHLY"}, {"INTERVAL", "1"}, {"BYMONTHDAY", "1,-1,-1"}}));
    EXPECT_EQ(Parts("YM1 6 7 #10"), (P{{"FREQ", "YEARLY"}, {"INTERVAL", "1"}, {"BYMONTH", "6,7"}, {"COUNT", "10"}}));
    // Days of the year have a name in iCalendar and are listed here, although a rule with
    // BYYEARDAY is not worded when read in that form. The random test below has to leave such
    // rules out for this reason.
    EXPECT_EQ(Parts("YD3 1 100 #10"),
              (P{{"FREQ", "YEARLY"}, {"INTERVAL", "3"}, {"BYYEARDAY", "1,100"}, {"COUNT", "10"}}));
    // Nothing for what is not a rule.
    EXPECT_TRUE(Parts("W1 MO").empty());
    // The first part of this text is good, yet nothing is listed: a rule that fails is dropped
    // whole, with no leading parts given out.
    EXPECT_TRUE(Parts("FREQ=DAILY;;COUNT=2").empty());
}

// Checks every field of a Rendering for each kind, where the tests above mostly look at the texts.
TEST(Rendering, WholeValuesOfEachKind) {
    struct Case {
        ValueKind kind;
        const char *text;
        DateContext context;
        const char *readable;  // nullptr: not parsed
        const char *iso;
        const char *tzid;
        bool allDay;
    };
    // `tzid` is filled only where the zone applies: "Europe/Berlin" is kept for a local time and
    // dropped for a date. `allDay` is true for a partial date such as "--0415" but false for a
    // time of day, a length or a rule. A rule that renders has words but no machine form.
    const std::vector<Case> cases = {
        {ValueKind::DateTime, "20151010T090000", {"Europe/Berlin", ""}, "2015-10-10 09:00 (Europe/Berlin)",
         "2015-10-10T09:00:00", "Europe/Berlin", false},
        {ValueKind::DateTime, "20151010", {"Europe/Berlin", ""}, "Sat 10 Oct 2015", "2015-10-10", "", true},
        {ValueKind::CardDate, "--0415", {}, "15 April", "--04-15", "", true},
        {ValueKind::CardDate, "T0800", {}, "08:00", "08:00:00", "", false},
        {ValueKind::Duration, "PT1H30M", {}, "1 hour 30 minutes", "PT1H30M", "", false},
        {ValueKind::Trigger, "-PT15M", {"", "END"}, "15 minutes before the end", "-PT15M", "", false},
        {ValueKind::Rule, "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10", {}, "every week on Monday and Wednesday, 10 times", "",
         "", false},
        {ValueKind::Rule, "FREQ=WEEKLY;WKST=SU", {}, nullptr, "", "", false},
        {ValueKind::DateTime, "--0415", {}, nullptr, "", "", false},
        {ValueKind::DateTime, "not a date", {}, nullptr, "", "", false},
        {ValueKind::None, "20151010", {}, nullptr, "", "", false},
    };
    for (const Case &c : cases) {
        Rendering r;
        // The return value and `r.parsed` must agree. For the rows that fail, the table also
        // expects empty texts, an empty TZID and `allDay` false, so a caller may read the
        // Rendering without checking first.
        const bool parsed = Render(c.kind, c.text, c.context, r);
        EXPECT_EQ(parsed, c.readable != nullptr) << c.text;
        EXPECT_EQ(r.parsed, parsed) << c.text;
        EXPECT_EQ(r.readable.View(), c.readable ? c.readable : "") << c.text;
        EXPECT_EQ(r.iso.View(), c.iso) << c.text;
        EXPECT_EQ(r.tzid, c.tzid) << c.text;
        EXPECT_EQ(r.allDay, c.allDay) << c.text;
    }
}

TEST(Rendering, AFormThatDoesNotFitIsNotGiven) {
    // 40 date-times make more than the buffer holds: shown as they stand.
    std::string list;
    // Every item is valid, so only the size can make the list fail. In words each item takes 51
    // characters with this TZID, and 40 of them with their separators come to 2118.
    for (int i = 1; i <= 40; ++i) list += std::string(i > 1 ? "," : "") + "20060101T100000";
    Rendering r;
    // A cut list would look complete while dates were missing, so a form that does not fit makes
    // the whole value fail, with the TZID cleared as well.
    EXPECT_FALSE(Render(ValueKind::DateList, list, {"America/Argentina/ComodRivadavia", ""}, r));
    EXPECT_FALSE(r.parsed);
    EXPECT_TRUE(r.readable.Empty() && r.iso.Empty() && r.tzid.empty());
    // A very long TZID, likewise.
    const std::string tzid(600, 'x');
    // Here a single item is too long: 16 characters of date and time, the 600 of the name, and the
    // blank and parentheses around it make 619.
    EXPECT_FALSE(Render(ValueKind::DateTime, "20151010T090000", {tzid, ""}, r));
    // A short list fits, and the same Rendering can be used again.
    EXPECT_TRUE(Render(ValueKind::DateList, "20060101,20060102", {}, r));
    // `r` has been through two failures by now. The exact text shows that Render starts afresh and
    // does not add to what an earlier call wrote.
    EXPECT_EQ(r.readable.View(), "Sun 1 Jan 2006, Mon 2 Jan 2006");
}

TEST(Rendering, FormTextHoldsItsCapacityAndNoMore) {
    FormText t;
    // One short of the capacity, then one more character: a text of exactly kCapacity still fits,
    // and only the character after it sets the overflow.
    t.Append(std::string(FormText::kCapacity - 1, 'a'));
    t.Append('b');
    EXPECT_FALSE(t.Overflowed());
    EXPECT_EQ(t.View().size(), FormText::kCapacity);
    t.Append('c');
    EXPECT_TRUE(t.Overflowed());
    t.Append("");
    EXPECT_TRUE(t.Overflowed()) << "an overflow stays until the text is cleared";
    t.Clear();
    // The second argument is a least width, filled with zeros, and never cuts: 7 gives "07", 1985
    // stays "1985", and 12345 with width 2 stays whole. With the final "0" the pieces join to
    // "071985123450".
    t.Number(7, 2);
    t.Number(1985, 4);
    t.Number(12345, 2);
    t.Number(0);
    EXPECT_EQ(t.View(), "071985123450");
}

// Reduces a length to one number, because the machine form may spread it over other units: "P1W2D"
// comes back as "P9D", with different fields but 777600 seconds in both. The 64-bit start matters,
// as 999999999 weeks are about 6 * 10^14 seconds. The sign is not included, and callers compare it
// separately.
uint64_t Seconds(const Duration &d) {
    return (((uint64_t{d.weeks} * 7 + d.days) * 24 + d.hours) * 60 + d.minutes) * 60 + d.seconds;
}

// Values as files write them, mutated at random: nothing overruns, and
// every machine form read again gives the same value.
TEST(Rendering, RandomTextsAndTheMachineFormReadAgain) {
    const std::vector<std::string_view> seeds = {
        "20151010T060000Z", "2015-10-10T06:00:30+05:30", "20151010", "--0415", "---15", "1985-04", "T0800Z",
        "T-2200", "--1022T1400", "20060101T100000,20060108;20060115", "19970101T180000Z/PT5H30M",
        "19970101T180000Z/19970102T070000Z", "-PT15M", "P1W", "P15DT5H0M20S", "+PT0S",
        "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10", "FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10;UNTIL=20061029T060000Z",
        "FREQ=MONTHLY;BYMONTHDAY=1,-1;INTERVAL=2", "W1 MO WE #10", "MP2 1+ SU 1- SU #10", "MD1 1 LD 19941224",
        "YD3 1 100 #0",
    };
    // Mostly characters that mean something in one of the grammars, so that an edit often gives a
    // text that is nearly valid and not one refused at its first character.
    constexpr std::string_view kAlphabet = "0123456789TZPWDHMS+-:;,/# \nMOTUWEFRSAYL=";
    // A fixed seed makes each run try the same texts, so a failure can be repeated. The standard
    // fixes the engine's sequence, and plain "%" keeps it free of the library's distributions,
    // whose results may differ. Adding or moving a call to random() changes every text after it.
    std::mt19937 random(17);
    const std::vector<ValueKind> kinds = {ValueKind::DateTime, ValueKind::CardDate, ValueKind::DateList,
                                          ValueKind::Duration, ValueKind::Trigger,  ValueKind::Rule};
    std::size_t parsed = 0;
    for (int n = 0; n < 30000; ++n) {
        std::string text(seeds[random() % seeds.size()]);
        // From none to three edits. About a quarter of the texts are therefore seeds left as they
        // are, which keeps enough of them readable.
        for (int edits = static_cast<int>(random() % 4); edits > 0; --edits) {
            // The position may be one past the end. That is right for inserting but not for
            // erasing or replacing, so those two cases test it first and otherwise leave the text
            // as it is.
            const std::size_t at = random() % (text.size() + 1);
            switch (random() % 4) {
            case 0: text.insert(at, 1, kAlphabet[random() % kAlphabet.size()]); break;
            case 1: if (at < text.size()) text.erase(at, 1); break;
            case 2: if (at < text.size()) text[at] = kAlphabet[random() % kAlphabet.size()]; break;
            // Puts a whole second value into the first, which gives long texts and mixtures of
            // grammars that single characters would hardly produce.
            default: text.insert(at, seeds[random() % seeds.size()]); break;
            }
        }
        const DateContext context{"Europe/Berlin", random() % 2 ? "END" : ""};
        // Each text goes through every kind, not just the one its seed belongs to, so each reader
        // also meets the other readers' values.
        for (ValueKind kind : kinds) {
            Rendering r;
            if (!Render(kind, text, context, r)) continue;
            ++parsed;
            ASSERT_FALSE(r.readable.Empty()) << text;
            if (kind == ValueKind::Rule) {
                // A vCalendar 1.0 rule written with iCalendar's parts reads the same.
                Rule rule;
                // Render keeps only the words of a rule, so the text is parsed again to get at its
                // parts.
                ASSERT_TRUE(ParseRule(text, rule));
                // Rules already in iCalendar's form have nothing to convert. Rules with days of
                // the year are left out because BYYEARDAY has no wording in that form, so the
                // comparison below would fail for them.
                if (!rule.classic || rule.byYearDayCount > 0) continue;
                std::string ical;
                // "W1 MO WE #10" becomes "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10". Both must
                // read "every week on Monday and Wednesday, 10 times", which ties the listed parts
                // to the wording.
                ForEachRulePart(rule, [&](std::string_view name, std::string_view value) {
                    ical += std::string(ical.empty() ? "" : ";") + std::string(name) + "=" + std::string(value);
                });
                EXPECT_EQ(Worded(ical), r.readable.View()) << text << " -> " << ical;
                continue;
            }
            // Each value or item, read again from its machine form.
            std::vector<DateValue> values;
            // AppendIso writes one value, so a list is taken apart and each item makes its own way
            // there and back. Render has already accepted the whole list, so the reader is not
            // expected to stop early.
            if (kind == ValueKind::DateList) {
                DateListReader items(text, context);
                for (DateValue item; items.Next(item);) values.push_back(item);
            } else {
                values.emplace_back();
                ASSERT_TRUE(ParseValue(kind, text, context, values.back()));
            }
            for (const DateValue &first : values) {
                FormText iso;
                AppendIso(first, iso);
                // A time of day alone is written without its "T".
                const bool timeOnly = first.form == DateValue::Form::DateTime && !first.at.HasDate();
                // "T0800Z" is written as "08:00:00Z" and would not read as a time of day without
                // its letter; "T-2200" is written as "-22:00" and becomes "T-22:00".
                const std::string again = std::string(timeOnly ? "T" : "") + std::string(iso.View());
                DateValue second;
                // The same context is used for both readings, since the machine form holds neither
                // TZID nor RELATED and the words would differ without them. A DateTime value is
                // read again as CardDate, which takes complete dates and times too.
                ASSERT_TRUE(ParseValue(kind == ValueKind::DateTime ? ValueKind::CardDate : kind, again, context, second))
                    << text << " -> " << again;
                // Lengths are compared as seconds because their words may change on the way: "1
                // week 2 days" returns as "9 days". The sign has its own check, which also covers
                // a negative zero such as "-PT0S".
                if (first.form == DateValue::Form::Duration ||
                    (first.form == DateValue::Form::Trigger && !first.absolute)) {
                    EXPECT_EQ(Seconds(first.length), Seconds(second.length)) << text;
                    EXPECT_EQ(first.length.negative, second.length.negative) << text;
                } else {
                    // For the rest the words are compared. They show the date, time, zone and
                    // TZID, so a field lost or changed on the way shows up here.
                    FormText a, b;
                    AppendReadable(first, a);
                    AppendReadable(second, b);
                    EXPECT_EQ(a.View(), b.View()) << text << " -> " << again;
                }
            }
        }
    }
    // There are 180000 attempts, 30000 texts in 6 kinds. The bound makes sure that enough of them
    // were read for the checks above to mean something.
    EXPECT_GT(parsed, 5000u);
}

// An independent reading of a complete date or date-time in the basic or
// extended form: whether its fields name a real day and time.
bool FieldsValid(const std::string &value) {
    // Keeping only the digits makes the basic and the extended form alike: "2015-10-10T06:00:00Z"
    // and "20151010T060000Z" both give "20151010060000".
    std::string digits;
    for (char c : value) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    // Needs at least eight digits, or substr or stoi throws. The caller ensures this by asking
    // CommonDateForm first.
    const int y = std::stoi(digits.substr(0, 4)), m = std::stoi(digits.substr(4, 2)), d = std::stoi(digits.substr(6, 2));
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is tested before it serves as an index into kDays. For 29 February 1900, 1900
    // divides by 100 but not by 400, so the limit stays 28 and the date is refused; for 2000 it is
    // 29.
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    // Eight digits are a date alone, with no time to test.
    if (digits.size() < 14) return true;
    // Second 60 is allowed for a leap second, while hour 24 is not, in line with what the tables
    // above expect of the parser.
    return std::stoi(digits.substr(8, 2)) < 24 && std::stoi(digits.substr(10, 2)) < 60 &&
           std::stoi(digits.substr(12, 2)) <= 60;
}

// The common complete forms: basic or extended, with or without a time.
bool CommonDateForm(std::string_view v) {
    // A "9" stands for any digit and every other character for itself, so a lower-case "t" or a
    // UTC offset does not count as common. Such values may still parse; they are just not required
    // to.
    constexpr std::array<std::string_view, 6> kForms = {
        "99999999", "99999999T999999", "99999999T999999Z",
        "9999-99-99", "9999-99-99T99:99:99", "9999-99-99T99:99:99Z",
    };
    for (std::string_view form : kForms) {
        // Equal lengths are needed before the loop, which uses one index for both texts.
        if (form.size() != v.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < v.size() && match; ++i) {
            match = form[i] == '9' ? std::isdigit(static_cast<unsigned char>(v[i])) != 0 : form[i] == v[i];
        }
        if (match) return true;
    }
    return false;
}

// RFC 5545's durations: [+-]P then nW, or [nD][T[nH][nM][nS]].
bool CommonDurationForm(std::string_view v) {
    std::size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    // The bounds test comes first, so an empty text or a sign alone is refused without reading
    // past the end. The index then stands on the first character after the "P".
    if (i >= v.size() || v[i++] != 'P') return false;
    // Takes digits followed by `letter`, and moves `i` only if both are there. A failed try leaves
    // the position for the next unit: in "P1DT2H", unit('W') finds "1D" and changes nothing, then
    // unit('D') takes it.
    const auto unit = [&](char letter) {
        std::size_t j = i;
        while (j < v.size() && std::isdigit(static_cast<unsigned char>(v[j]))) ++j;
        if (j == i || j >= v.size() || v[j] != letter) return false;
        i = j + 1;
        return true;
    };
    // Weeks stand alone in this form, so anything after the "W" makes it uncommon. "P1W2D" is
    // refused here although the parser accepts it.
    if (unit('W')) return i == v.size();
    const bool days = unit('D');
    // Without a time part there must have been days, so a bare "P" is refused. Past this line at
    // least one character is left to read.
    if (i == v.size()) return days;
    if (v[i++] != 'T') return false;
    // The three tries run in this order, which enforces the order of the units. For "PT30M1H" the
    // hour fails, the minutes are taken, the seconds fail, and the "1H" left over makes the last
    // test false. At least one unit must follow the "T", so "P1DT" is refused.
    const bool h = unit('H'), m = unit('M'), s = unit('S');
    return (h || m || s) && i == v.size();
}

// Every date value of the shared corpus: nothing overruns, and every value
// in one of the common complete forms gets a readable form.
TEST(DatesOverTheCorpus, CommonFormsAreReadableAndNothingBreaks) {
    const std::filesystem::path dir = std::filesystem::path(VCF_CORPUS_DIR) / "files";
    // Stops with the path in the message; directory_iterator would otherwise throw on a missing
    // directory.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    // Written in capitals, because the name from each line is raised to capitals before it is
    // looked up. Properties that are not listed are passed over and not counted.
    const std::vector<std::pair<std::string, ValueKind>> names = {
        {"DTSTART", ValueKind::DateTime},       {"DTEND", ValueKind::DateTime},
        {"DUE", ValueKind::DateTime},           {"COMPLETED", ValueKind::DateTime},
        {"CREATED", ValueKind::DateTime},       {"DCREATED", ValueKind::DateTime},
        {"LAST-MODIFIED", ValueKind::DateTime}, {"DTSTAMP", ValueKind::DateTime},
        {"RECURRENCE-ID", ValueKind::DateTime}, {"REV", ValueKind::DateTime},
        {"BDAY", ValueKind::CardDate},          {"ANNIVERSARY", ValueKind::CardDate},
        {"EXDATE", ValueKind::DateList},        {"RDATE", ValueKind::DateList},
        {"DURATION", ValueKind::Duration},      {"TRIGGER", ValueKind::Trigger},
        {"RRULE", ValueKind::Rule},             {"EXRULE", ValueKind::Rule},
    };
    std::size_t values = 0, readable = 0, commonForms = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        // Binary mode keeps the line ends as the file has them, since the unfolding below handles
        // both characters itself.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        const std::string text = whole.str();
        // Unfold: a line break followed by a blank continues the line.
        std::string unfolded;
        // For "2015\r\n 1010" the break is found at 4, `j` moves to the "\n" at 5, and the blank
        // at 6 marks a folded line. `i` is set to 6 and the loop steps to 7, so the break and that
        // one blank vanish and "20151010" is left.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r' && text[i] != '\n') {
                unfolded += text[i];
                continue;
            }
            std::size_t j = i;
            if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
            if (j + 1 < text.size() && (text[j + 1] == ' ' || text[j + 1] == '\t')) {
                i = j + 1;
            } else {
                // Any other break, be it CR LF, LF or CR alone, becomes one "\n", which is what
                // getline splits on below.
                unfolded += '\n';
                i = j;
            }
        }
        std::istringstream lines(unfolded);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string head = line.substr(0, colon);
            // With no ";" find gives npos, and substr then takes the whole head as the name.
            std::string name = head.substr(0, head.find(';'));
            // toupper is undefined for negative values, which a plain char can hold for bytes
            // above 127, so each goes through unsigned char.
            for (char &ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            std::string tzid;
            if (const std::size_t t = head.find(";TZID="); t != std::string::npos) {
                // The value starts 6 characters after the ";" of ";TZID=" and runs to the next
                // ";". If there is none, the length computed from npos is still huge and substr
                // stops at the end of the head.
                tzid = head.substr(t + 6, head.find(';', t + 1) - (t + 6));
            }
            for (const auto &[known, kind] : names) {
                if (name != known) continue;
                std::string value = line.substr(colon + 1);
                while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
                Rendering r;
                // RELATED is left empty, so a relative trigger is worded against the start
                // whatever its line says. That does not affect whether a duration is read.
                const bool parsed = Render(kind, value, {tzid, ""}, r);
                ++values;
                if (parsed) {
                    ++readable;
                    EXPECT_FALSE(r.readable.Empty()) << entry.path().filename() << ": " << line;
                    // A rule that renders has no machine form, so only the other kinds must have
                    // one.
                    if (kind != ValueKind::Rule) {
                        EXPECT_FALSE(r.iso.Empty()) << line;
                    }
                }
                // Decided by the helpers above and not by the parser, so the parser is not tested
                // against itself. CommonDateForm must come before FieldsValid, which relies on
                // having enough digits. Lists count only when they hold a single item, and
                // triggers only when they are durations.
                const bool common = kind == ValueKind::Duration || kind == ValueKind::Trigger
                                        ? CommonDurationForm(value)
                                        : kind != ValueKind::Rule && CommonDateForm(value) && FieldsValid(value);
                if (common) {
                    ++commonForms;
                    // The demand goes one way: a common form must be read, while an uncommon one
                    // may be read or refused.
                    EXPECT_TRUE(parsed) << entry.path().filename() << ": " << line;
                }
            }
        }
    }
    // Guards against a pass with nothing tested, for example if the lines were split wrongly and
    // no property name matched. More than half of the values must be in a common form, and more
    // than half must be readable.
    EXPECT_GT(values, 500u);
    EXPECT_GT(commonForms, values / 2);
    EXPECT_GT(readable, values / 2);
    // Puts the counts into the test report, so a change in how many values are readable can be
    // seen while the test still passes.
    RecordProperty("date_values", static_cast<int>(values));
    RecordProperty("readable", static_cast<int>(readable));
}

}  // namespace
}  // namespace vcfview::dates
