// Dates, times, durations, alarm triggers and recurrence rules of calendar
// and contact values: parsed from the text a paragraph shows, and given back
// in a readable form (for text and HTML) and a machine form (ISO 8601 /
// RFC 3339, for HTML's <time datetime> and for JSON).
//
// Nothing here converts between time zones: a time is shown in the zone it
// is written in.  A value that does not parse has no forms; the caller then
// shows the value as it stands.  Parsing and formatting allocate nothing:
// the forms are written into fixed buffers, and a form that does not fit is
// not given.
//
// Views in the parsed records (a TZID, a rule's parts) point into the texts
// the caller passed in; they live as long as those texts.
//
// The reading is in dates_read.cpp, the rules in words in dates_rules.cpp,
// the forms in dates_format.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vcfview::dates {

// ---------------------------------------------------------------------------
// What kind of value a paragraph holds, from the label the module gave it.

enum class ValueKind : uint8_t {
    None,      // not a date value
    DateTime,  // a complete DATE or DATE-TIME (start, end, due, created, ...)
    CardDate,  // a vCard date and/or time: also --0415, ---15, 1985-04, T0800
    DateList,  // DATE, DATE-TIME or PERIOD items separated by ",", ";" or lines
    Duration,  // P1DT2H, -PT15M, P2W
    Trigger,   // an alarm trigger: a duration from the start or end, or a DATE-TIME
    Rule,      // a recurrence rule: iCalendar (FREQ=...) or vCalendar 1.0 (W1 MO #10)
};

// The kind of the values shown under the label or sub-label `labelId` (a
// VCF_LABEL_* of vcfilter.h); None for every other label.
ValueKind KindOfLabel(uint32_t labelId);

// ---------------------------------------------------------------------------
// Parsed values.

enum class Zone : uint8_t {
    Floating,  // no zone: local time wherever the reader is
    Utc,       // "Z"
    Offset,    // "+05:30", "-0500", "-05"
    Named,     // a TZID the caller gave (the text as written)
};

// One date, date-time or time.  vCard values may leave out leading fields
// (--0415: no year; T-2200: no hour) or trailing ones (1985-04: no day;
// T14: no minute); the flags say which fields the text gives.
struct DateTime {
    bool hasYear = false, hasMonth = false, hasDay = false;
    bool hasHour = false, hasMinute = false, hasSecond = false;
    uint16_t year = 0;  // 0..9999
    uint8_t month = 0, day = 0;
    uint8_t hour = 0, minute = 0, second = 0;  // second 60 is a leap second
    Zone zone = Zone::Floating;
    int16_t offsetMinutes = 0;  // Offset: minutes east of UTC
    std::string_view tzid;      // Named: the TZID as written

    bool HasDate() const { return hasYear || hasMonth || hasDay; }
    bool HasTime() const { return hasHour || hasMinute || hasSecond; }
    bool HasFullDate() const { return hasYear && hasMonth && hasDay; }
};

// RFC 5545 3.3.6, in ISO 8601 order: P[nW][nD][T[nH][nM][nS]].
struct Duration {
    bool negative = false;
    uint32_t weeks = 0, days = 0, hours = 0, minutes = 0, seconds = 0;

    bool IsZero() const { return (weeks | days | hours | minutes | seconds) == 0; }
};

// One parsed value, or one item of a date list.
struct DateValue {
    enum class Form : uint8_t {
        DateTime,  // `at`
        Period,    // `at`, then `end` (hasEnd) or `length`
        Duration,  // `length`
        Trigger,   // relative: `length` from the start, or the end (fromEnd);
                   // absolute: `at` (absolute)
    };
    Form form = Form::DateTime;
    DateTime at;
    DateTime end;
    Duration length;
    bool hasEnd = false;    // Period
    bool fromEnd = false;   // Trigger: RELATED=END
    bool absolute = false;  // Trigger: a DATE-TIME rather than a duration
};

// What the caller knows of a value besides its text: its TZID and RELATED
// parameters, as written (empty when the property has none).
struct DateContext {
    std::string_view tzid;
    std::string_view related;  // START or END (any case); anything else does not parse
};

// Parses `text` (blanks around it are passed over) as one value of `kind`.
// DateList parses one item (a DATE, DATE-TIME or PERIOD): use
// DateListReader for a whole list.  Rule is not parsed here: see ParseRule.
bool ParseValue(ValueKind kind, std::string_view text, const DateContext &context, DateValue &out);

// The pieces, for callers that know what they hold.  `card` allows vCard's
// reduced and truncated forms; without it only a complete date, with or
// without a time, parses.
bool ParseDateTime(std::string_view text, bool card, std::string_view tzid, DateTime &out);
bool ParseDuration(std::string_view text, Duration &out);

