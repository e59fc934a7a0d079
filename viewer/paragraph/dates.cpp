/*
 * Turns the date, duration and recurrence-rule texts of vCard, iCalendar and vCalendar entries
 * into readable wording, an ISO-style machine form and, where HTML has one, a datetime attribute.
 * KindOfLabel says which sort of value a label introduces, and Render then clears its output and
 * sends the text down one of three paths: ParseRule and WordRule for rules, DateListReader for
 * lists, ParseValue for the rest. The parsers refuse a text they do not fully understand instead
 * of guessing. The writers append to FormText buffers and report no error themselves, so overflow
 * is tested once at the end by Render, HtmlDatetime and MakeRange. MakeRange works apart from
 * Render, on date-times that are already read, and ClassicRulePart lists the fields of a vCalendar
 * rule as name and value pairs.
 */
#include "viewer/paragraph/dates.h"

#include "vcfilter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>

namespace vcfview::dates {
namespace {

// ---------------------------------------------------------------------------
// Small text helpers.

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only ASCII letters are folded, so the result does not depend on the locale; bytes above 127 must
// match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// The result is a view into the same characters, with nothing copied. A text of blanks alone comes
// out empty, which callers must expect before they use front().
inline std::string_view Trim(std::string_view s) {
    if (!s.empty() && !IsBlank(s.front()) && !IsBlank(s.back())) return s;  // nearly every value
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A reading position in a value.
struct Cursor {
    // The parsers below advance `i` through the text and finish with AtEnd(), so that leftover
    // characters make a value fail.
    std::string_view s;
    std::size_t i = 0;

    bool AtEnd() const { return i >= s.size(); }
    // Past the end this gives '\0', which is no digit, sign or letter, so callers can look ahead
    // without checking the length first.
    char Peek(std::size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
    // Takes `c` (letters in either case) when it is next.
    bool Take(char c) {
        // `c` must be given in upper case, since only the text's character is folded: Take('T')
        // accepts "t" as well, while Take('t') would accept nothing.
        if (AtEnd() || Upper(s[i]) != c) return false;
        ++i;
        return true;
    }
    std::size_t DigitRun() const {
        std::size_t n = 0;
        while (IsDigit(Peek(n))) ++n;
        return n;
    }
    // Exactly `n` digits.
    bool Digits(std::size_t n, uint32_t &value) {
        // The run may be longer than `n`; the rest stays for the next call. On "20151010",
        // Digits(4) gives 2015 and leaves "1010". On failure neither the position nor `value`
        // changes.
        if (DigitRun() < n) return false;
        value = 0;
        for (std::size_t k = 0; k < n; ++k) value = value * 10 + static_cast<uint32_t>(s[i++] - '0');
        return true;
    }
    // One to nine digits, as many as there are.
    bool Number(uint32_t &value) {
        const std::size_t n = DigitRun();
        // Nine digits at most, since 999999999 still fits 32 bits and ten digits might not. A
        // longer run is refused whole, not cut after nine.
        return n >= 1 && n <= 9 && Digits(n, value);
    }
};

// A whole text as a number of one to nine digits.
bool WholeNumber(std::string_view text, uint32_t &value) {
    Cursor c{text};
    // `value` may be set although the answer is false: "12x" stores 12 and then fails at the "x".
    // Callers must go by the result.
    return c.Number(value) && c.AtEnd();
}

// A signed number of one or two digits: "-1", "+15", "3".
bool SignedSmall(std::string_view text, int &value) {
    Cursor c{text};
    int sign = 1;
    if (c.Take('-')) sign = -1;
    else c.Take('+');
    const std::size_t n = c.DigitRun();
    uint32_t v = 0;
    // A sign with nothing after it has a digit run of 0 and fails here. `value` is written only
    // once the whole text has been accepted.
    if (n < 1 || n > 2 || !c.Digits(n, v) || !c.AtEnd()) return false;
    value = sign * static_cast<int>(v);
    return true;
}

// ---------------------------------------------------------------------------
// Words.

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};
// Sunday is index 0, as in the C encoding that WeekdayOf returns. The names and the codes below
// must keep the same order: the rule readers store an index found among the codes, and WordRule
// uses it for the names.
constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 7> kWeekdayCodes = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
constexpr std::array<std::string_view, 5> kOrdinalWords = {"first", "second", "third", "fourth", "fifth"};

// The rows of the table must stand in the order of the Frequency enumerators: WordsOf indexes it
// by the enumerator, and ReadFreq turns a row's index back into one.
struct FrequencyWords {
    std::string_view code;  // iCalendar's FREQ value
    std::string_view unit, units;
};
constexpr std::array<FrequencyWords, 7> kFrequencies = {{
    {"SECONDLY", "second", "seconds"},
    {"MINUTELY", "minute", "minutes"},
    {"HOURLY", "hour", "hours"},
    {"DAILY", "day", "days"},
    {"WEEKLY", "week", "weeks"},
    {"MONTHLY", "month", "months"},
    {"YEARLY", "year", "years"},
}};

const FrequencyWords &WordsOf(Frequency f) { return kFrequencies[static_cast<std::size_t>(f)]; }

// Gives the index with Sunday as 0, or -1 for a text that is no code. Callers test for the
// negative value before they store the index in an unsigned field.
int WeekdayOfCode(std::string_view code) {
    for (std::size_t i = 0; i < kWeekdayCodes.size(); ++i) {
        if (EqualsNoCase(code, kWeekdayCodes[i])) return static_cast<int>(i);
    }
    return -1;
}

// Zero takes the plural, as in "0 seconds".
void AppendCount(FormText &out, uint64_t n, std::string_view one, std::string_view many) {
    out.Number(n);
    out.Append(' ');
    out.Append(n == 1 ? one : many);
}

// 1st, 2nd, 3rd, 4th, 11th, 21st ...
void AppendOrdinalNumber(FormText &out, uint32_t n) {
    out.Number(n);
    // 11 to 13 are exceptions in every hundred, so the last two digits are looked at first: 112
    // gives 12 and "112th", where the last digit alone would give "nd". 21 falls through to
    // "21st".
    const uint32_t tens = n % 100;
    if (tens >= 11 && tens <= 13) out.Append("th");
    else if (n % 10 == 1) out.Append("st");
    else if (n % 10 == 2) out.Append("nd");
    else if (n % 10 == 3) out.Append("rd");
    else out.Append("th");
}

// first .. fifth, then 6th ...; negative: last, second-to-last, ...
void AppendPosition(FormText &out, int n, bool wordsForward) {
    // -1 is handled first, because the general path would make it "first-to-last". -2 gives
    // "second-to-last", -6 "6th-to-last" and 6 "6th". `n` must not be 0, which would index before
    // the table of words; the rule readers refuse a zero ordinal or day.
    if (n == -1) {
        out.Append("last");
        return;
    }
    const uint32_t m = static_cast<uint32_t>(n < 0 ? -n : n);
    if ((n < 0 || wordsForward) && m <= kOrdinalWords.size()) out.Append(kOrdinalWords[m - 1]);
    else AppendOrdinalNumber(out, m);
    if (n < 0) out.Append("-to-last");
}

// Joins `count` items written by `item(i)`: "a", "a and b", "a, b and c".
template <typename Item>
void AppendList(FormText &out, std::size_t count, std::string_view conjunction, Item &&item) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            if (i + 1 == count) {
                out.Append(' ');
                out.Append(conjunction);
                out.Append(' ');
            } else {
                out.Append(", ");
            }
        }
        item(i);
    }
}

// ---------------------------------------------------------------------------
// Dates and times.

bool ValidDate(uint32_t y, uint32_t m, uint32_t d) {
    using namespace std::chrono;
    // ok() also compares the day with the month's length, leap years included: 29 February passes
    // in 2016 and fails in 2015. Callers check the ranges of month and day first, since the chrono
    // types hold only small numbers.
    return year_month_day{year{static_cast<int>(y)}, month{m}, day{d}}.ok();
}

// Needs a full and valid date. 10 October 2015 gives 6, a Saturday, which indexes kWeekdayNames
// directly.
unsigned WeekdayOf(const DateTime &d) {
    using namespace std::chrono;
    const year_month_day ymd{year{d.year}, month{d.month}, day{d.day}};
    return weekday{sys_days{ymd}}.c_encoding();
}

// The zone after a time: "Z", or +HH, +HHMM, +HH:MM (either sign).
bool ParseZone(Cursor &c, DateTime &d) {
    // No zone is no error: the time stays floating and the text is left where it was. Whatever
    // else follows is caught by the caller's AtEnd() test.
    if (c.Take('Z')) {
        d.zone = Zone::Utc;
        return true;
    }
    const char sign = c.Peek();
    if (sign != '+' && sign != '-') return true;  // floating
    ++c.i;
    uint32_t h = 0, m = 0;
    if (!c.Digits(2, h)) return false;
    // "+05:30", "+0530" and "+05" are all read. After a colon the minutes must follow, so "+05:"
    // fails.
    if (c.Take(':')) {
        if (!c.Digits(2, m)) return false;
    } else if (c.DigitRun() > 0) {
        if (!c.Digits(2, m)) return false;
    }
    if (h > 23 || m > 59) return false;
    d.zone = Zone::Offset;
    // Hours and minutes share the one sign: "-05:30" becomes -(5 * 60 + 30) = -330. The largest
    // value, 23 * 60 + 59 = 1439, fits the 16 bits easily.
    d.offsetMinutes = static_cast<int16_t>((sign == '-' ? -1 : 1) * static_cast<int>(h * 60 + m));
    return true;
}

