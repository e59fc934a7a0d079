// Telling a file's type from its first BEGIN line, and from its name.
#include "hostkit/file_id.h"

#include <gtest/gtest.h>

#include <string>

namespace hostkit {
namespace {

// The first test runs each row twice, once with the default answer and once with calendar passed
// as the answer otherwise. Equal values in the last two fields mean the head itself decided. A
// card and calendar pair means it decided nothing and the fallback came back.
struct FileIdCase {
    const char *what;
    std::string head;
    uint16_t expected;   // with VCF_FILE_ID_VCARD as the answer otherwise
    uint16_t otherwise;  // with VCF_FILE_ID_VCALENDAR instead
};

constexpr uint16_t kCard = VCF_FILE_ID_VCARD;
constexpr uint16_t kCalendar = VCF_FILE_ID_VCALENDAR;

// The search ends at the first BEGIN line even when it names an unknown kind: VNOTE before
// VCALENDAR gives the fallback. "BEGIN;X=1:" does not count as one, so the VEVENT after it
// decides. The byte-order mark literal is split because \xBF would otherwise swallow the hex
// digits B and E.
const FileIdCase kCases[] = {
    {"a card", "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n", kCard, kCard},
    {"a calendar", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", kCalendar, kCalendar},
    {"any case", "begin:vCalendar\nEND:VCALENDAR\n", kCalendar, kCalendar},
    {"an event alone", "BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n", kCalendar, kCalendar},
    {"a to-do alone", "BEGIN:VTODO\r\n", kCalendar, kCalendar},
    {"a journal alone", "BEGIN:VJOURNAL\r\n", kCalendar, kCalendar},
    {"free/busy alone", "BEGIN:VFREEBUSY\r\n", kCalendar, kCalendar},
    {"a time zone alone", "BEGIN:vtimezone\r", kCalendar, kCalendar},
    {"blanks around BEGIN and the colon", " \tBEGIN \t: \tVCALENDAR \r\n", kCalendar, kCalendar},
    {"the name up to what is no letter, digit or -", "BEGIN:VCALENDAR:\r\n", kCalendar, kCalendar},
    {"a parameter-like tail", "BEGIN: VEVENT;x\r\n", kCalendar, kCalendar},
    {"a longer name is another name", "BEGIN:VCALENDARX\r\n", kCard, kCalendar},
    {"lines before the first BEGIN line", "X-JUNK:a\r\n\r\nBEGIN:VCALENDAR\r\n", kCalendar, kCalendar},
    {"the first BEGIN line decides", "BEGIN:VCARD\r\nBEGIN:VCALENDAR\r\n", kCard, kCard},
    {"a first BEGIN line naming another kind", "BEGIN:VNOTE\r\nBEGIN:VCALENDAR\r\n", kCard, kCalendar},
    {"BEGIN with a parameter is no BEGIN line", "BEGIN;X=1:VCALENDAR\r\nBEGIN:VEVENT\r\n", kCalendar, kCalendar},
    {"no BEGIN line at all", "BEGIN;\r\nTZNAME:\\r\n", kCard, kCalendar},
    {"a byte-order mark hides the BEGIN", "\xEF\xBB\xBF" "BEGIN:VCALENDAR\r\n", kCard, kCalendar},
    {"nothing", "", kCard, kCalendar},
    {"BEGIN alone", "BEGIN", kCard, kCalendar},
};

TEST(FileIdTest, TheFirstBeginLineTellsTheType) {
    for (const FileIdCase &c : kCases) {
        EXPECT_EQ(FileIdOf(c.head), c.expected) << c.what;
        // Shows that a card was recognised and not just defaulted to: "BEGIN:VCARD" must stay a
        // card here, while "BEGIN:VNOTE" turns into a calendar.
        EXPECT_EQ(FileIdOf(c.head, kCalendar), c.otherwise) << c.what;
    }
}

TEST(FileIdTest, TheNameTellsTheTypeByItsExtension) {
    for (const char *path : {"a.vcs", "dir/b.ICS", "c.Vcs"}) EXPECT_EQ(FileIdOfName(path), kCalendar) << path;
    // Only the last extension of the last path part counts, so "d.ics.txt", a bare "ics" and
    // "dir.vcs/e" are all cards.
    for (const char *path : {"a.vcf", "b.vcard", "c", "-", "d.ics.txt", "ics", "dir.vcs/e"})
        EXPECT_EQ(FileIdOfName(path), kCard) << path;
}

}  // namespace
}  // namespace hostkit
