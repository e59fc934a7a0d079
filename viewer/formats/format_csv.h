// The CSV format: one row per card with the columns of a common contacts
// export, or one row per calendar entry with the columns of a common
// calendar import (see viewer/README.md for the columns and their rules).
//
// A card's row has as many e-mail, phone, address, organisation, website,
// relation, event and instant messaging groups as the card with the most of
// them, so the counts must be known before the header row is written.  They
// come from a first run of the module over the input
// (Format::wantsFirstRun), or, when several inputs share one table, from a
// first run over each of them before any row is written
// (Document::firstRunShared).  A first run keeps eight counters; a row
// keeps one card.
#pragma once

#include "viewer/formats/format.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vcfview::csv {

// How many of each repeated group the columns hold.
struct GroupCounts {
    uint32_t emails = 0;
    uint32_t phones = 0;
    uint32_t addresses = 0;
    uint32_t organizations = 0;
    uint32_t websites = 0;
    uint32_t relations = 0;
    uint32_t events = 0;
    uint32_t ims = 0;

    void merge(const GroupCounts &o);
    // Each count no higher than its cap in kGroupCaps.
    GroupCounts capped() const;
    bool operator==(const GroupCounts &) const = default;
};

// The most groups of each kind a row holds, so that one card with
// thousands of phones cannot widen every row of the table.  A card with
// more puts the rest into its last group: its Type cell and its Value
// cell (an address's Formatted cell, each of an organisation's cells) hold
// that group's text and every later one's, joined by kCollectedJoin.
inline constexpr GroupCounts kGroupCaps = {
    .emails = 10,
    .phones = 10,
    .addresses = 5,
    .organizations = 5,
    .websites = 10,
    .relations = 5,
    .events = 5,
    .ims = 5,
};
inline constexpr std::string_view kCollectedJoin = " ;; ";
// Between the values of one cell (two NOTE lines, the types of a phone).
inline constexpr std::string_view kJoin = " ::: ";

// The header row (without its line end) for contacts with `counts`, and for
// calendar entries.
std::string ContactsHeader(const GroupCounts &counts);
std::string_view CalendarHeader();

// One field as RFC 4180 writes it: in double quotes, its quotes doubled, when
// it holds a comma, a quote, a carriage return or a line feed.
void AppendField(std::string &out, std::string_view field);

// Whether a spreadsheet could take the cell for a formula: it begins with
// =, +, -, @, a tab or a carriage return, and is not plainly data (each of
// its kJoin and kCollectedJoin items a telephone number: an optional + or -, then
// digits, blanks, -, (, ) and . with a digit among them, which also covers
// the dates --04-12 and -0500; or a UTC offset such as -05:00).
bool LooksLikeFormula(std::string_view cell);
// AppendField of the cell with a ' before it when it LooksLikeFormula, so
// that it is read as text.
void AppendGuardedField(std::string &out, std::string_view cell);

// A calendar value's date and time as the columns give them: MM/DD/YYYY and
// hh:mm AM/PM of the value as written; false when it does not read as a
// date (the value is then shown as it stands, and no time).
bool CalendarDate(std::string_view value, std::string &date, std::string &time, bool *allDay);

}  // namespace vcfview::csv