// The time after "T".  `truncated` allows leaving out the hour (-MMSS,
// --SS), `reduced` leaving out the minute (HH).
bool ParseTime(Cursor &c, bool truncated, bool reduced, DateTime &d) {
    // `d` must arrive with its time fields at zero, because the range check at the end looks at
    // hour, minute and second whether they were given or not. The has-flags tell the writers which
    // of them the text really held.
    uint32_t v = 0;
    if (truncated && c.Peek() == '-') {
        ++c.i;
        if (c.Take('-')) {  // --SS
            if (!c.Digits(2, v)) return false;
            d.hasSecond = true;
            d.second = static_cast<uint8_t>(v);
        } else {  // -MM, -MMSS, -MM:SS
            if (!c.Digits(2, v)) return false;
            d.hasMinute = true;
            d.minute = static_cast<uint8_t>(v);
            const bool colon = c.Take(':');
            if (colon || c.DigitRun() > 0) {
                if (!c.Digits(2, v)) return false;
                d.hasSecond = true;
                d.second = static_cast<uint8_t>(v);
            }
        }
    } else {
        if (!c.Digits(2, v)) return false;
        d.hasHour = true;
        d.hour = static_cast<uint8_t>(v);
        const bool extended = c.Peek() == ':';
        if (extended) ++c.i;
        if (extended || c.DigitRun() > 0) {
            if (!c.Digits(2, v)) return false;
            d.hasMinute = true;
            d.minute = static_cast<uint8_t>(v);
            // The seconds must follow the style of the minutes. In "10:3015" no colon follows the
            // minutes, so the "15" is left over and the caller refuses the text; "1030:15" fails
            // in the same way at its colon.
            const bool more = extended ? c.Take(':') : c.DigitRun() > 0;
            if (more) {
                if (!c.Digits(2, v)) return false;
                d.hasSecond = true;
                d.second = static_cast<uint8_t>(v);
            }
        } else if (!reduced) {
            // An hour alone is good only where the caller allows the reduced form, which the
            // general reader does for cards.
            return false;
        }
    }
    // Second 60 is let through for leap seconds. The HTML forms and the range arithmetic exclude
    // it again, so code that computes with a second must not take 59 for granted.
    if (d.hour > 23 || d.minute > 59 || d.second > 60) return false;
    return ParseZone(c, d);
}

// ---------------------------------------------------------------------------
// Writing the forms.

// The fields of a date-time all fit their fixed widths (a year of four
// digits, the others of two), so that they can be written from the table
// of digit pairs in one piece.
// The fields' bits together below 100 is enough for each to be below 100,
// and what every value read holds; the few others take the general path,
// which writes them alike.
bool FixedWidths(const DateTime &d) {
    // An OR is at least as large as each of its operands, so one compare covers five fields. Valid
    // fields use at most six bits (60 is 111100 in binary), so their OR is at most 63 and passes.
    return d.year < 10000 && (d.month | d.day | d.hour | d.minute | d.second) < 100;
}

// `v` must be below 100, as it picks a pair from the table by position; FixedWidths makes sure of
// that for the callers. The returned pointer is the place for the next character.
inline char *Put2(char *p, uint32_t v) {
    std::memcpy(p, &detail::kDigitPairs[2 * v], 2);
    return p + 2;
}

// YYYY-MM-DD
inline char *PutDate(char *p, const DateTime &d) {
    // The year goes out as two pairs: 2015 gives 2015 / 100 = 20 and 2015 % 100 = 15.
    p = Put2(p, d.year / 100u);
    p = Put2(p, d.year % 100u);
    *p++ = '-';
    p = Put2(p, d.month);
    *p++ = '-';
    return Put2(p, d.day);
}

// HH:MM
inline char *PutHourMinute(char *p, const DateTime &d) {
    p = Put2(p, d.hour);
    *p++ = ':';
    return Put2(p, d.minute);
}

// The sign is written first and the size is then split, since dividing a negative number would
// leave both parts negative. -330 gives "-05:30", and 0 gives "+00:00".
void AppendZoneOffset(FormText &out, int minutes) {
    out.Append(minutes < 0 ? '-' : '+');
    const int m = minutes < 0 ? -minutes : minutes;
    out.Number(static_cast<uint64_t>(m / 60), 2);
    out.Append(':');
    out.Number(static_cast<uint64_t>(m % 60), 2);
}

void AppendReadableTime(const DateTime &d, FormText &out) {
    // The frequent forms are written in one piece. Offsets, named zones and times without an hour
    // take the general path below, which must word the shared cases alike.
    if (d.hasHour && FixedWidths(d) && (d.zone == Zone::Floating || d.zone == Zone::Utc)) {
        // HH:MM, HH:MM:SS, then " UTC"
        const bool utc = d.zone == Zone::Utc;
        // The size must be exactly what is written below: "10:30:15 UTC" takes 5 + 3 + 4 = 12
        // characters. Seconds of zero are not shown, so "10:30:00" reads "10:30".
        const std::size_t size = 5 + (d.second != 0 ? 3 : 0) + (utc ? 4 : 0);
        char *p = out.Extend(size);
        if (p == nullptr) return;
        p = PutHourMinute(p, d);
        if (d.second != 0) {
            *p++ = ':';
            p = Put2(p, d.second);
        }
        if (utc) std::copy_n(" UTC", 4, p);
        return;
    }
    if (d.hasHour) {
        out.Number(d.hour, 2);
        out.Append(':');
        out.Number(d.minute, 2);
        if (d.second != 0) {
            out.Append(':');
            out.Number(d.second, 2);
        }
    } else if (d.hasMinute) {
        // A card's time may lack the hour: "-3015" reads "30 minutes 15 seconds past the hour",
        // and "--15" reads "15 seconds past the minute".
        AppendCount(out, d.minute, "minute", "minutes");
        if (d.second != 0) {
            out.Append(' ');
            AppendCount(out, d.second, "second", "seconds");
        }
        out.Append(" past the hour");
    } else {
        AppendCount(out, d.second, "second", "seconds");
        out.Append(" past the minute");
    }
    // An offset reads "10:30 UTC+02:00". A named zone is shown by its name in parentheses, with no
    // conversion of the time.
    switch (d.zone) {
    case Zone::Floating: break;
    case Zone::Utc: out.Append(" UTC"); break;
    case Zone::Offset:
        out.Append(" UTC");
        AppendZoneOffset(out, d.offsetMinutes);
        break;
    case Zone::Named:
        out.Append(" (");
        out.Append(d.tzid);
        out.Append(')');
        break;
    }
}

void AppendReadableDateTime(const DateTime &d, FormText &out) {
    const bool time = d.HasTime();
    // The month is tested here because it indexes the name table below. A date with a time is
    // written as YYYY-MM-DD, one without as weekday, day, month and year.
    if (d.HasFullDate() && FixedWidths(d) && d.month >= 1 && d.month <= 12) {
        if (time) {
            // YYYY-MM-DD, and the time after a blank
            char *p = out.Extend(11);
            if (p == nullptr) return;
            // PutDate returns the place after its ten characters, which is the eleventh of the
            // piece asked for, and the blank goes there. AppendReadableTime then adds the time at
            // the end of the buffer, so this piece has to come first.
            PutDate(p, d)[0] = ' ';
            AppendReadableTime(d, out);
            return;
        }
        // Sat 10 Oct 2015
        char *p = out.Extend(d.day >= 10 ? 15 : 14);
        if (p == nullptr) return;
        const std::string_view weekday = kWeekdayNames[WeekdayOf(d)];
        const std::string_view month = kMonthNames[d.month - 1u];
        p = std::copy_n(weekday.data(), 3, p);
        *p++ = ' ';
        // A day below 10 takes one digit, and so the piece was asked for one character shorter:
        // "Sat 10 Oct 2015" has 15 characters, "Sat 3 Oct 2015" has 14.
        if (d.day >= 10) p = Put2(p, d.day);
        else *p++ = static_cast<char>('0' + d.day);
        *p++ = ' ';
        p = std::copy_n(month.data(), 3, p);
        *p++ = ' ';
        p = Put2(p, d.year / 100u);
        Put2(p, d.year % 100u);
        return;
    }
    if (d.HasFullDate()) {
        if (time) {
            out.Number(d.year, 4);
            out.Append('-');
            out.Number(d.month, 2);
            out.Append('-');
            out.Number(d.day, 2);
        } else {
            out.Append(kWeekdayNames[WeekdayOf(d)].substr(0, 3));
            out.Append(' ');
            out.Number(d.day);
            out.Append(' ');
            out.Append(kMonthNames[d.month - 1u].substr(0, 3));
            out.Append(' ');
            out.Number(d.year, 4);
        }
    } else if (d.hasMonth && d.hasDay) {
        // From here on come the partial dates that only cards may hold: "--0415" reads "15 April",
        // "1985-04" reads "April 1985" and "---15" reads "the 15th".
        out.Number(d.day);
        out.Append(' ');
        out.Append(kMonthNames[d.month - 1u]);
    } else if (d.hasMonth) {
        out.Append(kMonthNames[d.month - 1u]);
        if (d.hasYear) {
            out.Append(' ');
            out.Number(d.year, 4);
        }
    } else if (d.hasYear) {
        out.Number(d.year, 4);
    } else if (d.hasDay) {
        out.Append("the ");
        AppendOrdinalNumber(out, d.day);
        // Here the comma parts the day from the time: "the 15th, 10:30".
        if (time) out.Append(',');
    }
    if (!time) return;
    if (d.HasDate()) out.Append(' ');
    AppendReadableTime(d, out);
}

// The machine form names no TZID. A time in a named zone is written like a floating one, and the
// zone's name travels apart, in the tzid of the Rendering.
void AppendIsoDateTime(const DateTime &d, FormText &out) {
    if (d.HasFullDate() && d.hasHour && FixedWidths(d)) {
        // YYYY-MM-DDTHH:MM:SS, then Z
        const bool utc = d.zone == Zone::Utc;
        // Ten characters of date, "T" and eight of time make 19, and "Z" makes 20. The seconds are
        // written even when they are zero or were not given. An offset varies in text and is
        // appended after the piece.
        char *p = out.Extend(utc ? 20 : 19);
        if (p == nullptr) return;
        p = PutDate(p, d);
        *p++ = 'T';
        p = PutHourMinute(p, d);
        *p++ = ':';
        p = Put2(p, d.second);
        if (utc) *p = 'Z';
        else if (d.zone == Zone::Offset) AppendZoneOffset(out, d.offsetMinutes);
        return;
    }
    if (d.hasYear) {
        out.Number(d.year, 4);
        if (d.hasMonth) {
            out.Append('-');
            out.Number(d.month, 2);
            if (d.hasDay) {
                out.Append('-');
                out.Number(d.day, 2);
            }
        }
    } else if (d.hasMonth) {
        // The dashes stand for the parts left out, as in the card's own notation: "--04-15" has no
        // year, and "---15" neither year nor month.
        out.Append("--");
        out.Number(d.month, 2);
        if (d.hasDay) {
            out.Append('-');
            out.Number(d.day, 2);
        }
    } else if (d.hasDay) {
        out.Append("---");
        out.Number(d.day, 2);
    }
    if (!d.HasTime()) return;
    // "T" only joins a date to a time, so a time alone comes out as "10:30:00". HTML's time of day
    // takes it in that form, too.
    if (d.HasDate()) out.Append('T');
    if (d.hasHour) {
        out.Number(d.hour, 2);
        out.Append(':');
        out.Number(d.minute, 2);
        out.Append(':');
        out.Number(d.second, 2);
    } else if (d.hasMinute) {
        out.Append('-');
        out.Number(d.minute, 2);
        if (d.hasSecond) {
            out.Append(':');
            out.Number(d.second, 2);
        }
    } else {
        out.Append("--");
        out.Number(d.second, 2);
    }
    if (d.zone == Zone::Utc) out.Append('Z');
    else if (d.zone == Zone::Offset) AppendZoneOffset(out, d.offsetMinutes);
}

