// Recurrence rules in words, and a vCalendar 1.0 rule's parts under
// iCalendar's names.
#include "viewer/paragraph/dates.h"
#include "viewer/paragraph/dates_common.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vcfview::dates {
namespace {

// first .. fifth, then 6th ...; negative: last, second-to-last, ...
void AppendPosition(FormText &out, int n, bool wordsForward) {
    // Without this branch, -1 would give m = 1 and come out as "first-to-last".
    if (n == -1) {
        out.Append("last");
        return;
    }
    // n must not be 0: with wordsForward set, 0 passes the size test below and m - 1 wraps round
    // to a huge index.
    const uint32_t m = static_cast<uint32_t>(n < 0 ? -n : n);
    // Negative positions use the words even when wordsForward is false, so -2 gives "second" and
    // then "-to-last". Positions beyond the word table fall back to digits.
    if ((n < 0 || wordsForward) && m <= kOrdinalWords.size()) out.Append(kOrdinalWords[m - 1]);
    else AppendOrdinalNumber(out, m);
    if (n < 0) out.Append("-to-last");
}

// Joins `count` items written by `item(i)`: "a", "a and b", "a, b and c".
template <typename Item>
void AppendList(FormText &out, std::size_t count, std::string_view conjunction, Item &&item) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            // Tested on the last item, so two items go straight to the conjunction with no comma,
            // and a single item never gets here.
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

}  // namespace

// Builds the phrase in a fixed order: interval, days, months, weekday condition, end. The later
// parts pick their wording from what the day part wrote, so the flags are worked out before any of
// it.
void WordRule(const Rule &rule, FormText &out) {
    const FrequencyWords &freq = WordsOf(rule.frequency);
    out.Append("every ");
    // An interval of 0 reads like 1: the singular unit without a number.
    if (rule.interval > 1) {
        out.Number(rule.interval);
        out.Append(' ');
        out.Append(freq.units);
    } else {
        out.Append(freq.unit);
    }

    std::size_t ordinals = 0;
    // An ordinal of 0 marks a plain weekday with no position, such as "Monday" as against "the
    // last Monday".
    for (std::size_t i = 0; i < rule.byDayCount; ++i) ordinals += rule.byDay[i].ordinal != 0 ? 1 : 0;
    const bool monthOrYear = rule.frequency == Frequency::Monthly || rule.frequency == Frequency::Yearly;
    // Days counted within a month ("the 15th", "the last Sunday") read "of October".
    const bool withinMonth = rule.byMonthDayCount > 0 || ordinals > 0;
    // Weekdays that only narrow given days of the month: "if it is a Friday".
    const bool weekdayCondition = rule.byMonthDayCount > 0 && rule.byDayCount > 0;

    // Only the first matching branch writes a day phrase. Weekdays given together with days of the
    // month are held back for the condition further down.
    if (rule.byMonthDayCount > 0) {
        out.Append(" on the ");
        AppendList(out, rule.byMonthDayCount, "and", [&](std::size_t i) {
            const int day = rule.byMonthDay[i];
            if (day > 0) {
                AppendOrdinalNumber(out, static_cast<uint32_t>(day));
            } else {
                // -1 becomes "last day" and -2 "second-to-last day".
                AppendPosition(out, day, true);
                out.Append(" day");
            }
        });
    } else if (rule.byYearDayCount > 0) {
        out.Append(rule.byYearDayCount == 1 ? " on day " : " on days ");
        AppendList(out, rule.byYearDayCount, "and", [&](std::size_t i) { out.Number(rule.byYearDay[i]); });
        out.Append(" of the year");
    } else if (rule.byDayCount > 0) {
        // If every weekday has a position, "the" is written once in front: " on the first Monday
        // and last Friday". In a mixed list each item brings its own word: " on the first Monday
        // and every Friday".
        const bool allOrdinal = ordinals == rule.byDayCount;
        out.Append(allOrdinal ? " on the " : " on ");
        // Monthly and yearly rules repeat a plain weekday within the period, hence " on every
        // Monday". Requiring ordinals == 0 keeps this from doubling the "every " written per item.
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
        out.Append(withinMonth ? " of " : " in ");
        // Months are numbered from 1 and the name table from 0, so a month of 0 must not reach
        // this.
        AppendList(out, rule.byMonthCount, "and", [&](std::size_t i) { out.Append(kMonthNames[rule.byMonth[i] - 1u]); });
    } else if (rule.frequency == Frequency::Yearly && withinMonth) {
        // Without months, a yearly rule's month days recur in each month ("the 15th of every
        // month"), while a weekday's position counts through the whole year.
        out.Append(rule.byMonthDayCount > 0 ? " of every month" : " of the year");
    }

    if (weekdayCondition) {
        out.Append(" if it is a ");
        // Joined with "or" because one matching weekday is enough: " on the 13th if it is a
        // Friday".
        AppendList(out, rule.byDayCount, "or", [&](std::size_t i) { out.Append(kWeekdayNames[rule.byDay[i].weekday]); });
    }

    // A count takes precedence over an end date, and a count of 0 means none was given.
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

namespace detail {

// Meant to be called with index 0, 1, 2 and so on until it returns false. True with an empty name
// means the rule lacks that part: skip it and go on. The names are literals and outlive the call,
// but value is cleared on each call.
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
            // The sign is written apart because Number is given the magnitude as unsigned. An
            // ordinal of -1 yields "-1" before the weekday code, and 0 yields the code alone.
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
        if (rule.count == 0) return true;
        name = "COUNT";
        value.Number(rule.count);
        return true;
    // COUNT and UNTIL are separate parts here, so a rule holding both reports both, whereas
    // WordRule words only the count.
    case 7:
        if (!rule.hasUntil) return true;
        name = "UNTIL";
        value.Append(rule.untilText);
        return true;
    default: return false;
    }
}

}  // namespace detail

}  // namespace vcfview::dates
