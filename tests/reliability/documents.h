// Small documents of our own for the injection suites: together they reach
// every kind of paragraph, both kinds of embedded object, nested cards,
// several sections, quoted-printable, UTF-8 and folding.  A few files of the
// shared corpus are added by name where present.
#pragma once

#include "support/support.h"

#include <string>
#include <utility>
#include <vector>

namespace hostkit {

inline const char *const kCardSet =
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N:Doe;John;Q.;Dr.;Jr.\r\n"
    "FN:John Doe\r\n"
    "TITLE;ENCODING=QUOTED-PRINTABLE:Head=0D=0Aof R&D=\r\n"
    " and more\r\n"
    "ORG:Example Inc.;Research\r\n"
    "TEL;HOME;VOICE:+1 555 0100\r\n"
    "TEL;WORK;FAX:+1 555 0199\r\n"
    "EMAIL;INTERNET;PREF:john@example.com\r\n"
    "ADR;WORK:;;1 Main St;Springfield;IL;62701;USA\r\n"
    "NOTE;CHARSET=UTF-8:caf\xC3\xA9 \xF0\x9F\x98\x80 folded\r\n"
    "  on\r\n"
    "PHOTO;ENCODING=BASE64;TYPE=GIF:\r\n"
    "    R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\r\n"
    "\r\n"
    "AGENT:\r\n"
    "BEGIN:VCARD\r\n"
    "N:Friday;Fred\r\n"
    "END:VCARD\r\n"
    "X-CUSTOM;X-PARAM=1:custom value\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "FN:Ann\\, Second\r\n"
    "N:Second;Ann;;;\r\n"
    "KEY;ENCODING=b:TUlJQ2FqQ0NBZE9nQXdJQkFnSUNCQQ==\r\n"
    "URL:http://example.com/\r\n"
    "END:VCARD\r\n";

inline const char *const kCalendarSet =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:1.0\r\n"
    "BEGIN:VEVENT\r\n"
    "SUMMARY:Meeting\r\n"
    "LOCATION:Room 1\r\n"
    "DTSTART:20240101T100000Z\r\n"
    "ATTENDEE;ROLE=OWNER;STATUS=CONFIRMED:a@example.com\r\n"
    "ATTACH;VALUE=BINARY;ENCODING=BASE64;X-FILENAME=a.txt:aGVsbG8gd29ybGQ=\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VTODO\r\n"
    "SUMMARY;ENCODING=QUOTED-PRINTABLE:Buy=20milk\r\n"
    "STATUS:NEEDS ACTION\r\n"
    "END:VTODO\r\n"
    "END:VCALENDAR\r\n";

inline const char *const kICalendarSet =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "BEGIN:VTIMEZONE\r\n"
    "TZID:Europe/Berlin\r\n"
    "BEGIN:STANDARD\r\n"
    "TZOFFSETTO:+0100\r\n"
    "END:STANDARD\r\n"
    "END:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\n"
    "BEGIN:VALARM\r\n"
    "ACTION:DISPLAY\r\n"
    "END:VALARM\r\n"
    "SUMMARY:Review\r\n"
    "DTSTART;TZID=Europe/Berlin:20240301T090000\r\n"
    "ATTENDEE;CN=\"Ann Example\";PARTSTAT=ACCEPTED:mailto:a@example.com\r\n"
    "ATTACH;FMTTYPE=text/plain;ENCODING=BASE64;VALUE=BINARY;FILENAME=a.txt:aGVsbG8gd29ybGQ=\r\n"
    "END:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// Corpus files that the injection suites add when they are present.
inline const std::vector<std::string> kCorpusPicks = {
    "android-v21_base64_no_2_crlf.vcf",
    "android-v21_multiple_entry.vcf",
    "eds-data_vcards_logo-1.vcf",
    "kcalcore-Compat_AppleICal_1.5.ics",
};

// The documents above and the corpus picks: (name, bytes).
inline std::vector<std::pair<std::string, std::string>> InjectionDocuments() {
    std::vector<std::pair<std::string, std::string>> docs = {
        {"card-set", kCardSet}, {"calendar-set", kCalendarSet}, {"icalendar-set", kICalendarSet}};
    for (const std::string &name : kCorpusPicks) {
        const std::string bytes = vcftest::ReadFile(vcftest::CorpusDir() + "/" + name);
        if (!bytes.empty()) docs.emplace_back(name, bytes);
    }
    return docs;
}

}  // namespace hostkit
