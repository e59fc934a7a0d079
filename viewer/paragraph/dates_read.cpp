// Reading dates, times, durations, date lists and recurrence rules, and
// the kind of value a label holds.
#include "viewer/paragraph/dates.h"
#include "viewer/paragraph/dates_common.h"

#include "vcfilter.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstring>

namespace vcfview::dates {
namespace {

// ---------------------------------------------------------------------------
// Reading numbers and weekdays.

// A reading position in a value.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;

    bool AtEnd() const { return i >= s.size(); }
    char Peek(std::size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
    // Takes `c` (letters in either case) when it is next.
    bool Take(char c) {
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
        if (DigitRun() < n) return false;
        value = 0;
        for (std::size_t k = 0; k < n; ++k) value = value * 10 + static_cast<uint32_t>(s[i++] - '0');
        return true;
    }
    // One to nine digits, as many as there are.
    bool Number(uint32_t &value) {
        const std::size_t n = DigitRun();
        return n >= 1 && n <= 9 && Digits(n, value);
    }
};

// A whole text as a number of one to nine digits.
bool WholeNumber(std::string_view text, uint32_t &value) {
    Cursor c{text};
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
    if (n < 1 || n > 2 || !c.Digits(n, v) || !c.AtEnd()) return false;
    value = sign * static_cast<int>(v);
    return true;
}

int WeekdayOfCode(std::string_view code) {
    for (std::size_t i = 0; i < kWeekdayCodes.size(); ++i) {
        if (EqualsNoCase(code, kWeekdayCodes[i])) return static_cast<int>(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Dates and times.

bool ValidDate(uint32_t y, uint32_t m, uint32_t d) {
    using namespace std::chrono;
    return year_month_day{year{static_cast<int>(y)}, month{m}, day{d}}.ok();
}

// The zone after a time: "Z", or +HH, +HHMM, +HH:MM (either sign).
bool ParseZone(Cursor &c, DateTime &d) {
    if (c.Take('Z')) {
        d.zone = Zone::Utc;
        return true;
    }
    const char sign = c.Peek();
    if (sign != '+' && sign != '-') return true;  // floating
    ++c.i;
    uint32_t h = 0, m = 0;
    if (!c.Digits(2, h)) return false;
    if (c.Take(':')) {
        if (!c.Digits(2, m)) return false;
    } else if (c.DigitRun() > 0) {
        if (!c.Digits(2, m)) return false;
    }
    if (h > 23 || m > 59) return false;
    d.zone = Zone::Offset;
    d.offsetMinutes = static_cast<int16_t>((sign == '-' ? -1 : 1) * static_cast<int>(h * 60 + m));
    return true;
}

// The time after "T".  `truncated` allows leaving out the hour (-MMSS,
// --SS), `reduced` leaving out the minute (HH).
bool ParseTime(Cursor &c, bool truncated, bool reduced, DateTime &d) {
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
            const bool more = extended ? c.Take(':') : c.DigitRun() > 0;
            if (more) {
                if (!c.Digits(2, v)) return false;
                d.hasSecond = true;
                d.second = static_cast<uint8_t>(v);
            }
        } else if (!reduced) {
            return false;
        }
    }
    if (d.hour > 23 || d.minute > 59 || d.second > 60) return false;
    return ParseZone(c, d);
}

// ---------------------------------------------------------------------------
// Label IDs and their kinds of value.

struct LabelKind {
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

constexpr KindWindow MakeKindWindow(uint32_t first) {
    KindWindow w{first, {}};
    for (ValueKind &k : w.kinds) k = ValueKind::None;
    for (const LabelKind &entry : kLabelKinds)
        if (entry.id >= first && entry.id - first < w.kinds.size()) w.kinds[entry.id - first] = entry.kind;
    return w;
}

constexpr std::array<KindWindow, 2> kKindWindows = {MakeKindWindow(79328), MakeKindWindow(90000)};

constexpr bool EveryLabelInAWindow() {
    for (const LabelKind &entry : kLabelKinds) {
        bool in = false;
        for (const KindWindow &w : kKindWindows) in = in || (entry.id >= w.first && entry.id - w.first < w.kinds.size());
        if (!in) return false;
    }
    return true;
}
static_assert(EveryLabelInAWindow(), "a label with a kind of value lies outside the lookup windows");

// ---------------------------------------------------------------------------
// Recurrence rules: the parts of an iCalendar rule.

enum class PartId : uint8_t { Freq, Interval, Count, Until, ByDay, ByMonthDay, ByMonth };

using PartReader = bool (*)(std::string_view value, Rule &rule);

// Calls `item` on each comma-separated item; false if one is empty or fails.
template <typename Item>
bool ForEachItem(std::string_view list, Item &&item) {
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
    return WholeNumber(value, rule.interval) && rule.interval > 0;
}

bool ReadCount(std::string_view value, Rule &rule) { return WholeNumber(value, rule.count) && rule.count > 0; }

bool ReadUntil(std::string_view value, Rule &rule) {
    rule.hasUntil = ParseDateTime(value, false, {}, rule.until);
    rule.untilText = value;
    return rule.hasUntil;
}

bool ReadByDay(std::string_view value, Rule &rule) {
    return ForEachItem(value, [&](std::string_view item) {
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
        if (rule.byMonthCount == rule.byMonth.size() || item.size() > 2 || !WholeNumber(item, month) || month < 1 ||
            month > 12) {
            return false;
        }
        rule.byMonth[rule.byMonthCount++] = static_cast<uint8_t>(month);
        return true;
    });
}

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
    if (!Has(seen, PartId::Freq)) return false;
    if (Has(seen, PartId::Count) && Has(seen, PartId::Until)) return false;
    bool ordinals = false;
    for (std::size_t i = 0; i < rule.byDayCount; ++i) ordinals = ordinals || rule.byDay[i].ordinal != 0;
    if (ordinals && rule.frequency != Frequency::Monthly && rule.frequency != Frequency::Yearly) return false;
    if (rule.byMonthDayCount > 0 && rule.frequency == Frequency::Weekly) return false;
    // Ordinal weekdays that only limit given days of the month: left raw.
    if (ordinals && rule.byMonthDayCount > 0) return false;
    return true;
}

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
        if (k == kParts.size() || ((seen >> k) & 1u) || !kParts[k].read(p.value, rule)) return true;
        seen |= 1u << k;
    }
    rule.worded = Coherent(rule, seen);
    return true;
}

// vCalendar 1.0: "W1 MO WE #10", "MP1 1+ SU 1- SU 19941224T000000Z",
// "MD1 1 15 LD #0", "YM1 6 7 #10", "YD3 1 100 200 #10", "D2 #0".
bool ParseClassicRule(std::string_view text, Rule &rule) {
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
    if (last.front() == '#') {
        if (!WholeNumber(last.substr(1), rule.count)) return false;
    } else {
        if (!ParseDateTime(last, false, {}, rule.until)) return false;
        rule.hasUntil = true;
        rule.untilText = last;
    }

    // The modifiers between them.
    bool occurrence = false;  // MP: an occurrence waits for its weekdays
    int ordinal = 0;
    for (std::size_t t = 1; t + 1 < n; ++t) {
        const std::string_view tok = tokens[t];
        if (code == "W" || code == "MP") {
            const int weekday = tok.size() == 2 ? WeekdayOfCode(tok) : -1;
            if (weekday >= 0) {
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
            ordinal = (tok[0] - '0') * (tok[1] == '-' ? -1 : 1);
            occurrence = true;
        } else if (code == "MD") {
            int day = 0;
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
            if (tok.size() > 3 || !WholeNumber(tok, v) || v < 1 || v > 366 ||
                rule.byYearDayCount == rule.byYearDay.size()) {
                return false;
            }
            rule.byYearDay[rule.byYearDayCount++] = static_cast<uint16_t>(v);
        } else {
            return false;  // D takes no modifiers
        }
    }
    if (occurrence) return false;
    rule.classic = true;
    rule.parsed = true;
    rule.worded = true;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

ValueKind KindOfLabel(uint32_t labelId) {
    for (const KindWindow &w : kKindWindows)
        if (labelId - w.first < w.kinds.size()) return w.kinds[labelId - w.first];
    return ValueKind::None;
}

namespace {

constexpr bool LeapYear(uint32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Two digits at `p`, or a value above 99 when either is not a digit.
inline uint32_t TwoDigits(const char *p) {
    const uint32_t a = static_cast<uint32_t>(static_cast<unsigned char>(p[0])) - '0';
    const uint32_t b = static_cast<uint32_t>(static_cast<unsigned char>(p[1])) - '0';
    return (a > 9 || b > 9) ? 100 : a * 10 + b;
}

// Eight characters at `p` read at once, on a little-endian machine:
// whether they are all digits, and their four pairs as numbers when they
// are.  (Where it is false the caller reads them two at a time.)
inline uint64_t PairsOf(uint64_t chars) {
    const uint64_t digits = chars & 0x0F0F0F0F0F0F0F0Full;
    // The first character of each pair is the lower byte.
    return (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
}

inline bool AllDigits(uint64_t chars) {
    // Each high half 3, and each low half no more than 9 (adding 6 carries
    // out of it otherwise; no byte is above 0x3F then, so none carries on).
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull;
    return (chars & kHigh) == kThrees && ((chars + 0x0606060606060606ull) & kHigh) == kThrees;
}

inline bool EightDigits(const char *p, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d) {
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
    if (dashed || !EightDigits(p, y1, y2, month, day)) {
        y1 = TwoDigits(p);
        y2 = TwoDigits(p + 2);
        month = TwoDigits(p + (dashed ? 5 : 4));
        day = TwoDigits(p + (dashed ? 8 : 6));
    }
    if (y1 > 99 || y2 > 99 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    const uint32_t year = y1 * 100 + y2;
    static constexpr std::array<uint8_t, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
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
        if (n != end && !(n == end + 1 && (p[end] == 'Z' || p[end] == 'z'))) return false;
        const char *t = p + date;
        if (t[0] != 'T' && t[0] != 't') return false;
        if (dashed && (t[3] != ':' || t[6] != ':')) return false;
        if (dashed || !SixDigits(p + n - 8, 17 - n, hour, minute, second)) {
            hour = TwoDigits(t + 1);
            minute = TwoDigits(t + (dashed ? 4 : 3));
            second = TwoDigits(t + (dashed ? 7 : 5));
        }
        if (hour > 23 || minute > 59 || second > 60) return false;
        utc = n != end;
    }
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
    if (!text.empty() && !IsBlank(text.front()) && !IsBlank(text.back()) && ParseCommonDateTime(text, tzid, out))
        return true;
    return detail::ParseDateTimeGeneral(text, card, tzid, out);
}

bool detail::ParseDateTimeGeneral(std::string_view text, bool card, std::string_view tzid, DateTime &out) {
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
            if (c.DigitRun() != 4 || !c.Digits(2, v)) return false;
            d.hasMonth = true;
            d.month = static_cast<uint8_t>(v);
            c.Digits(2, v);
            d.hasDay = true;
            d.day = static_cast<uint8_t>(v);
        }
        if (!d.hasDay) {
            if (!card) return false;
            timeAllowed = false;  // 1985, 1985-04
        }
    } else if (!card || (c.Peek() != 'T' && c.Peek() != 't')) {
        return false;
    }
    if (c.Take('T')) {
        if (!timeAllowed) return false;
        const bool dateGiven = d.HasDate();
        if (!ParseTime(c, card && !dateGiven, card, d)) return false;
    } else if (!d.HasDate()) {
        return false;
    }
    if (!c.AtEnd()) return false;

    // Validity.
    if (d.hasMonth && (d.month < 1 || d.month > 12)) return false;
    if (d.hasDay && (d.day < 1 || d.day > 31)) return false;
    if (d.HasFullDate() && !ValidDate(d.year, d.month, d.day)) return false;
    if (!d.hasYear && d.hasMonth && d.hasDay && !ValidDate(2000, d.month, d.day)) return false;  // 29 February
    if (!card && !d.HasFullDate()) return false;

    // A quoted TZID parameter names the zone inside its quotes.
    if (tzid.size() >= 2 && tzid.front() == '"' && tzid.back() == '"') tzid = tzid.substr(1, tzid.size() - 2);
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
    std::size_t next = 0;  // the first unit still allowed
    bool inTime = false, any = false, anyInTime = false;
    while (!c.AtEnd()) {
        if (!inTime && c.Take('T')) {
            inTime = true;
            while (next < kUnits.size() && !kUnits[next].afterT) ++next;
            continue;
        }
        uint32_t n = 0;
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
    if (!any || (inTime && !anyInTime)) return false;
    out = d;
    return true;
}

namespace {

// `out` as one DATE or DATE-TIME whose `at` is read already.
void MakeMoment(DateValue &out) {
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
        if (!ParseDateTime(text.substr(0, slash), false, context.tzid, v.at) || !v.at.HasTime()) return false;
        const std::string_view second = text.substr(slash + 1);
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
            if (EqualsNoCase(context.related, "END")) v.fromEnd = true;
            else if (!context.related.empty() && !EqualsNoCase(context.related, "START")) return false;
        } else {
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
        const std::size_t sep = rest_.find_first_of(",;\n");
        const std::string_view one = Trim(rest_.substr(0, sep));
        rest_ = sep == std::string_view::npos ? std::string_view{} : rest_.substr(sep + 1);
        if (one.empty()) continue;
        if (!ParseValue(ValueKind::DateList, one, context_, item)) {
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
    const bool ok = text.find('=') != std::string_view::npos ? ParseIcalRule(text, out) : ParseClassicRule(text, out);
    if (!ok) out = Rule{};
    return out.parsed;
}

}  // namespace vcfview::dates
