// What reading dates, wording rules and writing the forms share: small
// text helpers, the names of months, weekdays and frequencies, counts and
// ordinal numbers, and the readable form of a date-time (a rule's end date
// is written in it).  Only for the dates' own sources.
#pragma once

#include "viewer/paragraph/dates.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vcfview::dates {

// ---------------------------------------------------------------------------
// Small text helpers.

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

inline std::string_view Trim(std::string_view s) {
    if (!s.empty() && !IsBlank(s.front()) && !IsBlank(s.back())) return s;  // nearly every value
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ---------------------------------------------------------------------------
// Words.

inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};
inline constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
inline constexpr std::array<std::string_view, 7> kWeekdayCodes = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
inline constexpr std::array<std::string_view, 5> kOrdinalWords = {"first", "second", "third", "fourth", "fifth"};

struct FrequencyWords {
    std::string_view code;  // iCalendar's FREQ value
    std::string_view unit, units;
};
inline constexpr std::array<FrequencyWords, 7> kFrequencies = {{
    {"SECONDLY", "second", "seconds"},
    {"MINUTELY", "minute", "minutes"},
    {"HOURLY", "hour", "hours"},
    {"DAILY", "day", "days"},
    {"WEEKLY", "week", "weeks"},
    {"MONTHLY", "month", "months"},
    {"YEARLY", "year", "years"},
}};

inline const FrequencyWords &WordsOf(Frequency f) { return kFrequencies[static_cast<std::size_t>(f)]; }

inline void AppendCount(FormText &out, uint64_t n, std::string_view one, std::string_view many) {
    out.Number(n);
    out.Append(' ');
    out.Append(n == 1 ? one : many);
}

// 1st, 2nd, 3rd, 4th, 11th, 21st ...
inline void AppendOrdinalNumber(FormText &out, uint32_t n) {
    out.Number(n);
    const uint32_t tens = n % 100;
    if (tens >= 11 && tens <= 13) out.Append("th");
    else if (n % 10 == 1) out.Append("st");
    else if (n % 10 == 2) out.Append("nd");
    else if (n % 10 == 3) out.Append("rd");
    else out.Append("th");
}

// Sat 10 Oct 2015, 2015-10-10 06:00 UTC, 15 April, ...: the readable form of
// one date-time (in dates_format.cpp).
void AppendReadableDateTime(const DateTime &d, FormText &out);

}  // namespace vcfview::dates