// The items of a date list, one at a time.  Empty items (a trailing ";") are
// passed over.
class DateListReader {
public:
    DateListReader(std::string_view text, const DateContext &context) : rest_(text), context_(context) {}
    // The next item and its text; false at the end or at an item that does
    // not parse (then Failed()).
    bool Next(DateValue &item, std::string_view *itemText = nullptr);
    bool Failed() const { return failed_; }

private:
    std::string_view rest_;
    DateContext context_;
    bool failed_ = false;
};

// ---------------------------------------------------------------------------
// Recurrence rules.

enum class Frequency : uint8_t { Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };

struct WeekdayNum {
    int8_t ordinal = 0;   // 0: every such weekday; 1 first, -1 last, ... (+-53)
    uint8_t weekday = 0;  // 0 Sunday .. 6 Saturday (std::chrono::weekday's encoding)
};

struct RulePart {
    std::string_view name, value;  // as written
};

struct Rule {
    static constexpr std::size_t kMaxParts = 16;
    static constexpr std::size_t kMaxDays = 32;

    bool parsed = false;   // iCalendar: NAME=VALUE parts separated by ";".
                           // vCalendar 1.0: the whole rule read.
    bool classic = false;  // the vCalendar 1.0 form
    bool worded = false;   // WordRule can word it (every part known and valid)

    // iCalendar: the parts as written.
    std::array<RulePart, kMaxParts> parts{};
    uint8_t partCount = 0;

    // What the wording uses (when worded).
    Frequency frequency = Frequency::Daily;
    uint32_t interval = 1;
    uint32_t count = 0;  // 0: no COUNT
    bool hasUntil = false;
    DateTime until;
    std::string_view untilText;  // the end date as written
    std::array<WeekdayNum, kMaxDays> byDay{};
    uint8_t byDayCount = 0;
    std::array<int8_t, 31> byMonthDay{};  // -31..31, not 0
    uint8_t byMonthDayCount = 0;
    std::array<uint8_t, 12> byMonth{};  // 1..12
    uint8_t byMonthCount = 0;
    std::array<uint16_t, kMaxDays> byYearDay{};  // 1..366 (vCalendar 1.0's YD)
    uint8_t byYearDayCount = 0;
};

// Reads an iCalendar rule (RFC 5545 3.3.10) or a vCalendar 1.0 one.  An
// iCalendar rule is worded when its parts are FREQ, INTERVAL, BYDAY,
// BYMONTHDAY, BYMONTH, COUNT and UNTIL, each at most once, valid together;
// any other part leaves it parsed but not worded.  A vCalendar 1.0 rule is
// worded when it is one rule (D, W, MP, MD, YM or YD) that ends in a count
// (#n, #0 for ever) or an end date.  Returns `out.parsed`.
bool ParseRule(std::string_view text, Rule &out);

// ---------------------------------------------------------------------------
// The forms.

namespace detail {
// "00" to "99", two characters each: the forms' two-digit fields.
inline constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> t{};
    for (std::size_t i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();
}  // namespace detail

// A fixed buffer a form is written into.  Once something does not fit,
// Overflowed() is true and the text must not be used.
class FormText {
public:
    static constexpr std::size_t kCapacity = 480;

    std::string_view View() const { return {buffer_.data(), length_}; }
    bool Empty() const { return length_ == 0; }
    bool Overflowed() const { return overflowed_; }
    void Clear() {
        length_ = 0;
        overflowed_ = false;
    }
    // Inline: the forms are written a few characters at a time.
    void Append(std::string_view text) {
        if (overflowed_ || text.size() > kCapacity - length_) {
            overflowed_ = true;
            return;
        }
        text.copy(buffer_.data() + length_, text.size());
        length_ += text.size();
    }
    void Append(char c) {
        if (overflowed_ || length_ == kCapacity) {
            overflowed_ = true;
            return;
        }
        buffer_[length_++] = c;
    }
    // Room for `n` more characters, which the caller writes; null (and
    // Overflowed()) when they do not fit.
    char *Extend(std::size_t n) {
        if (overflowed_ || n > kCapacity - length_) {
            overflowed_ = true;
            return nullptr;
        }
        char *p = buffer_.data() + length_;
        length_ += n;
        return p;
    }
    // `value` in decimal, zero-padded to `width` digits (at most 4).
    void Number(uint64_t value, int width = 1) {
        if (value < 100 && width <= 2) {
            // Months, days, hours, minutes and seconds.
            if (value >= 10 || width == 2) Append(std::string_view(&detail::kDigitPairs[2 * value], 2));
            else Append(static_cast<char>('0' + value));
            return;
        }
        if (value < 10000 && width == 4) {  // years
            const std::array<char, 4> digits = {detail::kDigitPairs[2 * (value / 100)],
                                                detail::kDigitPairs[2 * (value / 100) + 1],
                                                detail::kDigitPairs[2 * (value % 100)],
                                                detail::kDigitPairs[2 * (value % 100) + 1]};
            Append(std::string_view(digits.data(), digits.size()));
            return;
        }
        NumberSlow(value, width);
    }

private:
    void NumberSlow(uint64_t value, int width);

