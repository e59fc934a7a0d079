// Writing the forms of dates, times, durations and ranges: the readable
// one, the machine one and HTML's; and a paragraph's value at once.
#include "viewer/paragraph/dates.h"
#include "viewer/paragraph/dates_common.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace vcfview::dates {
namespace {

// ---------------------------------------------------------------------------
// Writing the forms.

// 0 Sunday .. 6 Saturday, of a full date.
unsigned WeekdayOf(const DateTime &d) {
    using namespace std::chrono;
    // Brace initialisation from the numeric fields needs no lookup table. The caller must pass a
    // date whose year, month and day are all given, as missing fields would still hold 0.
    const year_month_day ymd{year{d.year}, month{d.month}, day{d.day}};
    // c_encoding counts from Sunday as 0, which is the order of kWeekdayNames, so the result can
    // index that table directly.
    return weekday{sys_days{ymd}}.c_encoding();
}

// The fields of a date-time all fit their fixed widths (a year of four
// digits, the others of two), so that they can be written from the table
// of digit pairs in one piece.
// The fields' bits together below 100 is enough for each to be below 100,
// and what every value read holds; the few others take the general path,
// which writes them alike.
bool FixedWidths(const DateTime &d) {
    // An OR is at least as large as each of its operands, so one comparison covers five fields.
    // Ordinary values stay far below the limit: 12, 31, 23, 59 and 60 all fit in six bits, so
    // their OR is at most 63.
    return d.year < 10000 && (d.month | d.day | d.hour | d.minute | d.second) < 100;
}

// `v` must be below 100, because it indexes the table of pairs unchecked; FixedWidths establishes
// that for the callers. The returned pointer stands just after the two digits, so that calls can
// be chained.
inline char *Put2(char *p, uint32_t v) {
    std::memcpy(p, &detail::kDigitPairs[2 * v], 2);
    return p + 2;
}

// YYYY-MM-DD
inline char *PutDate(char *p, const DateTime &d) {
    // The year is written as two pairs: 2015 gives 20 and 15, and the year 415 gives 04 and 15,
    // which keeps the leading zero.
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

// The sign is written apart from the hours, since a small negative offset has zero whole hours:
// -30 gives "-00:30", which dividing the signed number would lose. -330 gives "-05:30", and 0
// gives "+00:00".
void AppendZoneOffset(FormText &out, int minutes) {
    out.Append(minutes < 0 ? '-' : '+');
    const int m = minutes < 0 ? -minutes : minutes;
    out.Number(static_cast<uint64_t>(m / 60), 2);
    out.Append(':');
    out.Number(static_cast<uint64_t>(m % 60), 2);
}

// Seconds are shown only when they are not zero, and a minute the text left out still holds 0, so
// T14 reads "14:00". Without an hour the time is worded instead, as in "22 minutes past the hour".
void AppendReadableTime(const DateTime &d, FormText &out) {
    // Offset and Named zones go the general way below, because their text is not of a fixed
    // length.
    if (d.hasHour && FixedWidths(d) && (d.zone == Zone::Floating || d.zone == Zone::Utc)) {
        // HH:MM, HH:MM:SS, then " UTC"
        const bool utc = d.zone == Zone::Utc;
        // The size must match exactly what is written below, since Extend counts it into the
        // length at once. 06:00:30 UTC takes 5 + 3 + 4 = 12 characters.
        const std::size_t size = 5 + (d.second != 0 ? 3 : 0) + (utc ? 4 : 0);
        char *p = out.Extend(size);
        if (p == nullptr) return;
        p = PutHourMinute(p, d);
        if (d.second != 0) {
            *p++ = ':';
            p = Put2(p, d.second);
        }
        // `p` need not move on, as the zone is the last thing written into the reserved piece.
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
        // A truncated time such as minute 22 and second 10 reads "22 minutes 10 seconds past the
        // hour"; zero seconds are left out here too.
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
    switch (d.zone) {
    case Zone::Floating: break;
    case Zone::Utc: out.Append(" UTC"); break;
    case Zone::Offset:
        out.Append(" UTC");
        // The offset follows "UTC" directly, so 330 minutes east reads "UTC+05:30".
        AppendZoneOffset(out, d.offsetMinutes);
        break;
    case Zone::Named:
        out.Append(" (");
        out.Append(d.tzid);
        out.Append(')');
        break;
    }
}

}  // namespace

// Fields are chosen by the flags, not by their values, and missing ones are left out. A month that
// is given must be from 1 to 12, because the names are looked up at month - 1. A full date is
// written with numbers when a time follows, and with the weekday and month name when it stands
// alone.
void AppendReadableDateTime(const DateTime &d, FormText &out) {
    const bool time = d.HasTime();
    if (d.HasFullDate() && FixedWidths(d) && d.month >= 1 && d.month <= 12) {
        if (time) {
            // YYYY-MM-DD, and the time after a blank
            char *p = out.Extend(11);
            if (p == nullptr) return;
            // PutDate returns the position after its ten characters, which is the eleventh
            // reserved one, where the blank before the time belongs.
            PutDate(p, d)[0] = ' ';
            AppendReadableTime(d, out);
            return;
        }
        // Sat 10 Oct 2015
        char *p = out.Extend(d.day >= 10 ? 15 : 14);
        // The size asked for is that of "Sat 10 Oct 2015": 3 + 1 + 2 + 1 + 3 + 1 + 4 = 15. It is
        // one less for a day below 10, which is written without a leading zero. The writes below
        // must add up to the same number.
        if (p == nullptr) return;
        const std::string_view weekday = kWeekdayNames[WeekdayOf(d)];
        const std::string_view month = kMonthNames[d.month - 1u];
        p = std::copy_n(weekday.data(), 3, p);
        *p++ = ' ';
        if (d.day >= 10) p = Put2(p, d.day);
        else *p++ = static_cast<char>('0' + d.day);
        *p++ = ' ';
        p = std::copy_n(month.data(), 3, p);
        *p++ = ' ';
        p = Put2(p, d.year / 100u);
        Put2(p, d.year % 100u);
        return;
    }
    // Full dates that the fixed-width path did not take are written here piece by piece, in the
    // same layout.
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
        // With no year the month name is written in full, as in "15 April"; the three-letter names
        // are kept for full dates.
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
        // The comma parts a lone day from its time, as in "the 15th, 08:00"; the blank after it
        // comes from the shared step below.
        if (time) out.Append(',');
    }
    if (!time) return;
    // A time with no date before it must not start with a blank.
    if (d.HasDate()) out.Append(' ');
    AppendReadableTime(d, out);
}

namespace {

// A Named zone adds nothing here, so its result looks like that of a floating time; callers get
// the TZID separately, through Rendering. Unlike the readable form, this one writes zero seconds.
void AppendIsoDateTime(const DateTime &d, FormText &out) {
    if (d.HasFullDate() && d.hasHour && FixedWidths(d)) {
        // YYYY-MM-DDTHH:MM:SS, then Z
        const bool utc = d.zone == Zone::Utc;
        char *p = out.Extend(utc ? 20 : 19);
        if (p == nullptr) return;
        p = PutDate(p, d);
        *p++ = 'T';
        p = PutHourMinute(p, d);
        *p++ = ':';
        p = Put2(p, d.second);
        // Only the Z was reserved above. An offset is appended afterwards, which works because
        // Extend has already moved the length past the 19 characters.
        if (utc) *p = 'Z';
        else if (d.zone == Zone::Offset) AppendZoneOffset(out, d.offsetMinutes);
        return;
    }
    if (d.hasYear) {
        // Reduced dates stop at the first missing field, giving "1985" or "1985-04".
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
        // Two dashes stand for the missing year, so 15 April becomes "--04-15".
        out.Append("--");
        out.Number(d.month, 2);
        if (d.hasDay) {
            out.Append('-');
            out.Number(d.day, 2);
        }
    } else if (d.hasDay) {
        // Three dashes stand for the missing year and month, so a lone day 15 becomes "---15".
        out.Append("---");
        out.Number(d.day, 2);
    }
    if (!d.HasTime()) return;
    // The T only separates a date from a time; a time alone is written without it, as "08:00:00".
    if (d.HasDate()) out.Append('T');
    if (d.hasHour) {
        // All three fields are written even when the text gave only the hour: T14 becomes
        // "14:00:00", from the zeros the missing fields hold.
        out.Number(d.hour, 2);
        out.Append(':');
        out.Number(d.minute, 2);
        out.Append(':');
        out.Number(d.second, 2);
    } else if (d.hasMinute) {
        // One dash stands for the missing hour, as in "-22:10"; the seconds depend on their flag
        // here, so a given zero is still written.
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

// Decides from the fields alone and writes nothing, so HtmlDatetime can ask whether the machine
// form will do before any text is made. HTML's years start at 1 and its seconds end at 59, which
// rules out year 0 and a leap second.
HtmlShape HtmlShapeOf(const DateTime &d) {
    if ((d.hasYear && d.year == 0) || d.second == 60) return HtmlShape::None;
    if (d.HasTime()) {
        // HTML has no form for a time that lacks its hour.
        if (!d.hasHour) return HtmlShape::None;
        // A date and time (local or global), or a local time of day.
        if (!d.HasFullDate() && (d.HasDate() || d.zone == Zone::Utc || d.zone == Zone::Offset)) return HtmlShape::None;
        return HtmlShape::Iso;
    }
    // A year with or without a month passes as it stands, since AppendIsoDateTime writes it as
    // "1985-04" or "1985".
    if (d.HasFullDate() || (d.hasYear && !d.hasDay)) return HtmlShape::Iso;  // 2015-10-10, 1985-04, 1985
    if (!d.hasYear && d.hasMonth && d.hasDay) return HtmlShape::Yearless;   // 04-15
    // What is left, such as a lone day or a month without a year and day, has no HTML form.
    return HtmlShape::None;
}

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

// `withSign` is false where the sentence around the duration already carries the direction, as a
// trigger's "before" and "after" do.
void AppendReadableDuration(const Duration &d, bool withSign, FormText &out) {
    if (withSign && d.negative && !d.IsZero()) out.Append("minus ");
    // The loop below skips units that are zero, so a zero duration would otherwise leave no text
    // at all.
    if (d.IsZero()) {
        out.Append("0 seconds");
        return;
    }
    struct Unit {
        // A pointer to member lets one loop read the five fields in order, from weeks down to
        // seconds.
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
    for (const Unit &u : kUnits) {
        const uint32_t n = d.*u.field;
        if (n == 0) continue;
        // The blank goes before each unit but the first one shown, so skipped units leave no gap:
        // 1 hour, 0 minutes and 5 seconds gives "1 hour 5 seconds".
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
        // At least one unit must follow the P, so zero is written as "PT0S".
        out.Append("T0S");
        return;
    }
    const bool time = (d.hours | d.minutes | d.seconds) != 0;
    // The week form is used only when weeks stand alone, as iCalendar does not combine them with
    // other units. P2W stays "P2W" here, but becomes "P14D" with `weeksAsDays`.
    if (d.weeks != 0 && d.days == 0 && !time && !weeksAsDays) {
        out.Number(d.weeks);
        out.Append('W');
        return;
    }
    // Widening before the multiplication keeps a large week count from wrapping at 32 bits. One
    // week and two days become 9 days, written "P9D".
    const uint64_t days = uint64_t{d.weeks} * 7 + d.days;
    if (days != 0) {
        out.Number(days);
        out.Append('D');
    }
    // A T with no time unit after it would not be a valid duration, so it is written only when one
    // follows.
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

}  // namespace

// The digits come out last first and are then copied in reverse: 365 is collected as 5, 6, 3.
// Twenty places hold the largest 64-bit number.
void FormText::NumberSlow(uint64_t value, int width) {
    std::array<char, 20> digits;
    std::size_t n = 0;
    // The test comes after the first digit, so that 0 still yields one.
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
        // A zero length has no direction, so the trigger reads "at the start" or "at the end".
        if (value.length.IsZero()) {
            out.Append("at the ");
        } else {
            // The sign turns into a word: -PT15M reads "15 minutes before the start", and PT15M
            // "15 minutes after the start".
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
        if (value.hasEnd) AppendIsoDateTime(value.end, out);
        else AppendIsoDuration(value.length, false, false, out);
        break;
    case DateValue::Form::Duration: AppendIsoDuration(value.length, true, false, out); break;
    case DateValue::Form::Trigger:
        // Whether a relative trigger counts from the start or the end is not part of this form;
        // Rendering gives it in `fromEnd`.
        if (value.absolute) AppendIsoDateTime(value.at, out);
        else AppendIsoDuration(value.length, true, false, out);
        break;
    }
}

bool AppendHtmlDatetime(const DateValue &value, FormText &out) {
    switch (value.form) {
    case DateValue::Form::DateTime: return AppendHtmlDateTime(value.at, out);
    case DateValue::Form::Period: return false;
    case DateValue::Form::Duration: AppendIsoDuration(value.length, false, true, out); return true;
    case DateValue::Form::Trigger:
        if (value.absolute) return AppendHtmlDateTime(value.at, out);
        // The sign is left out, so -PT15M gives "PT15M"; the direction is told only by the
        // readable text.
        AppendIsoDuration(value.length, false, true, out);
        return true;
    }
    return false;
}

namespace {

// Writes the forms of a value of `kind`; false when it does not parse.
bool WriteForms(ValueKind kind, std::string_view text, const DateContext &context, bool iso, Rendering &out) {
    if (kind == ValueKind::Rule) {
        Rule rule;
        // A rule that parses but cannot be worded stops here, since WordRule accepts only worded
        // rules.
        if (!ParseRule(text, rule) || !rule.worded) return false;
        WordRule(rule, out.readable);
        return true;
    }
    if (kind == ValueKind::DateList) {
        // The list is written item by item as it is read, so a bad item is found only after
        // earlier ones are in the buffers. The false returned then makes Render clear them.
        DateListReader items(text, context);
        DateValue item;
        std::size_t count = 0;
        bool allDay = true;
        while (items.Next(item)) {
            if (count++ > 0) {
                out.readable.Append(", ");
                out.iso.Append(',');
            }
            AppendReadable(item, out.readable);
            AppendIso(item, out.iso);
            // One item with a time of day, or one period, is enough to make this false for the
            // whole list.
            allDay = allDay && item.form == DateValue::Form::DateTime && !item.at.HasTime();
            // When several items carry a named zone, the last one read is the one reported.
            if (item.at.zone == Zone::Named) out.tzid = item.at.tzid;
        }
        out.allDay = allDay;
        // A text with no items at all, such as one of separators only, counts as not parsed.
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
    // `at` has meaning only for a plain date-time or an absolute trigger, so the zone is not
    // looked at for other forms.
    if ((moment || value.absolute) && value.at.zone == Zone::Named) out.tzid = value.at.tzid;
    return true;
}

}  // namespace

// Everything but `value` is reset first, so one Rendering can be used again for the next text.
// `value` may hold leftovers after a failure or a list: read it only when `single` is true.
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
        // Only this kind can be told by its first character; a vCard date may start with a dash or
        // a T, and a duration with a P or a sign.
        const std::string_view t = Trim(text);
        if (t.empty() || !IsDigit(t.front())) return false;
    }
    // The overflow checks must come after WriteForms has run, which the order of the && operands
    // ensures.
    out.parsed = WriteForms(kind, text, context, iso, out) && !out.readable.Overflowed() && !out.iso.Overflowed();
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

// The view returned points into `rendering` or `scratch`, so it holds only as long as that buffer
// is neither changed nor destroyed.
std::string_view HtmlDatetime(const Rendering &rendering, FormText &scratch) {
    scratch.Clear();
    if (!rendering.parsed || !rendering.single) return {};
    const DateValue &value = rendering.value;
    const bool moment =
        value.form == DateValue::Form::DateTime || (value.form == DateValue::Form::Trigger && value.absolute);
    // A moment's HTML form, where it has one, is its machine form.
    if (moment && HtmlShapeOf(value.at) == HtmlShape::Iso) return rendering.iso.View();
    // Yearless dates and durations come this way, because their HTML text can differ from the
    // machine form: "04-15" against "--04-15", or "P14D" against "P2W".
    if (!AppendHtmlDatetime(value, scratch) || scratch.Overflowed()) return {};
    return scratch.View();
}

namespace {

// Zones are compared as written, without working out whether they mean the same: Utc and an offset
// of 0 count as different, and so do two spellings of a TZID. MakeRange then simply shows both
// ends in full.
bool SameZone(const DateTime &a, const DateTime &b) {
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
    // Fields the text left out count as 0. A second of 60 would land on the next minute, which is
    // why Moment turns such times down.
    return sys_seconds{DaysOf(d)} + hours{d.hour} + minutes{d.minute} + seconds{d.second};
}

// `like` moved to another day and time; false beyond the years a date can
// have.
bool MoveTo(const DateTime &like, std::chrono::sys_seconds at, bool withTime, DateTime &out) {
    using namespace std::chrono;
    // floor rounds towards the past, so moments before 1970 fall on the right day: one second
    // before 1970 gives 1969-12-31 with 86399 seconds left, which is 23:59:59.
    const sys_days days = floor<std::chrono::days>(at);
    const year_month_day ymd{days};
    const int y = static_cast<int>(ymd.year());
    // Tested before `out` is touched, so a failed move leaves it as it was. One day after
    // 9999-12-31 is in the year 10000 and is refused.
    if (y < 0 || y > 9999) return false;
    // Copying the whole record carries over the zone, offset and TZID; only the date and time
    // fields are then replaced.
    out = like;
    out.hasYear = out.hasMonth = out.hasDay = true;
    out.year = static_cast<uint16_t>(y);
    out.month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
    out.day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
    if (!withTime) {
        // The flags must go as well as the values, because HasTime reads only the flags and
        // decides whether the result counts as a day.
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
    if (end != nullptr) {
        // An end that is given is taken as it is and `length` is then ignored.
        last = *end;
        hasLast = true;
    } else if (length != nullptr && !length->negative && (Day(start) || Moment(start))) {
        const seconds span = weeks{length->weeks} + days{length->days} + hours{length->hours} +
                             minutes{length->minutes} + seconds{length->seconds};
        // Whole days added to a date give another date, so 10 October and P2D end on 12 October.
        // With hours in the length the date counts from midnight and the end gets a time: PT36H
        // ends at 12:00 on the 11th.
        const bool dayLength = (length->hours | length->minutes | length->seconds) == 0;
        const sys_seconds from = Day(start) ? sys_seconds{DaysOf(start)} : SecondsOf(start);
        // If the end falls outside the years allowed, the range is shown with its start only.
        hasLast = MoveTo(start, from + span, !(Day(start) && dayLength), last);
    }

    bool full = true;   // both halves in full
    bool showEnd = hasLast;
    DateTime shownEnd = last;
    if (hasLast && Day(start) && Day(last)) {
        // Days: the end is the day after the last one.
        const auto count = (DaysOf(last) - DaysOf(start)).count();
        // 10 to 11 October counts 1 and is a single day, and an equal end counts 0, so neither
        // shows an end. 10 to 12 October counts 2 and is moved back a day, to the 11th. An end
        // before the start matches neither case and is shown as given.
        if (count <= 1 && count >= 0) showEnd = false;
        else if (count > 1) MoveTo(last, sys_seconds{DaysOf(last) - days{1}}, false, shownEnd);
    } else if (hasLast && Moment(start) && Moment(last) && SameZone(start, last)) {
        // The seconds can be compared without converting, because SameZone has already held.
        if (SecondsOf(start) == SecondsOf(last)) showEnd = false;
        else if (DaysOf(start) == DaysOf(last)) full = false;
    }

    if (showEnd && !full) {
        DateTime local = start;
        // The zone is dropped from the first half because the second half ends with it, so "06:00"
        // and "07:00 UTC" name it once.
        local.zone = Zone::Floating;
        AppendReadableDateTime(local, out.from);
        AppendReadableTime(shownEnd, out.to);
    } else {
        AppendReadableDateTime(start, out.from);
        if (showEnd) AppendReadableDateTime(shownEnd, out.to);
    }
    // This takes `start` itself, not the copy without its zone, so the HTML form still fixes the
    // moment. The result is not needed: when there is no form, the cleared buffer stays empty.
    AppendHtmlDateTime(start, out.fromHtml);
    if (showEnd) AppendHtmlDateTime(shownEnd, out.toHtml);
    return !out.from.Overflowed() && !out.to.Overflowed() && !out.fromHtml.Overflowed() && !out.toHtml.Overflowed();
}

}  // namespace vcfview::dates