// What HTML's <time datetime> takes of a date-time.
enum class HtmlShape : uint8_t {
    None,      // nothing: a span instead
    Iso,       // the machine form as it stands
    Yearless,  // MM-DD
};

HtmlShape HtmlShapeOf(const DateTime &d) {
    // HTML has neither a year 0 nor a second 60, so these dates get no attribute whatever else
    // they hold.
    if ((d.hasYear && d.year == 0) || d.second == 60) return HtmlShape::None;
    if (d.HasTime()) {
        if (!d.hasHour) return HtmlShape::None;
        // A date and time (local or global), or a local time of day.
        if (!d.HasFullDate() && (d.HasDate() || d.zone == Zone::Utc || d.zone == Zone::Offset)) return HtmlShape::None;
        return HtmlShape::Iso;
    }
    // A time that names its zone by TZID has already counted as local above, which fits, since the
    // machine form leaves the name out. Here only dates without a time are left.
    if (d.HasFullDate() || (d.hasYear && !d.hasDay)) return HtmlShape::Iso;  // 2015-10-10, 1985-04, 1985
    if (!d.hasYear && d.hasMonth && d.hasDay) return HtmlShape::Yearless;   // 04-15
    return HtmlShape::None;
}

// False means that nothing was appended. AppendIsoDateTime may serve for the Iso shape because
// HtmlShapeOf lets through only dates whose machine form HTML accepts.
bool AppendHtmlDateTime(const DateTime &d, FormText &out) {
    switch (HtmlShapeOf(d)) {
    case HtmlShape::None: return false;
    case HtmlShape::Iso: AppendIsoDateTime(d, out); return true;
    case HtmlShape::Yearless:
        out.Number(d.month, 2);
        out.Append('-');
        out.Number(d.day, 2);
        return true;
    }
    return false;
}

// Callers that express the direction in another way, such as "before the start", pass `withSign`
// as false. A zero duration gets no sign.
void AppendReadableDuration(const Duration &d, bool withSign, FormText &out) {
    if (withSign && d.negative && !d.IsZero()) out.Append("minus ");
    if (d.IsZero()) {
        out.Append("0 seconds");
        return;
    }
    struct Unit {
        uint32_t Duration::*field;
        std::string_view one, many;
    };
    static constexpr std::array<Unit, 5> kUnits = {{
        {&Duration::weeks, "week", "weeks"},
        {&Duration::days, "day", "days"},
        {&Duration::hours, "hour", "hours"},
        {&Duration::minutes, "minute", "minutes"},
        {&Duration::seconds, "second", "seconds"},
    }};
    bool first = true;
    // Units of zero are left out, so one week and two hours read "1 week 2 hours". The zero
    // duration was dealt with above, so at least one unit is written.
    for (const Unit &u : kUnits) {
        const uint32_t n = d.*u.field;
        if (n == 0) continue;
        if (!first) out.Append(' ');
        first = false;
        AppendCount(out, n, u.one, u.many);
    }
}

// `weeksAsDays`: HTML's durations have no weeks.
void AppendIsoDuration(const Duration &d, bool withSign, bool weeksAsDays, FormText &out) {
    if (withSign && d.negative) out.Append('-');
    out.Append('P');
    if (d.IsZero()) {
        out.Append("T0S");
        return;
    }
    const bool time = (d.hours | d.minutes | d.seconds) != 0;
    // The week form cannot be mixed with other units, so it is used only for weeks alone: 2 weeks
    // give "P2W", or "P14D" when weeks must be days.
    if (d.weeks != 0 && d.days == 0 && !time && !weeksAsDays) {
        out.Number(d.weeks);
        out.Append('W');
        return;
    }
    // Weeks beside other units are folded into days: 1 week and 2 days give "P9D". The sum needs
    // 64 bits, since the parser admits 999999999 weeks, and seven times that exceeds 32 bits.
    const uint64_t days = uint64_t{d.weeks} * 7 + d.days;
    if (days != 0) {
        out.Number(days);
        out.Append('D');
    }
    if (!time) return;
    out.Append('T');
    if (d.hours != 0) {
        out.Number(d.hours);
        out.Append('H');
    }
    if (d.minutes != 0) {
        out.Number(d.minutes);
        out.Append('M');
    }
    if (d.seconds != 0) {
        out.Number(d.seconds);
        out.Append('S');
    }
}

// ---------------------------------------------------------------------------
// Label IDs and their kinds of value.

struct LabelKind {
    // This list is the source from which the lookup windows below are filled at compile time. A
    // new label is added here, and it takes effect without other changes if its ID lies inside a
    // window.
    uint32_t id;
    ValueKind kind;
};

constexpr LabelKind kLabelKinds[] = {
    {VCF_LABEL_DTSTART, ValueKind::DateTime},
    {VCF_LABEL_DTEND, ValueKind::DateTime},
    {VCF_LABEL_DUE, ValueKind::DateTime},
    {VCF_LABEL_COMPLETED, ValueKind::DateTime},
    {VCF_LABEL_DCREATED, ValueKind::DateTime},  // DCREATED, and iCalendar's CREATED
    {VCF_LABEL_LAST_MODIFIED, ValueKind::DateTime},
    {VCF_LABEL_REV, ValueKind::DateTime},  // a card's last revision
    {VCF_LABEL_BDAY, ValueKind::CardDate},
    {VCF_LABEL_EXDATE, ValueKind::DateList},
    {VCF_LABEL_RDATE, ValueKind::DateList},
    {VCF_LABEL_RRULE, ValueKind::Rule},
    {VCF_LABEL_EXRULE, ValueKind::Rule},
    // vCalendar 1.0 alarms: the sub-labels of their components.
    {VCF_LABEL_ALARM_RUN_TIME, ValueKind::DateTime},
    {VCF_LABEL_ALARM_SNOOZE_TIME, ValueKind::Duration},
    // vCard 4.0 and iCalendar 2.0 properties.
    {VCF_LABEL_ANNIVERSARY, ValueKind::CardDate},
    {VCF_LABEL_DTSTAMP, ValueKind::DateTime},
    {VCF_LABEL_RECURRENCE_ID, ValueKind::DateTime},
    {VCF_LABEL_TRIGGER, ValueKind::Trigger},
    {VCF_LABEL_DURATION, ValueKind::Duration},
};

// The kinds by label ID, for the two blocks of IDs the labels above come
// from: every paragraph asks, so the answer is one index.
struct KindWindow {
    uint32_t first;
    std::array<ValueKind, 128> kinds;
};

// Starts with None everywhere, so that an ID inside the window but missing from the list has no
// kind. An entry outside this window is skipped, since the other one may hold it.
constexpr KindWindow MakeKindWindow(uint32_t first) {
    KindWindow w{first, {}};
    for (ValueKind &k : w.kinds) k = ValueKind::None;
    for (const LabelKind &entry : kLabelKinds)
        if (entry.id >= first && entry.id - first < w.kinds.size()) w.kinds[entry.id - first] = entry.kind;
    return w;
}

// With 128 entries each, the windows cover the IDs 79328 to 79455 and 90000 to 90127.
constexpr std::array<KindWindow, 2> kKindWindows = {MakeKindWindow(79328), MakeKindWindow(90000)};

constexpr bool EveryLabelInAWindow() {
    for (const LabelKind &entry : kLabelKinds) {
        bool in = false;
        for (const KindWindow &w : kKindWindows) in = in || (entry.id >= w.first && entry.id - w.first < w.kinds.size());
        if (!in) return false;
    }
    return true;
}
// Without this check a label added outside both windows would compile and simply be treated as
// having no kind of value. It stops the build instead.
static_assert(EveryLabelInAWindow(), "a label with a kind of value lies outside the lookup windows");

// ---------------------------------------------------------------------------
// Recurrence rules: the parts of an iCalendar rule.

enum class PartId : uint8_t { Freq, Interval, Count, Until, ByDay, ByMonthDay, ByMonth };

using PartReader = bool (*)(std::string_view value, Rule &rule);

// Calls `item` on each comma-separated item; false if one is empty or fails.
template <typename Item>
bool ForEachItem(std::string_view list, Item &&item) {
    // The list is cut at its commas from the left. "MO,,WE" and an empty list fail because of the
    // empty item. Items before a failure have already been handed over, so the caller's target may
    // be half filled.
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view one = list.substr(0, comma);
        if (one.empty() || !item(one)) return false;
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

bool ReadFreq(std::string_view value, Rule &rule) {
    for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
        if (EqualsNoCase(value, kFrequencies[i].code)) {
            rule.frequency = static_cast<Frequency>(i);
            return true;
        }
    }
    return false;
}

bool ReadInterval(std::string_view value, Rule &rule) {
    // WholeNumber stores into the rule before the zero test, so a refused "INTERVAL=0" leaves 0
    // behind. ParseIcalRule does not mark such a rule as worded, and WriteForms then does not word
    // it.
    return WholeNumber(value, rule.interval) && rule.interval > 0;
}

bool ReadCount(std::string_view value, Rule &rule) { return WholeNumber(value, rule.count) && rule.count > 0; }

bool ReadUntil(std::string_view value, Rule &rule) {
    // UNTIL must be a complete date, with or without a time; the short forms of cards are not
    // accepted. No TZID is passed, so a time without "Z" or an offset stays floating.
    rule.hasUntil = ParseDateTime(value, false, {}, rule.until);
    rule.untilText = value;
    return rule.hasUntil;
}