    std::array<char, kCapacity> buffer_{};
    std::size_t length_ = 0;
    bool overflowed_ = false;
};

// The readable form: "2015-10-10 06:00 UTC", "Sat 10 Oct 2015", "15 April",
// "15 minutes before the start", "1 hour 30 minutes".  A TZID is part of it
// as written: HTML writers escape this text as any value's.
void AppendReadable(const DateValue &value, FormText &out);
// The machine form: "2015-10-10T06:00:00Z", "2015-10-10", "--04-15",
// "-PT15M", "2015-10-10T06:00:00Z/PT2H"; a TZID is not part of it.
void AppendIso(const DateValue &value, FormText &out);
// The form HTML's <time datetime="..."> accepts, when there is one: dates,
// yearless dates (04-15), times without a zone, date-times, and durations
// without a sign (weeks as days).  False (nothing written) otherwise.
bool AppendHtmlDatetime(const DateValue &value, FormText &out);

// The rule in words: "every week on Monday and Wednesday, 10 times", "every
// year on the last Sunday of October".  Only for a worded rule.
void WordRule(const Rule &rule, FormText &out);

// Calls `emit(name, value)` for each part of a parsed rule: an iCalendar
// rule's parts as written, a vCalendar 1.0 rule's in iCalendar's names
// (FREQ, INTERVAL, BYDAY, ...).  The views last for the call only.
template <typename Emit>
void ForEachRulePart(const Rule &rule, Emit &&emit);

// ---------------------------------------------------------------------------
// A whole paragraph's value at once.

struct Rendering {
    bool parsed = false;   // false: show the value as it stands
    FormText readable;     // a list's items joined by ", "
    FormText iso;          // a list's items joined by ","; empty for a rule
    std::string_view tzid; // the TZID the value is read in, when one applies
    bool allDay = false;   // only dates, no time of day
    bool relative = false; // a trigger that counts from the start or the end
    bool fromEnd = false;  // ... from the end (RELATED=END)
    bool single = false;   // one value (not a list, not a rule), kept in `value`
    DateValue value;       // as parsed; its views point into the texts Render was given
};

// Parses `text` as a value of `kind` and writes its forms.  A rule that is
// parsed but not worded counts as not parsed here (JSON may still give its
// parts through ParseRule).  Without `iso`, the machine form of a single
// value is left out (`iso` stays empty) for callers that show only the
// readable one; a list's is still written, as whether it fits decides
// whether the list is read.
bool Render(ValueKind kind, std::string_view text, const DateContext &context, Rendering &out, bool iso = true);

// The form AppendHtmlDatetime gives of the single value `rendering` holds
// (rendered with its machine form):
// a view of `rendering.iso` where the two are the same, else written into
// `scratch`.  Empty when there is none (HTML has no form for it, or the
// rendering holds a list or a rule, or nothing).
std::string_view HtmlDatetime(const Rendering &rendering, FormText &scratch);

// ---------------------------------------------------------------------------
// The time an entry takes.

// From its start to its end (DTEND or DUE) or for its length (DURATION),
// in two readable halves: "2015-10-10 06:00" and "07:00 UTC" on one day,
// "2015-10-10 06:00 UTC" and "2016-10-10 07:00 UTC" across days.  The end
// of a range of dates is exclusive, as in iCalendar: 10 to 11 October is
// the one day "Sat 10 Oct 2015" (`to` empty), 10 to 12 October ends on
// "Sun 11 Oct 2015".  `to` is empty when there is no end to show (none
// given, or the same moment); an end that cannot be set beside the start
// (a time after a date) is shown in full.  The HTML forms are those of
// AppendHtmlDatetime for the moments shown, empty when there is none.
struct Range {
    FormText from, to;
    FormText fromHtml, toHtml;
};
// `end` and `length` may be null; `length` is used when `end` is.  False
// when a form overflowed.
bool MakeRange(const DateTime &start, const DateTime *end, const Duration *length, Range &out);

// ---------------------------------------------------------------------------

namespace detail {
// ParseDateTime without its fast path for the common shapes: what that path
// must agree with.
bool ParseDateTimeGeneral(std::string_view text, bool card, std::string_view tzid, DateTime &out);

// The iCalendar name and value of the classic rule's parts, for
// ForEachRulePart; index runs from 0 until it returns false.
bool ClassicRulePart(const Rule &rule, std::size_t index, std::string_view &name, FormText &value);
}  // namespace detail

template <typename Emit>
void ForEachRulePart(const Rule &rule, Emit &&emit) {
    if (!rule.parsed) return;
    if (!rule.classic) {
        for (std::size_t i = 0; i < rule.partCount; ++i) emit(rule.parts[i].name, rule.parts[i].value);
        return;
    }
    std::string_view name;
    FormText value;
    for (std::size_t i = 0; detail::ClassicRulePart(rule, i, name, value); ++i) {
        if (!name.empty()) emit(name, value.View());
    }
}

}  // namespace vcfview::dates