bool ReadByDay(std::string_view value, Rule &rule) {
    return ForEachItem(value, [&](std::string_view item) {
        // The last two characters are the weekday and anything before them the ordinal: "-1SU"
        // gives ordinal -1 and weekday 0, "MO" gives 0 and 1. Ordinal 0 in the rule means that
        // none was written, which is why a written 0 is refused. A full array refuses the item, so
        // nothing is stored beyond it.
        if (item.size() < 2 || rule.byDayCount == Rule::kMaxDays) return false;
        const int weekday = WeekdayOfCode(item.substr(item.size() - 2));
        if (weekday < 0) return false;
        int ordinal = 0;
        const std::string_view number = item.substr(0, item.size() - 2);
        if (!number.empty() && (!SignedSmall(number, ordinal) || ordinal == 0 || ordinal > 53 || ordinal < -53)) {
            return false;
        }
        rule.byDay[rule.byDayCount++] = {static_cast<int8_t>(ordinal), static_cast<uint8_t>(weekday)};
        return true;
    });
}

bool ReadByMonthDay(std::string_view value, Rule &rule) {
    return ForEachItem(value, [&](std::string_view item) {
        int day = 0;
        // Negative days count from the end of the month, so -1 is the last day. The limit of 31
        // either way also keeps the value within the 8 bits it is stored in.
        if (rule.byMonthDayCount == rule.byMonthDay.size() || !SignedSmall(item, day) || day == 0 || day > 31 ||
            day < -31) {
            return false;
        }
        rule.byMonthDay[rule.byMonthDayCount++] = static_cast<int8_t>(day);
        return true;
    });
}

bool ReadByMonth(std::string_view value, Rule &rule) {
    return ForEachItem(value, [&](std::string_view item) {
        uint32_t month = 0;
        // The length test refuses padded numbers such as "010", which WholeNumber alone would read
        // as 10. The month must be 1 to 12 because WordRule uses it, less one, as an index.
        if (rule.byMonthCount == rule.byMonth.size() || item.size() > 2 || !WholeNumber(item, month) || month < 1 ||
            month > 12) {
            return false;
        }
        rule.byMonth[rule.byMonthCount++] = static_cast<uint8_t>(month);
        return true;
    });
}

// A row's index is also its bit in the `seen` mask of ParseIcalRule, and Coherent tests that bit
// through PartId. A new part therefore needs its enumerator at the same place as its row.
struct PartEntry {
    std::string_view name;
    PartReader read;
};

// The parts the wording knows, in PartId order.
constexpr std::array<PartEntry, 7> kParts = {{
    {"FREQ", &ReadFreq},
    {"INTERVAL", &ReadInterval},
    {"COUNT", &ReadCount},
    {"UNTIL", &ReadUntil},
    {"BYDAY", &ReadByDay},
    {"BYMONTHDAY", &ReadByMonthDay},
    {"BYMONTH", &ReadByMonth},
}};

bool Has(unsigned seen, PartId id) { return (seen >> static_cast<unsigned>(id)) & 1u; }

// Whether the rule's parts go together (RFC 5545 3.3.10) in a way the
// wording renders exactly.
bool Coherent(const Rule &rule, unsigned seen) {
    // Each test here protects a sentence that WordRule would otherwise get wrong. When one fails,
    // the rule stays parsed but is not worded.
    if (!Has(seen, PartId::Freq)) return false;
    if (Has(seen, PartId::Count) && Has(seen, PartId::Until)) return false;
    bool ordinals = false;
    // An ordinal such as "2MO" needs a month or a year to count in, so it is accepted only for
    // monthly and yearly rules.
    for (std::size_t i = 0; i < rule.byDayCount; ++i) ordinals = ordinals || rule.byDay[i].ordinal != 0;
    if (ordinals && rule.frequency != Frequency::Monthly && rule.frequency != Frequency::Yearly) return false;
    if (rule.byMonthDayCount > 0 && rule.frequency == Frequency::Weekly) return false;
    // Ordinal weekdays that only limit given days of the month: left raw.
    if (ordinals && rule.byMonthDayCount > 0) return false;
    return true;
}

// Works in two passes: first the text is split into name and value pairs, then their meaning is
// read. False means that the text is not built like a rule at all; true with `worded` unset means
// that the pairs are good but cannot be put into words.
bool ParseIcalRule(std::string_view text, Rule &rule) {
    // The parts.
    while (!text.empty()) {
        const std::size_t semi = text.find(';');
        const std::string_view part = text.substr(0, semi);
        text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
        if (part.empty()) {
            if (text.empty()) break;  // a ";" at the end
            return false;
        }
        const std::size_t eq = part.find('=');
        // The name may not be empty, but an empty value is let through here and left to the part's
        // reader. Too many parts refuse the whole rule, so that a list of its parts is not
        // silently cut short.
        if (eq == 0 || eq == std::string_view::npos || rule.partCount == Rule::kMaxParts) return false;
        rule.parts[rule.partCount++] = {part.substr(0, eq), part.substr(eq + 1)};
    }
    if (rule.partCount == 0) return false;
    rule.parsed = true;

    // What they mean.
    unsigned seen = 0;
    for (std::size_t i = 0; i < rule.partCount; ++i) {
        const RulePart &p = rule.parts[i];
        std::size_t k = 0;
        while (k < kParts.size() && !EqualsNoCase(p.name, kParts[k].name)) ++k;
        // An unknown, repeated or unreadable part ends the reading with success but without
        // `worded`. "FREQ=DAILY;BYHOUR=9" keeps both parts, yet is not worded, since "every day"
        // alone would hide the hour. The fields read up to then stay in the rule.
        if (k == kParts.size() || ((seen >> k) & 1u) || !kParts[k].read(p.value, rule)) return true;
        seen |= 1u << k;
    }
    rule.worded = Coherent(rule, seen);
    return true;
}

// vCalendar 1.0: "W1 MO WE #10", "MP1 1+ SU 1- SU 19941224T000000Z",
// "MD1 1 15 LD #0", "YM1 6 7 #10", "YD3 1 100 200 #10", "D2 #0".
bool ParseClassicRule(std::string_view text, Rule &rule) {
    // The tokens are views into `text`, cut at runs of blanks, so none of them is empty and
    // front() may be used on them. More than 64 refuse the rule.
    std::array<std::string_view, 64> tokens;
    std::size_t n = 0;
    while (true) {
        while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
        if (text.empty()) break;
        std::size_t len = 0;
        while (len < text.size() && !IsBlank(text[len])) ++len;
        if (n == tokens.size()) return false;
        tokens[n++] = text.substr(0, len);
        text.remove_prefix(len);
    }
    if (n < 2) return false;  // a rule and its end

    // The kind and interval.
    struct ClassicKind {
        std::string_view code;
        Frequency frequency;
    };
    static constexpr std::array<ClassicKind, 6> kKinds = {{
        {"MP", Frequency::Monthly},
        {"MD", Frequency::Monthly},
        {"YM", Frequency::Yearly},
        {"YD", Frequency::Yearly},
        {"D", Frequency::Daily},
        {"W", Frequency::Weekly},
    }};
    const std::string_view head = tokens[0];
    std::size_t kind = 0;
    // The code must be followed directly by a digit, the start of the interval: "MP2" gives the
    // code "MP" and interval 2, while "MP" alone matches nothing. Case does not matter, and later
    // comparisons use the table's spelling, not the text's.
    while (kind < kKinds.size() &&
           !(head.size() > kKinds[kind].code.size() &&
             EqualsNoCase(head.substr(0, kKinds[kind].code.size()), kKinds[kind].code) &&
             IsDigit(head[kKinds[kind].code.size()]))) {
        ++kind;
    }
    if (kind == kKinds.size()) return false;
    if (!WholeNumber(head.substr(kKinds[kind].code.size()), rule.interval) || rule.interval == 0) return false;
    rule.frequency = kKinds[kind].frequency;
    const std::string_view code = kKinds[kind].code;

    // The end: a count (#0 for ever) or an end date.
    const std::string_view last = tokens[n - 1];
    // "#10" sets the count to 10. "#0" sets it to 0, the same as no count, so WordRule adds no end
    // to the sentence.
    if (last.front() == '#') {
        if (!WholeNumber(last.substr(1), rule.count)) return false;
    } else {
        if (!ParseDateTime(last, false, {}, rule.until)) return false;
        rule.hasUntil = true;
        rule.untilText = last;
    }

    // The modifiers between them.
    bool occurrence = false;  // MP: an occurrence waits for its weekdays
    // The ordinal stays in force until the next one. In "MP1 1+ SU MO 1- SU #3" the first two
    // weekdays get 1 and the last one -1.
    int ordinal = 0;
    for (std::size_t t = 1; t + 1 < n; ++t) {
        const std::string_view tok = tokens[t];
        if (code == "W" || code == "MP") {
            // Weekday codes and occurrences such as "1+" both have two characters. The code is
            // looked up first, and only what is no weekday is read as an occurrence.
            const int weekday = tok.size() == 2 ? WeekdayOfCode(tok) : -1;
            if (weekday >= 0) {
                // A monthly weekday needs an occurrence before it, so "MP1 SU #3" is refused. In a
                // weekly rule the ordinal stays 0, which means every such weekday.
                if (code == "MP" && ordinal == 0) return false;
                if (rule.byDayCount == Rule::kMaxDays) return false;
                rule.byDay[rule.byDayCount++] = {static_cast<int8_t>(ordinal), static_cast<uint8_t>(weekday)};
                occurrence = false;
                continue;
            }
            // MP: 1+ .. 5+, 1- .. 5-
            if (code == "W" || occurrence || tok.size() != 2 || tok[0] < '1' || tok[0] > '5' ||
                (tok[1] != '+' && tok[1] != '-')) {
                return false;
            }
            // The sign stands after the number here, unlike in BYDAY: "2-" becomes 2 * -1 = -2,
            // the second-to-last.
            ordinal = (tok[0] - '0') * (tok[1] == '-' ? -1 : 1);
            occurrence = true;
        } else if (code == "MD") {
            int day = 0;
            // "LD" is the last day and is stored as -1, just as BYMONTHDAY stores it. Other days
            // may carry a sign at their end: "3-" becomes -3 and both "3" and "3+" become 3.
            if (EqualsNoCase(tok, "LD")) {
                day = -1;
            } else {
                std::string_view digits = tok;
                int sign = 1;
                if (!digits.empty() && (digits.back() == '+' || digits.back() == '-')) {
                    sign = digits.back() == '-' ? -1 : 1;
                    digits.remove_suffix(1);
                }
                uint32_t v = 0;
                if (digits.size() > 2 || !WholeNumber(digits, v) || v < 1 || v > 31) return false;
                day = sign * static_cast<int>(v);
            }
            if (rule.byMonthDayCount == rule.byMonthDay.size()) return false;
            rule.byMonthDay[rule.byMonthDayCount++] = static_cast<int8_t>(day);
        } else if (code == "YM") {
            uint32_t v = 0;
            if (tok.size() > 2 || !WholeNumber(tok, v) || v < 1 || v > 12 ||
                rule.byMonthCount == rule.byMonth.size()) {
                return false;
            }
            rule.byMonth[rule.byMonthCount++] = static_cast<uint8_t>(v);
        } else if (code == "YD") {
            uint32_t v = 0;
            // 366 is allowed for leap years. The day is stored in 16 bits, as it does not fit the
            // 8 bits used for months and days of the month.
            if (tok.size() > 3 || !WholeNumber(tok, v) || v < 1 || v > 366 ||
                rule.byYearDayCount == rule.byYearDay.size()) {
                return false;
            }
            rule.byYearDay[rule.byYearDayCount++] = static_cast<uint16_t>(v);
        } else {
            return false;  // D takes no modifiers
        }
    }
    // An occurrence that no weekday followed, as in "MP1 1+ #10", is refused and not dropped.
    if (occurrence) return false;
    // No name and value parts are stored for a classic rule; ClassicRulePart makes them from the
    // fields. Whatever reaches this line was understood completely, so it can be worded without a
    // further check.
    rule.classic = true;
    rule.parsed = true;
    rule.worded = true;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

ValueKind KindOfLabel(uint32_t labelId) {
    // The subtraction is unsigned, so one compare tests both ends of the window: an ID below
    // `first` wraps around to a huge number. 79000 - 79328, for example, gives 4294966968, which
    // is not below 128.
    for (const KindWindow &w : kKindWindows)
        if (labelId - w.first < w.kinds.size()) return w.kinds[labelId - w.first];
    return ValueKind::None;
}

void FormText::NumberSlow(uint64_t value, int width) {
    // The digits come out last one first and are copied in reverse below. Twenty places hold the
    // largest 64-bit value, and the do-while loop lets 0 give one digit.
    std::array<char, 20> digits;
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::array<char, 24> text;
    std::size_t len = 0;
    // Widths are small (a year's 4 digits at most): the padding always fits.
    for (int pad = (width > 4 ? 4 : width) - static_cast<int>(n); pad > 0; --pad) text[len++] = '0';
    while (n > 0) text[len++] = digits[--n];
    Append(std::string_view(text.data(), len));
}

namespace {

constexpr bool LeapYear(uint32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Two digits at `p`, or a value above 99 when either is not a digit.
inline uint32_t TwoDigits(const char *p) {
    // A character below '0' wraps to a large unsigned number, so the one test against 9 catches
    // both sides. The cast to unsigned char keeps bytes above 127 from being extended as negative.
    // The 100 for a failure lies outside the range of every date field, so the callers' range
    // checks refuse it.
    const uint32_t a = static_cast<uint32_t>(static_cast<unsigned char>(p[0])) - '0';
    const uint32_t b = static_cast<uint32_t>(static_cast<unsigned char>(p[1])) - '0';
    return (a > 9 || b > 9) ? 100 : a * 10 + b;
}

// Eight characters at `p` read at once, on a little-endian machine:
// whether they are all digits, and their four pairs as numbers when they
// are.  (Where it is false the caller reads them two at a time.)
inline uint64_t PairsOf(uint64_t chars) {
    // Every byte becomes ten times its digit plus the digit after it, at most 99, so nothing
    // carries into the next byte. The mask keeps the sums that start a pair: "20151010" gives 20,
    // 15, 10 and 10, each in 16 bits of its own.
    const uint64_t digits = chars & 0x0F0F0F0F0F0F0F0Full;
    // The first character of each pair is the lower byte.
    return (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
}

inline bool AllDigits(uint64_t chars) {
    // Each high half 3, and each low half no more than 9 (adding 6 carries
    // out of it otherwise; no byte is above 0x3F then, so none carries on).
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull;
    // '9' is 0x39 and becomes 0x3F when 6 is added, so its high half stays 3. ':' is 0x3A and
    // becomes 0x40, which fails. Letters and dashes fail the first test already.
    return (chars & kHigh) == kThrees && ((chars + 0x0606060606060606ull) & kHigh) == kThrees;
}

inline bool EightDigits(const char *p, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d) {
    // On another byte order the pairs would come out swapped, so it declines, and the caller reads
    // with TwoDigits. The outputs are not touched when it returns false. Eight characters at `p`
    // must be readable.
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        uint64_t chars = 0;
        std::memcpy(&chars, p, 8);
        if (!AllDigits(chars)) return false;
        const uint64_t pairs = PairsOf(chars);
        a = static_cast<uint32_t>(pairs & 0xFF);
        b = static_cast<uint32_t>((pairs >> 16) & 0xFF);
        c = static_cast<uint32_t>((pairs >> 32) & 0xFF);
        d = static_cast<uint32_t>((pairs >> 48) & 0xFF);
        return true;
    }
}

// The six characters that start `skip` characters into the eight at `p`
// (skip 1 or 2), read as EightDigits reads.
inline bool SixDigits(const char *p, std::size_t skip, uint32_t &a, uint32_t &b, uint32_t &c) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        uint64_t chars = 0;
        std::memcpy(&chars, p, 8);
        // The shift drops the first `skip` characters and the mask keeps the next six. The two
        // bytes left empty at the top are filled with '0', so that AllDigits judges only the six.
        chars = ((chars >> (8 * skip)) & 0x0000FFFFFFFFFFFFull) | 0x3030000000000000ull;
        if (!AllDigits(chars)) return false;
        const uint64_t pairs = PairsOf(chars);
        a = static_cast<uint32_t>(pairs & 0xFF);
        b = static_cast<uint32_t>((pairs >> 16) & 0xFF);
        c = static_cast<uint32_t>((pairs >> 32) & 0xFF);
        return true;
    }
}

// The shapes nearly every file writes, read in one pass: YYYYMMDD,
// YYYY-MM-DD, and either followed by THHMMSS (THH:MM:SS after the dashed
// date), with or without Z.  Anything else, and every value that does not
// hold (a 30 February, an hour 24), is left to the general reader, which
// decides; so the results are the general reader's.
bool ParseCommonDateTime(std::string_view s, std::string_view tzid, DateTime &out) {
    const std::size_t n = s.size();
    const char *p = s.data();
    std::size_t date = 0;  // the length of the date part
    // The length is tested before p[4] and p[7] are looked at. A short "1985-04" fails here and
    // goes to the general reader, which accepts it for cards.
    if (n >= 10 && p[4] == '-') {
        if (p[7] != '-') return false;
        date = 10;
    } else if (n >= 8) {
        date = 8;
    } else {
        return false;
    }
    const bool dashed = date == 10;
    uint32_t y1 = 0, y2 = 0, month = 0, day = 0;
    // Dashed dates are read pair by pair, as the dashes move the month to 5 and the day to 8.
    // Undashed ones come here only when EightDigits declined, and then the pairs decide.
    if (dashed || !EightDigits(p, y1, y2, month, day)) {
        y1 = TwoDigits(p);
        y2 = TwoDigits(p + 2);
        month = TwoDigits(p + (dashed ? 5 : 4));
        day = TwoDigits(p + (dashed ? 8 : 6));
    }
    if (y1 > 99 || y2 > 99 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    const uint32_t year = y1 * 100 + y2;
    static constexpr std::array<uint8_t, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The table gives February 29 days, and the second test takes the day back in common years:
    // 20150229 fails, 20160229 passes.
    if (day > kDays[month - 1] || (month == 2 && day == 29 && !LeapYear(year))) return false;
    // Everything is checked before `out` is written: it stays as it was
    // when the text is left to the general reader.
    uint32_t hour = 0, minute = 0, second = 0;
    bool utc = false;
    const bool timed = n != date;
    if (timed) {
        // THHMMSS or THH:MM:SS, then an optional Z.
        const std::size_t time = dashed ? 9 : 7;
        std::size_t end = date + time;
        // The text must end exactly after the time, or one "Z" later. "20151010T103015Z" has its
        // date end at 8 and its time at 15, and its length of 16 leaves just the "Z". This also
        // guarantees that the fixed positions read below exist.
        if (n != end && !(n == end + 1 && (p[end] == 'Z' || p[end] == 'z'))) return false;
        const char *t = p + date;
        if (t[0] != 'T' && t[0] != 't') return false;
        if (dashed && (t[3] != ':' || t[6] != ':')) return false;
        // The eight characters read are the last eight of the text, so the read stays inside it.
        // With 15 characters it starts at 7 and skips 2, with 16 it starts at 8 and skips 1; both
        // land on 9, the first digit after "T". The mask in SixDigits drops a final "Z".
        if (dashed || !SixDigits(p + n - 8, 17 - n, hour, minute, second)) {
            hour = TwoDigits(t + 1);
            minute = TwoDigits(t + (dashed ? 4 : 3));
            second = TwoDigits(t + (dashed ? 7 : 5));
        }
        if (hour > 23 || minute > 59 || second > 60) return false;
        utc = n != end;
    }
    // Every field is set, also those the text does not give, because `out` may still hold an
    // earlier value.
    out.hasYear = out.hasMonth = out.hasDay = true;
    out.hasHour = out.hasMinute = out.hasSecond = timed;
    out.year = static_cast<uint16_t>(year);
    out.month = static_cast<uint8_t>(month);
    out.day = static_cast<uint8_t>(day);
    out.hour = static_cast<uint8_t>(hour);
    out.minute = static_cast<uint8_t>(minute);
    out.second = static_cast<uint8_t>(second);
    out.zone = utc ? Zone::Utc : Zone::Floating;
    out.offsetMinutes = 0;
    out.tzid = {};
    // A TZID has a meaning only for a local time: beside "Z" or a date alone it is ignored.
    if (timed && !utc) {
        // A quoted TZID parameter names the zone inside its quotes.
        if (tzid.size() >= 2 && tzid.front() == '"' && tzid.back() == '"') tzid = tzid.substr(1, tzid.size() - 2);
        if (!tzid.empty()) {
            out.zone = Zone::Named;
            out.tzid = tzid;
        }
    }
    return true;
}

}  // namespace

bool ParseDateTime(std::string_view text, bool card, std::string_view tzid, DateTime &out) {
    // Blanks at either end go to the general reader, which trims them; the fast one works by fixed
    // positions. It needs no `card`, because the complete dates it accepts are good with and
    // without it.
    if (!text.empty() && !IsBlank(text.front()) && !IsBlank(text.back()) && ParseCommonDateTime(text, tzid, out))
        return true;
    return detail::ParseDateTimeGeneral(text, card, tzid, out);
}

bool detail::ParseDateTimeGeneral(std::string_view text, bool card, std::string_view tzid, DateTime &out) {
    // Everything is read into a local value and copied at the very end, so a text that fails
    // leaves `out` as it was. Callers that read straight into their result depend on this.
    Cursor c{Trim(text)};
    DateTime d;
    uint32_t v = 0;
    bool timeAllowed = true;
    if (c.Peek() == '-' && c.Peek(1) == '-') {
        if (!card) return false;
        c.i += 2;
        if (c.Take('-')) {  // ---DD
            if (!c.Digits(2, v)) return false;
            d.hasDay = true;
            d.day = static_cast<uint8_t>(v);
        } else {  // --MM, --MMDD, --MM-DD
            if (!c.Digits(2, v)) return false;
            d.hasMonth = true;
            d.month = static_cast<uint8_t>(v);
            const bool dash = c.Take('-');
            if (dash || c.DigitRun() > 0) {
                if (!c.Digits(2, v)) return false;
                d.hasDay = true;
                d.day = static_cast<uint8_t>(v);
            } else {
                timeAllowed = false;  // a month alone takes no time
            }
        }
    } else if (IsDigit(c.Peek())) {
        if (!c.Digits(4, v)) return false;
        d.hasYear = true;
        d.year = static_cast<uint16_t>(v);
        if (c.Take('-')) {  // YYYY-MM, YYYY-MM-DD
            if (!c.Digits(2, v)) return false;
            d.hasMonth = true;
            d.month = static_cast<uint8_t>(v);
            if (c.Take('-')) {
                if (!c.Digits(2, v)) return false;
                d.hasDay = true;
                d.day = static_cast<uint8_t>(v);
            }
        } else if (c.DigitRun() > 0) {  // YYYYMMDD (YYYYMM is not a form)
            // After the year there must be exactly four more digits, so "201510" and "2015101" are
            // refused.
            if (c.DigitRun() != 4 || !c.Digits(2, v)) return false;
            d.hasMonth = true;
            d.month = static_cast<uint8_t>(v);
            // The result needs no test: four digits were counted and two of them taken, so two are
            // left.
            c.Digits(2, v);
            d.hasDay = true;
            d.day = static_cast<uint8_t>(v);
        }
        if (!d.hasDay) {
            if (!card) return false;
            timeAllowed = false;  // 1985, 1985-04
        }
    } else if (!card || (c.Peek() != 'T' && c.Peek() != 't')) {
        // Besides digits and dashes, a value can only start with "T", a time of day without a
        // date, and only on a card.
        return false;
    }
    if (c.Take('T')) {
        if (!timeAllowed) return false;
        const bool dateGiven = d.HasDate();
        // A time may leave out its hour only when no date stands before it, so "--0415T-30" fails.
        // On a card the hour alone is enough, with or without a date.
        if (!ParseTime(c, card && !dateGiven, card, d)) return false;
    } else if (!d.HasDate()) {
        return false;
    }
    if (!c.AtEnd()) return false;

    // Validity.
    if (d.hasMonth && (d.month < 1 || d.month > 12)) return false;
    if (d.hasDay && (d.day < 1 || d.day > 31)) return false;
    if (d.HasFullDate() && !ValidDate(d.year, d.month, d.day)) return false;
    // Without a year, 2000 stands in because it is a leap year: "--0229" is a good birthday, while
    // "--0230" is not.
    if (!d.hasYear && d.hasMonth && d.hasDay && !ValidDate(2000, d.month, d.day)) return false;  // 29 February
    if (!card && !d.HasFullDate()) return false;

    // A quoted TZID parameter names the zone inside its quotes.
    if (tzid.size() >= 2 && tzid.front() == '"' && tzid.back() == '"') tzid = tzid.substr(1, tzid.size() - 2);
    // A zone written in the value itself wins over the TZID, and a date without a time gets no
    // zone.
    if (d.HasTime() && d.zone == Zone::Floating && !tzid.empty()) {
        d.zone = Zone::Named;
        d.tzid = tzid;
    }
    out = d;
    return true;
}

bool ParseDuration(std::string_view text, Duration &out) {
    Cursor c{Trim(text)};
    Duration d;
    // The sign applies to the whole duration. Take moves on only when the character is there, so
    // no sign at all is fine.
    if (c.Take('-')) d.negative = true;
    else c.Take('+');
    if (!c.Take('P')) return false;
    // The units in the order they may come; each at most once.
    struct Unit {
        char letter;
        bool afterT;
        uint32_t Duration::*field;
    };
    static constexpr std::array<Unit, 5> kUnits = {{
        {'W', false, &Duration::weeks},
        {'D', false, &Duration::days},
        {'H', true, &Duration::hours},
        {'M', true, &Duration::minutes},
        {'S', true, &Duration::seconds},
    }};
    // Keeping this index moving forward enforces both order and uniqueness. "P1DT2H30M" moves it
    // from 1 over 2 and 3 to 4, while "PT30M2H" fails because the hours lie behind it when "H"
    // comes.
    std::size_t next = 0;  // the first unit still allowed
    bool inTime = false, any = false, anyInTime = false;
    while (!c.AtEnd()) {
        // Only the first "T" is taken here; a second one is tried as a number and fails. The units
        // that belong before it are then skipped.
        if (!inTime && c.Take('T')) {
            inTime = true;
            while (next < kUnits.size() && !kUnits[next].afterT) ++next;
            continue;
        }
        uint32_t n = 0;
        // A letter without a number fails here. "M" is known only after "T", as minutes, so "P1M"
        // is refused: months have no fixed length and no field.
        if (!c.Number(n)) return false;
        const char letter = Upper(c.Peek());
        std::size_t u = next;
        while (u < kUnits.size() && (kUnits[u].letter != letter || kUnits[u].afterT != inTime)) ++u;
        if (u == kUnits.size()) return false;
        ++c.i;
        d.*kUnits[u].field = n;
        next = u + 1;
        any = true;
        anyInTime = anyInTime || inTime;
    }
    // Refuses "P" and "PT", which hold no unit, and "P1DT", whose "T" has nothing after it.
    if (!any || (inTime && !anyInTime)) return false;
    out = d;
    return true;
}

namespace {

// `out` as one DATE or DATE-TIME whose `at` is read already.
void MakeMoment(DateValue &out) {
    // `out` may be reused from an earlier value, so everything but `at` is reset; an old end or
    // length must not show through.
    out.form = DateValue::Form::DateTime;
    out.end = {};
    out.length = {};
    out.hasEnd = out.fromEnd = out.absolute = false;
}

}  // namespace

bool ParseValue(ValueKind kind, std::string_view text, const DateContext &context, DateValue &out) {
    text = Trim(text);
    // Nearly every value is one date-time: read into `out` itself, which
    // ParseDateTime leaves as it was when the text does not read.
    if (kind == ValueKind::DateTime || kind == ValueKind::CardDate ||
        (kind == ValueKind::DateList && text.find('/') == std::string_view::npos)) {
        // A text that fails returns before MakeMoment runs, so `out` then still holds its former
        // value completely.
        if (!ParseDateTime(text, kind == ValueKind::CardDate, context.tzid, out.at)) return false;
        MakeMoment(out);
        return true;
    }
    DateValue v;
    switch (kind) {
    case ValueKind::DateTime:
    case ValueKind::CardDate:
        v.form = DateValue::Form::DateTime;
        if (!ParseDateTime(text, kind == ValueKind::CardDate, context.tzid, v.at)) return false;
        break;
    case ValueKind::DateList: {
        const std::size_t slash = text.find('/');
        if (slash == std::string_view::npos) {
            v.form = DateValue::Form::DateTime;
            if (!ParseDateTime(text, false, context.tzid, v.at)) return false;
            break;
        }
        // A period: start/end or start/duration, each start and end a date-time.
        v.form = DateValue::Form::Period;
        // A period needs a time at its start, and also at its end where it is a date-time.
        // "20151010/20151012" is therefore refused.
        if (!ParseDateTime(text.substr(0, slash), false, context.tzid, v.at) || !v.at.HasTime()) return false;
        const std::string_view second = text.substr(slash + 1);
        // The duration is tried first; the two cannot be confused, since a duration starts with
        // "P" after its sign and a date-time with a digit. A negative length is refused, as the
        // period would end before it starts.
        if (ParseDuration(second, v.length)) {
            if (v.length.negative) return false;
        } else if (ParseDateTime(second, false, context.tzid, v.end) && v.end.HasTime()) {
            v.hasEnd = true;
        } else {
            return false;
        }
        break;
    }
    case ValueKind::Duration:
        v.form = DateValue::Form::Duration;
        if (!ParseDuration(text, v.length)) return false;
        break;
    case ValueKind::Trigger:
        v.form = DateValue::Form::Trigger;
        if (ParseDuration(text, v.length)) {
            // RELATED chooses the end the offset is counted from, and without it the start is
            // meant. An unknown word makes the value fail, so that no wrong reference is shown.
            if (EqualsNoCase(context.related, "END")) v.fromEnd = true;
            else if (!context.related.empty() && !EqualsNoCase(context.related, "START")) return false;
        } else {
            // A text that is no duration may be a fixed moment, which must have a time. RELATED is
            // not looked at for it.
            if (!ParseDateTime(text, false, context.tzid, v.at) || !v.at.HasTime()) return false;
            v.absolute = true;
        }
        break;
    case ValueKind::None:
    case ValueKind::Rule:
        return false;
    }
    out = v;
    return true;
}

bool DateListReader::Next(DateValue &item, std::string_view *itemText) {
    while (!failed_ && !rest_.empty()) {
        // Semicolons and line breaks part items as well as commas. Empty items are skipped, so
        // "20151010,,20151011" gives two dates.
        const std::size_t sep = rest_.find_first_of(",;\n");
        const std::string_view one = Trim(rest_.substr(0, sep));
        rest_ = sep == std::string_view::npos ? std::string_view{} : rest_.substr(sep + 1);
        if (one.empty()) continue;
        if (!ParseValue(ValueKind::DateList, one, context_, item)) {
            // One bad item ends the list for good, since the rest is dropped and the flag stays
            // set. The caller has to ask Failed() to tell this from the normal end.
            failed_ = true;
            rest_ = {};
            return false;
        }
        if (itemText != nullptr) *itemText = one;
        return true;
    }
    return false;
}

bool ParseRule(std::string_view text, Rule &out) {
    out = Rule{};
    text = Trim(text);
    if (text.empty()) return false;
    // An equals sign marks the iCalendar form, as the vCalendar one has no use for it. When a
    // reader fails it may have filled some fields, so the rule is reset before it is returned.
    const bool ok = text.find('=') != std::string_view::npos ? ParseIcalRule(text, out) : ParseClassicRule(text, out);
    if (!ok) out = Rule{};
    return out.parsed;
}

void AppendReadable(const DateValue &value, FormText &out) {
    switch (value.form) {
    case DateValue::Form::DateTime: AppendReadableDateTime(value.at, out); break;
    case DateValue::Form::Period:
        AppendReadableDateTime(value.at, out);
        if (value.hasEnd) {
            out.Append(" to ");
            AppendReadableDateTime(value.end, out);
        } else {
            out.Append(" for ");
            AppendReadableDuration(value.length, false, out);
        }
        break;
    case DateValue::Form::Duration: AppendReadableDuration(value.length, true, out); break;
    case DateValue::Form::Trigger:
        if (value.absolute) {
            AppendReadableDateTime(value.at, out);
            break;
        }
        // A length of zero reads "at the start" or "at the end". Otherwise the sign turns into a
        // word: "-PT15M" reads "15 minutes before the start".
        if (value.length.IsZero()) {
            out.Append("at the ");
        } else {
            AppendReadableDuration(value.length, false, out);
            out.Append(value.length.negative ? " before the " : " after the ");
        }
        out.Append(value.fromEnd ? "end" : "start");
        break;
    }
}

void AppendIso(const DateValue &value, FormText &out) {
    switch (value.form) {
    case DateValue::Form::DateTime: AppendIsoDateTime(value.at, out); break;
    case DateValue::Form::Period:
        AppendIsoDateTime(value.at, out);
        out.Append('/');
        // The end keeps the form it was given in: a period reads as start/end or as
        // start/duration, and neither is computed from the other.
        if (value.hasEnd) AppendIsoDateTime(value.end, out);
        else AppendIsoDuration(value.length, false, false, out);
        break;
    case DateValue::Form::Duration: AppendIsoDuration(value.length, true, false, out); break;
    case DateValue::Form::Trigger:
        if (value.absolute) AppendIsoDateTime(value.at, out);
        else AppendIsoDuration(value.length, true, false, out);
        break;
    }
}

// HTML has no form for a period, so false is returned for it. Its durations have neither a sign
// nor weeks: "-P1W" is written "P7D", and the direction is left to the readable text.
bool AppendHtmlDatetime(const DateValue &value, FormText &out) {
    switch (value.form) {
    case DateValue::Form::DateTime: return AppendHtmlDateTime(value.at, out);
    case DateValue::Form::Period: return false;
    case DateValue::Form::Duration: AppendIsoDuration(value.length, false, true, out); return true;
    case DateValue::Form::Trigger:
        if (value.absolute) return AppendHtmlDateTime(value.at, out);
        AppendIsoDuration(value.length, false, true, out);
        return true;
    }
    return false;
}

// Expects a rule marked as worded, whose fields are in range. The sentence is built in a fixed
// order: frequency, days, months, condition on the weekday, end.
// "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13" reads "every month on the 13th if it is a Friday".
void WordRule(const Rule &rule, FormText &out) {
    const FrequencyWords &freq = WordsOf(rule.frequency);
    out.Append("every ");
    if (rule.interval > 1) {
        out.Number(rule.interval);
        out.Append(' ');
        out.Append(freq.units);
    } else {
        out.Append(freq.unit);
    }

    std::size_t ordinals = 0;
    // Counting the ordinals tells three cases apart below: none of the weekdays has one, some
    // have, or all have.
    for (std::size_t i = 0; i < rule.byDayCount; ++i) ordinals += rule.byDay[i].ordinal != 0 ? 1 : 0;
    const bool monthOrYear = rule.frequency == Frequency::Monthly || rule.frequency == Frequency::Yearly;
    // Days counted within a month ("the 15th", "the last Sunday") read "of October".
    const bool withinMonth = rule.byMonthDayCount > 0 || ordinals > 0;
    // Weekdays that only narrow given days of the month: "if it is a Friday".
    const bool weekdayCondition = rule.byMonthDayCount > 0 && rule.byDayCount > 0;

    if (rule.byMonthDayCount > 0) {
        out.Append(" on the ");
        AppendList(out, rule.byMonthDayCount, "and", [&](std::size_t i) {
            const int day = rule.byMonthDay[i];
            if (day > 0) {
                AppendOrdinalNumber(out, static_cast<uint32_t>(day));
            } else {
                // -1 gives "last" and the text "on the last day", -2 "on the second-to-last day".
                // Positive days are written as numbers, as in "the 15th".
                AppendPosition(out, day, true);
                out.Append(" day");
            }
        });
    } else if (rule.byYearDayCount > 0) {
        out.Append(rule.byYearDayCount == 1 ? " on day " : " on days ");
        AppendList(out, rule.byYearDayCount, "and", [&](std::size_t i) { out.Number(rule.byYearDay[i]); });
        out.Append(" of the year");
    } else if (rule.byDayCount > 0) {
        const bool allOrdinal = ordinals == rule.byDayCount;
        // When all weekdays have an ordinal, one "the" serves the list: "on the first Sunday and
        // last Sunday". In a mixed list each item carries its own word: "on the first Monday and
        // every Friday".
        out.Append(allOrdinal ? " on the " : " on ");
        if (ordinals == 0 && monthOrYear) out.Append("every ");
        AppendList(out, rule.byDayCount, "and", [&](std::size_t i) {
            const WeekdayNum &wd = rule.byDay[i];
            if (wd.ordinal != 0) {
                if (!allOrdinal) out.Append("the ");
                AppendPosition(out, wd.ordinal, true);
                out.Append(' ');
            } else if (ordinals > 0) {
                out.Append("every ");
            }
            out.Append(kWeekdayNames[wd.weekday]);
        });
    }

    if (rule.byMonthCount > 0) {
        // "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU" reads "every year on the last Sunday of October",
        // while days that are not counted within the month give "in October".
        out.Append(withinMonth ? " of " : " in ");
        AppendList(out, rule.byMonthCount, "and", [&](std::size_t i) { out.Append(kMonthNames[rule.byMonth[i] - 1u]); });
    } else if (rule.frequency == Frequency::Yearly && withinMonth) {
        out.Append(rule.byMonthDayCount > 0 ? " of every month" : " of the year");
    }

    if (weekdayCondition) {
        out.Append(" if it is a ");
        AppendList(out, rule.byDayCount, "or", [&](std::size_t i) { out.Append(kWeekdayNames[rule.byDay[i].weekday]); });
    }

    // A count of 0 means that no count was given, or "#0" in a classic rule. Only then is the end
    // date looked at.
    if (rule.count == 1) {
        out.Append(", once");
    } else if (rule.count == 2) {
        out.Append(", twice");
    } else if (rule.count > 2) {
        out.Append(", ");
        AppendCount(out, rule.count, "time", "times");
    } else if (rule.hasUntil) {
        out.Append(", until ");
        AppendReadableDateTime(rule.until, out);
    }
}

namespace {

// Writes the forms of a value of `kind`; false when it does not parse.
bool WriteForms(ValueKind kind, std::string_view text, const DateContext &context, bool iso, Rendering &out) {
    if (kind == ValueKind::Rule) {
        Rule rule;
        // A rule that was parsed but cannot be worded counts as a failure here, so Render reports
        // it as not parsed. Rules get only a readable form; the machine form stays empty.
        if (!ParseRule(text, rule) || !rule.worded) return false;
        WordRule(rule, out.readable);
        return true;
    }
    if (kind == ValueKind::DateList) {
        DateListReader items(text, context);
        DateValue item;
        std::size_t count = 0;
        bool allDay = true;
        while (items.Next(item)) {
            // The separators are written before each item but the first, as the length of the list
            // is not known in advance. If a later item fails, what was written stays until Render
            // clears it.
            if (count++ > 0) {
                out.readable.Append(", ");
                out.iso.Append(',');
            }
            AppendReadable(item, out.readable);
            AppendIso(item, out.iso);
            // The list is all-day only if each item is a date without a time. One timed item or
            // period settles it for good.
            allDay = allDay && item.form == DateValue::Form::DateTime && !item.at.HasTime();
            // With several named zones the last one is reported.
            if (item.at.zone == Zone::Named) out.tzid = item.at.tzid;
        }
        out.allDay = allDay;
        return !items.Failed() && count > 0;
    }
    DateValue &value = out.value;
    if (!ParseValue(kind, text, context, value)) return false;
    out.single = true;
    AppendReadable(value, out.readable);
    // One value's machine form always fits: leaving it out changes nothing else.
    if (iso) AppendIso(value, out.iso);
    const bool moment = value.form == DateValue::Form::DateTime;
    out.allDay = moment && !value.at.HasTime();
    out.relative = value.form == DateValue::Form::Trigger && !value.absolute;
    out.fromEnd = out.relative && value.fromEnd;
    // The date-time holds something only for a moment or an absolute trigger, so the form is
    // tested before its zone is used.
    if ((moment || value.absolute) && value.at.zone == Zone::Named) out.tzid = value.at.tzid;
    return true;
}

}  // namespace

bool Render(ValueKind kind, std::string_view text, const DateContext &context, Rendering &out, bool iso) {
    out.readable.Clear();
    out.iso.Clear();
    out.tzid = {};
    out.allDay = false;
    out.relative = out.fromEnd = false;
    out.single = false;
    out.parsed = false;
    // A complete date starts with a digit: most texts that are not dates
    // (an entry's title) are told at once.
    if (kind == ValueKind::DateTime) {
        const std::string_view t = Trim(text);
        // The quick refusal is for this kind alone: a card's date may start with a dash or "T",
        // and a duration with "P" or a sign. The outputs are already cleared at this point.
        if (t.empty() || !IsDigit(t.front())) return false;
    }
    // Text that did not fit its buffer would be cut off, so it counts as not parsed. `iso` as
    // false leaves out the machine form only for single values; lists are written regardless.
    out.parsed = WriteForms(kind, text, context, iso, out) && !out.readable.Overflowed() && !out.iso.Overflowed();
    // Wipes what was written before the failure, so no caller sees half a value. `out.value` is
    // not wiped, so it may be read only while both `parsed` and `single` are set.
    if (!out.parsed) {
        out.readable.Clear();
        out.iso.Clear();
        out.tzid = {};
        out.allDay = false;
        out.relative = out.fromEnd = false;
        out.single = false;
    }
    return out.parsed;
}

std::string_view HtmlDatetime(const Rendering &rendering, FormText &scratch) {
    scratch.Clear();
    if (!rendering.parsed || !rendering.single) return {};
    const DateValue &value = rendering.value;
    const bool moment =
        value.form == DateValue::Form::DateTime || (value.form == DateValue::Form::Trigger && value.absolute);
    // A moment's HTML form, where it has one, is its machine form.
    if (moment && HtmlShapeOf(value.at) == HtmlShape::Iso) return rendering.iso.View();
    if (!AppendHtmlDatetime(value, scratch) || scratch.Overflowed()) return {};
    return scratch.View();
}

namespace {

bool SameZone(const DateTime &a, const DateTime &b) {
    // Zones are compared as written: a UTC time and one with the offset +00:00 count as different,
    // and so do two names for the same zone.
    if (a.zone != b.zone) return false;
    if (a.zone == Zone::Offset) return a.offsetMinutes == b.offsetMinutes;
    if (a.zone == Zone::Named) return a.tzid == b.tzid;
    return true;
}

std::chrono::sys_days DaysOf(const DateTime &d) {
    using namespace std::chrono;
    return sys_days{year_month_day{year{d.year}, month{d.month}, day{d.day}}};
}

// The seconds since 1970 of a full date and its time of day, as written
// (no zone is applied: both ends of a range are read in one zone).
std::chrono::sys_seconds SecondsOf(const DateTime &d) {
    using namespace std::chrono;
    // A second of 60 would slip into the next minute, which is why Moment excludes it before this
    // is used.
    return sys_seconds{DaysOf(d)} + hours{d.hour} + minutes{d.minute} + seconds{d.second};
}

// `like` moved to another day and time; false beyond the years a date can
// have.
bool MoveTo(const DateTime &like, std::chrono::sys_seconds at, bool withTime, DateTime &out) {
    using namespace std::chrono;
    // floor goes down also for times before 1970, so the time of day is not negative: one second
    // before 1970 gives 31 December 1969 and 23:59:59. A cast would round toward zero and give the
    // wrong day.
    const sys_days days = floor<std::chrono::days>(at);
    const year_month_day ymd{days};
    const int y = static_cast<int>(ymd.year());
    if (y < 0 || y > 9999) return false;
    // Copying first carries over the zone and its name; only the date and the time are replaced.
    // When the year is out of range, `out` has not been touched.
    out = like;
    out.hasYear = out.hasMonth = out.hasDay = true;
    out.year = static_cast<uint16_t>(y);
    out.month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
    out.day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
    if (!withTime) {
        out.hasHour = out.hasMinute = out.hasSecond = false;
        out.hour = out.minute = out.second = 0;
        return true;
    }
    const hh_mm_ss<seconds> time{at - days};
    out.hasHour = out.hasMinute = out.hasSecond = true;
    out.hour = static_cast<uint8_t>(time.hours().count());
    out.minute = static_cast<uint8_t>(time.minutes().count());
    out.second = static_cast<uint8_t>(time.seconds().count());
    return true;
}

bool Moment(const DateTime &d) { return d.HasFullDate() && d.hasHour && d.second < 60; }
bool Day(const DateTime &d) { return d.HasFullDate() && !d.HasTime(); }

}  // namespace

bool MakeRange(const DateTime &start, const DateTime *end, const Duration *length, Range &out) {
    using namespace std::chrono;
    out.from.Clear();
    out.to.Clear();
    out.fromHtml.Clear();
    out.toHtml.Clear();
    // The end, as a moment or a day.
    DateTime last;
    bool hasLast = false;
    // A given end wins over a length. Without an end, a length is used only if it is not negative
    // and the start is a full date, alone or with its hour.
    if (end != nullptr) {
        last = *end;
        hasLast = true;
    } else if (length != nullptr && !length->negative && (Day(start) || Moment(start))) {
        const seconds span = weeks{length->weeks} + days{length->days} + hours{length->hours} +
                             minutes{length->minutes} + seconds{length->seconds};
        // A day plus whole days stays a day. Hours turn it into a moment counted from midnight: 10
        // October with "PT36H" ends on 11 October at 12:00. A day is taken as 24 hours, without
        // regard to clock changes in the zone.
        const bool dayLength = (length->hours | length->minutes | length->seconds) == 0;
        const sys_seconds from = Day(start) ? sys_seconds{DaysOf(start)} : SecondsOf(start);
        hasLast = MoveTo(start, from + span, !(Day(start) && dayLength), last);
    }

    bool full = true;   // both halves in full
    bool showEnd = hasLast;
    DateTime shownEnd = last;
    // An all-day end is exclusive. From 10 to 11 October is a single day, so no end is shown; from
    // 10 to 12 October the end is shown as the 11th. An end before the start is left as it was
    // given.
    if (hasLast && Day(start) && Day(last)) {
        // Days: the end is the day after the last one.
        const auto count = (DaysOf(last) - DaysOf(start)).count();
        if (count <= 1 && count >= 0) showEnd = false;
        else if (count > 1) MoveTo(last, sys_seconds{DaysOf(last) - days{1}}, false, shownEnd);
    } else if (hasLast && Moment(start) && Moment(last) && SameZone(start, last)) {
        // Times can only be compared within one zone. Equal ones show no end, and two on the same
        // day show the date just once, with the start.
        if (SecondsOf(start) == SecondsOf(last)) showEnd = false;
        else if (DaysOf(start) == DaysOf(last)) full = false;
    }

    if (showEnd && !full) {
        DateTime local = start;
        // The zone is dropped from the start, since the end states it for both: "2015-10-10 10:00"
        // and "11:30 UTC". `start` itself keeps its zone for the HTML form below.
        local.zone = Zone::Floating;
        AppendReadableDateTime(local, out.from);
        AppendReadableTime(shownEnd, out.to);
    } else {
        AppendReadableDateTime(start, out.from);
        if (showEnd) AppendReadableDateTime(shownEnd, out.to);
    }
    // The HTML forms use the complete values even where the text was shortened, because each must
    // stand on its own. A date without an HTML form leaves its buffer empty, which is no failure.
    AppendHtmlDateTime(start, out.fromHtml);
    if (showEnd) AppendHtmlDateTime(shownEnd, out.toHtml);
    return !out.from.Overflowed() && !out.to.Overflowed() && !out.fromHtml.Overflowed() && !out.toHtml.Overflowed();
}

namespace detail {

// Meant to be called with index 0, 1, 2 and so on until it returns false. True with an empty
// `name` means that the rule lacks this part and the index is to be skipped.
bool ClassicRulePart(const Rule &rule, std::size_t index, std::string_view &name, FormText &value) {
    value.Clear();
    name = {};
    switch (index) {
    case 0:
        name = "FREQ";
        value.Append(WordsOf(rule.frequency).code);
        return true;
    case 1:
        name = "INTERVAL";
        value.Number(rule.interval);
        return true;
    case 2:
        if (rule.byDayCount == 0) return true;
        name = "BYDAY";
        for (std::size_t i = 0; i < rule.byDayCount; ++i) {
            if (i > 0) value.Append(',');
            const int ordinal = rule.byDay[i].ordinal;
            // Number takes only unsigned values, so the sign is written apart. The classic "1- SU"
            // comes out as "-1SU", with the sign in front as iCalendar has it.
            if (ordinal < 0) value.Append('-');
            if (ordinal != 0) value.Number(static_cast<uint64_t>(ordinal < 0 ? -ordinal : ordinal));
            value.Append(kWeekdayCodes[rule.byDay[i].weekday]);
        }
        return true;
    case 3:
        if (rule.byMonthDayCount == 0) return true;
        name = "BYMONTHDAY";
        for (std::size_t i = 0; i < rule.byMonthDayCount; ++i) {
            if (i > 0) value.Append(',');
            const int day = rule.byMonthDay[i];
            if (day < 0) value.Append('-');
            value.Number(static_cast<uint64_t>(day < 0 ? -day : day));
        }
        return true;
    case 4:
        if (rule.byMonthCount == 0) return true;
        name = "BYMONTH";
        for (std::size_t i = 0; i < rule.byMonthCount; ++i) {
            if (i > 0) value.Append(',');
            value.Number(rule.byMonth[i]);
        }
        return true;
    case 5:
        if (rule.byYearDayCount == 0) return true;
        name = "BYYEARDAY";
        for (std::size_t i = 0; i < rule.byYearDayCount; ++i) {
            if (i > 0) value.Append(',');
            value.Number(rule.byYearDay[i]);
        }
        return true;
    case 6:
        // Both "#0" and a rule with an end date have a count of 0, and neither gets a COUNT part.
        if (rule.count == 0) return true;
        name = "COUNT";
        value.Number(rule.count);
        return true;
    case 7:
        if (!rule.hasUntil) return true;
        name = "UNTIL";
        // The end date is given as it was written in the rule, not in a form made from the parsed
        // date.
        value.Append(rule.untilText);
        return true;
    default: return false;
    }
}

}  // namespace detail

}  // namespace vcfview::dates
