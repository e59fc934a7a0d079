/*
 * Maps numeric label IDs to their English texts. One table, sorted by ID, is the single source:
 * two arrays indexed by ID are filled from it at compile time, and LabelText tries these before
 * falling back to a binary search of the table itself. A new label therefore needs only a row in
 * the right place, and compile-time checks stop the build if the order breaks. The data is
 * constant, so no set-up call is needed and lookups share no changing state.
 */
#include "viewer/paragraph/labels.h"

#include "vcfilter.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace vcfview {
namespace {

// Sorted by ID: looked up by binary search.
constexpr LabelEntry kLabels[] = {
    // Alarm components.
    {VCF_LABEL_ALARM_RUN_TIME, "Run time"},
    {VCF_LABEL_ALARM_SNOOZE_TIME, "Snooze time"},
    {VCF_LABEL_ALARM_REPEAT, "Repeat count"},
    {VCF_LABEL_ALARM_AUDIO, "Audio content"},
    {VCF_LABEL_ALARM_TEXT, "Text"},
    // Calendar properties.
    {VCF_LABEL_ATTENDEE, "Attendee"},
    {VCF_LABEL_ATTACH, "Attachment"},
    {VCF_LABEL_AALARM, "Audio alarm"},
    {VCF_LABEL_DCREATED, "Created"},
    {VCF_LABEL_COMPLETED, "Completed"},
    {VCF_LABEL_DESCRIPTION, "Description"},
    {VCF_LABEL_DALARM, "Display alarm"},
    {VCF_LABEL_DUE, "Due"},
    {VCF_LABEL_DTEND, "End"},
    {VCF_LABEL_EXDATE, "Exception dates"},
    {VCF_LABEL_EXRULE, "Exception rule"},
    {VCF_LABEL_LAST_MODIFIED, "Last modified"},
    {VCF_LABEL_LOCATION, "Location"},
    {VCF_LABEL_MALARM, "Mail alarm"},
    {VCF_LABEL_RNUM, "Recurrences"},
    {VCF_LABEL_PALARM, "Procedure alarm"},
    {VCF_LABEL_RELATED_TO, "Related to"},
    {VCF_LABEL_RDATE, "Recurrence dates"},
    {VCF_LABEL_RRULE, "Recurrence rule"},
    {VCF_LABEL_RESOURCES, "Resources"},
    {VCF_LABEL_SEQUENCE, "Sequence"},
    {VCF_LABEL_DTSTART, "Start"},
    {VCF_LABEL_TRANSP, "Transparency"},
    {VCF_LABEL_ATTENDEE_EXPECT, "Expect"},
    {VCF_LABEL_ATTENDEE_RSVP, "RSVP"},
    // References.
    {VCF_LABEL_REF_URL, "URL"},
    {VCF_LABEL_REF_CONTENT_ID, "Content ID"},
    // Card properties.
    {VCF_LABEL_ADR, "Address"},
    {VCF_LABEL_BDAY, "Birthday"},
    {VCF_LABEL_EMAIL, "E-mail"},
    {VCF_LABEL_FN, "Formatted name"},
    {VCF_LABEL_GEO, "Geographic position"},
    {VCF_LABEL_KEY, "Key"},
    {VCF_LABEL_LOGO, "Logo"},
    {VCF_LABEL_LABEL, "Address label"},
    {VCF_LABEL_MAILER, "Mailer"},
    {VCF_LABEL_N, "Name"},
    {VCF_LABEL_NOTE, "Note"},
    {VCF_LABEL_ORG, "Organization"},
    {VCF_LABEL_PHOTO, "Photo"},
    {VCF_LABEL_REV, "Revision"},
    {VCF_LABEL_ROLE, "Role"},
    {VCF_LABEL_SOUND, "Sound"},
    {VCF_LABEL_TEL, "Telephone"},
    {VCF_LABEL_TITLE, "Title"},
    {VCF_LABEL_TZ, "Time zone"},
    {VCF_LABEL_UID, "Unique identifier"},
    {VCF_LABEL_URL, "URL"},
    {VCF_LABEL_VERSION, "Version"},
    // Name components.
    {VCF_LABEL_N_FAMILY, "Family name"},
    {VCF_LABEL_N_GIVEN, "Given name"},
    {VCF_LABEL_N_ADDITIONAL, "Additional names"},
    {VCF_LABEL_N_PREFIX, "Prefix"},
    {VCF_LABEL_N_SUFFIX, "Suffix"},
    // Address components.
    {VCF_LABEL_ADR_POBOX, "Post office box"},
    {VCF_LABEL_ADR_EXTENDED, "Extended address"},
    {VCF_LABEL_ADR_STREET, "Street"},
    {VCF_LABEL_ADR_LOCALITY, "Locality"},
    {VCF_LABEL_ADR_REGION, "Region"},
    {VCF_LABEL_ADR_POSTCODE, "Postal code"},
    {VCF_LABEL_ADR_COUNTRY, "Country"},
    // TYPE labels, in the order of the TYPE keywords.
    {79424, "Domestic"},
    {79425, "International"},
    {79426, "Postal"},
    {79427, "Parcel"},
    {79428, "Home"},
    {79429, "Work"},
    {79430, "Preferred"},
    {79431, "Voice"},
    {79432, "Fax"},
    {79433, "Message"},
    {79434, "Cell"},
    {79435, "Pager"},
    {79436, "BBS"},
    {79437, "Modem"},
    {79438, "Car"},
    {79439, "ISDN"},
    {79440, "Video"},
    {79441, "AOL"},
    {79442, "AppleLink"},
    {79443, "AT&T Mail"},
    {79444, "CompuServe"},
    {79445, "eWorld"},
    {79446, "Internet"},
    {79447, "IBM Mail"},
    {79448, "MCI Mail"},
    {79449, "PowerShare"},
    {79450, "Prodigy"},
    {79451, "Telex"},
    {79452, "X.400"},
    {79453, "X.509"},
    {79454, "PGP"},
    // Attachments, priority, summary, mail alarm address.
    {VCF_LABEL_UNNAMED_ATTACHMENT, "Attachment"},
    {VCF_LABEL_PRIORITY, "Priority"},
    {VCF_LABEL_SUMMARY, "Summary"},
    {VCF_LABEL_ALARM_EMAIL, "E-mail address"},
    // Shared labels.
    {VCF_LABEL_CATEGORIES, "Categories"},
    {VCF_LABEL_ATTENDEE_STATUS, "Status"},
    // vCard 4.0 properties, GENDER's components and TYPE values.
    {VCF_LABEL_KIND, "Kind"},
    {VCF_LABEL_GENDER, "Gender"},
    {VCF_LABEL_ANNIVERSARY, "Anniversary"},
    {VCF_LABEL_LANG, "Language"},
    {VCF_LABEL_IMPP, "Instant messaging"},
    {VCF_LABEL_RELATED, "Related"},
    {VCF_LABEL_MEMBER, "Member"},
    {VCF_LABEL_CLIENTPIDMAP, "Client PID map"},
    {VCF_LABEL_SOURCE, "Source"},
    {VCF_LABEL_FBURL, "Free/busy URL"},
    {VCF_LABEL_CALURI, "Calendar URL"},
    {VCF_LABEL_CALADRURI, "Calendar request address"},
    {VCF_LABEL_XML, "XML"},
    {VCF_LABEL_GENDER_SEX, "Sex"},
    {VCF_LABEL_GENDER_IDENTITY, "Gender identity"},
    {VCF_LABEL_TYPE_TEXT, "Text"},
    {VCF_LABEL_TYPE_TEXTPHONE, "Text phone"},
    // iCalendar: entries, nested components, properties, attendee parameters.
    {VCF_LABEL_EVENT, "Event"},
    {VCF_LABEL_TODO, "To-do"},
    {VCF_LABEL_JOURNAL, "Journal entry"},
    {VCF_LABEL_FREEBUSY_ENTRY, "Free/busy"},
    {VCF_LABEL_TIMEZONE_ENTRY, "Time zone"},
    {VCF_LABEL_ALARM, "Alarm"},
    {VCF_LABEL_STANDARD_TIME, "Standard time"},
    {VCF_LABEL_DAYLIGHT_TIME, "Daylight time"},
    {VCF_LABEL_DTSTAMP, "Time stamp"},
    {VCF_LABEL_ACTION, "Action"},
    {VCF_LABEL_TRIGGER, "Trigger"},
    {VCF_LABEL_REPEAT, "Repeat"},
    {VCF_LABEL_DURATION, "Duration"},
    {VCF_LABEL_ORGANIZER, "Organizer"},
    {VCF_LABEL_CONTACT, "Contact"},
    {VCF_LABEL_COMMENT, "Comment"},
    {VCF_LABEL_RECURRENCE_ID, "Recurrence ID"},
    {VCF_LABEL_TZID, "Time zone ID"},
    {VCF_LABEL_TZNAME, "Time zone name"},
    {VCF_LABEL_TZOFFSETFROM, "Offset from"},
    {VCF_LABEL_TZOFFSETTO, "Offset to"},
    {VCF_LABEL_TZURL, "Time zone URL"},
    {VCF_LABEL_PERCENT_COMPLETE, "Percent complete"},
    {VCF_LABEL_FREEBUSY, "Free/busy time"},
    {VCF_LABEL_METHOD, "Method"},
    {VCF_LABEL_CALSCALE, "Calendar scale"},
    {VCF_LABEL_REQUEST_STATUS, "Request status"},
    {VCF_LABEL_COLOR, "Color"},
    {VCF_LABEL_CONFERENCE, "Conference"},
    {VCF_LABEL_IMAGE, "Image"},
    {VCF_LABEL_PARAM_CN, "Name"},
    {VCF_LABEL_PARAM_PARTSTAT, "Participation"},
    {VCF_LABEL_PARAM_DELEGATED_TO, "Delegated to"},
    {VCF_LABEL_PARAM_DELEGATED_FROM, "Delegated from"},
    {VCF_LABEL_PARAM_SENT_BY, "Sent by"},
    {VCF_LABEL_CLASS, "Classification"},
    // What address books write in cards.
    {VCF_LABEL_NICKNAME, "Nickname"},
    {VCF_LABEL_PRODID, "Product"},
    {VCF_LABEL_SORT_STRING, "Sort as"},
    {VCF_LABEL_PHONETIC_FIRST_NAME, "Phonetic first name"},
    {VCF_LABEL_PHONETIC_MIDDLE_NAME, "Phonetic middle name"},
    {VCF_LABEL_PHONETIC_LAST_NAME, "Phonetic last name"},
    {VCF_LABEL_MAIDEN_NAME, "Maiden name"},
    {VCF_LABEL_DATE, "Date"},
    {VCF_LABEL_RELATED_NAME, "Related name"},
    {VCF_LABEL_SPOUSE, "Spouse"},
    {VCF_LABEL_MANAGER, "Manager"},
    {VCF_LABEL_ASSISTANT, "Assistant"},
    {VCF_LABEL_PROFESSION, "Profession"},
    {VCF_LABEL_DEPARTMENT, "Department"},
    {VCF_LABEL_OFFICE, "Office"},
    {VCF_LABEL_BLOG, "Blog"},
    {VCF_LABEL_VIDEO_CHAT, "Video chat"},
    {VCF_LABEL_FILE_AS, "File as"},
    {VCF_LABEL_CARD, "Card"},
    // The words of item groups' labels and of Android's kinds.
    {VCF_LABEL_WORD_HOME_PAGE, "Home page"},
    {VCF_LABEL_WORD_OTHER, "Other"},
    {VCF_LABEL_WORD_MOBILE, "Mobile"},
    {VCF_LABEL_WORD_MAIN, "Main"},
    {VCF_LABEL_WORD_HOME_FAX, "Home fax"},
    {VCF_LABEL_WORD_WORK_FAX, "Work fax"},
    {VCF_LABEL_WORD_OTHER_FAX, "Other fax"},
    {VCF_LABEL_WORD_IPHONE, "iPhone"},
    {VCF_LABEL_WORD_SPOUSE, "Spouse"},
    {VCF_LABEL_WORD_CHILD, "Child"},
    {VCF_LABEL_WORD_MOTHER, "Mother"},
    {VCF_LABEL_WORD_FATHER, "Father"},
    {VCF_LABEL_WORD_PARENT, "Parent"},
    {VCF_LABEL_WORD_BROTHER, "Brother"},
    {VCF_LABEL_WORD_SISTER, "Sister"},
    {VCF_LABEL_WORD_FRIEND, "Friend"},
    {VCF_LABEL_WORD_RELATIVE, "Relative"},
    {VCF_LABEL_WORD_PARTNER, "Partner"},
    {VCF_LABEL_WORD_ASSISTANT, "Assistant"},
    {VCF_LABEL_WORD_ASSISTANT_PHONE, "Assistant's phone"},
    {VCF_LABEL_WORD_MANAGER, "Manager"},
    {VCF_LABEL_WORD_SCHOOL, "School"},
    {VCF_LABEL_WORD_DOMESTIC_PARTNER, "Domestic partner"},
    {VCF_LABEL_WORD_REFERRED_BY, "Referred by"},
    // Instant messaging services.
    {VCF_LABEL_SERVICE_AIM, "AIM"},
    {VCF_LABEL_SERVICE_ICQ, "ICQ"},
    {VCF_LABEL_SERVICE_JABBER, "Jabber"},
    {VCF_LABEL_SERVICE_MSN, "MSN"},
    {VCF_LABEL_SERVICE_YAHOO, "Yahoo"},
    {VCF_LABEL_SERVICE_SKYPE, "Skype"},
    {VCF_LABEL_SERVICE_GOOGLE_TALK, "Google Talk"},
    {VCF_LABEL_SERVICE_QQ, "QQ"},
    {VCF_LABEL_SERVICE_GADU_GADU, "Gadu-Gadu"},
    {VCF_LABEL_SERVICE_GROUPWISE, "GroupWise"},
    {VCF_LABEL_SERVICE_SIP, "SIP"},
};

// Compares each entry with the one before it. Using >= rejects equal IDs as well as descending
// ones, so an ID can have only one text.
constexpr bool Sorted() {
    // Starts at 1 because each step looks back at i - 1.
    for (std::size_t i = 1; i < std::size(kLabels); ++i) {
        if (kLabels[i - 1].id >= kLabels[i].id) return false;
    }
    return true;
}
// Most rows name their ID by a constant, so a misplaced row is hard to spot by eye. Here it fails
// the build instead of making the binary search miss entries.
static_assert(Sorted(), "label table must be sorted by ID, without duplicates");
// Both ends belong to the range, hence the + 1. The rows above write these IDs as plain numbers,
// 79424 to 79454, which makes 79454 - 79424 + 1 = 31. Only the length of the range is tested here,
// so if the constants move, the numbers in the rows must be changed along with them.
static_assert(VCF_LABEL_TYPE_LAST - VCF_LABEL_TYPE_FIRST + 1 == 31, "31 TYPE labels");

}  // namespace

namespace {

// IDs from the first of the table on, looked up directly; the rest by
// binary search.
constexpr uint32_t kDirectFirst = 79355;
// The window covers IDs 79355 to 80378. Each ID in it takes one string_view whether or not it has
// a label, so widening the window trades memory for fewer searches.
constexpr uint32_t kDirectCount = 1024;
// Filled by a lambda that runs at compile time, so the array is ready before any code runs and
// cannot drift from the table. The slot is the ID minus the first one: 79424, "Domestic", lands in
// slot 69.
constexpr std::array<std::string_view, kDirectCount> kDirect = [] {
    // The braces make every slot an empty view, and IDs without a row keep it. That is how a gap
    // is told from a label later on.
    std::array<std::string_view, kDirectCount> texts{};
    // Entries outside the window are passed over, not lost: they remain in the table for the other
    // lookups.
    for (const LabelEntry &e : kLabels)
        if (e.id >= kDirectFirst && e.id - kDirectFirst < kDirectCount) texts[e.id - kDirectFirst] = e.text;
    return texts;
}();

// The extensions' block, looked up the same way.
constexpr uint32_t kExtensionCount = VCF_LABEL_EXTENSION_LAST - VCF_LABEL_EXTENSION_FIRST + 1;
// Sized from the block's first and last IDs, both included, so it follows the constants if the
// block grows. An ID in the block without a row stays an empty view.
constexpr std::array<std::string_view, kExtensionCount> kExtension = [] {
    std::array<std::string_view, kExtensionCount> texts{};
    // Walks the whole table again and keeps only the block's rows, so their position in the table
    // does not matter here.
    for (const LabelEntry &e : kLabels)
        if (e.id >= VCF_LABEL_EXTENSION_FIRST && e.id <= VCF_LABEL_EXTENSION_LAST)
            texts[e.id - VCF_LABEL_EXTENSION_FIRST] = e.text;
    return texts;
}();

// Accepts 0x20 (space) to 0x7E (tilde), which shuts out control characters and anything beyond
// ASCII. Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
// where it is unsigned, they fail the second.
constexpr bool AllPrintableAscii() {
    for (const LabelEntry &e : kLabels)
        for (const char *p = e.text; *p != '\0'; ++p)
            if (*p < 0x20 || *p > 0x7E) return false;
    return true;
}

}  // namespace

// Makes the check callable from outside, since the table and AllPrintableAscii are local to this
// file. The result depends on the table alone and is the same on every call.
bool LabelsArePrintableAscii() { return AllPrintableAscii(); }

// Tries the window, then the extensions' block, then the search, and returns an empty view for an
// ID without a label. The views point at string literals, so they stay valid for the whole run and
// callers need not copy or free them.
std::string_view LabelText(uint32_t id) {
    // An ID inside the window is answered here even when its slot is empty. No search has to
    // follow, because the slots were filled from the same table. For example, 79428 reads slot 73
    // and gives "Home".
    if (id >= kDirectFirst && id - kDirectFirst < kDirectCount) return kDirect[id - kDirectFirst];
    // Both ends are tested before subtracting, so the index stays within the array, whose size
    // comes from the same two constants.
    if (id >= VCF_LABEL_EXTENSION_FIRST && id <= VCF_LABEL_EXTENSION_LAST)
        return kExtension[id - VCF_LABEL_EXTENSION_FIRST];
    const auto *end = std::end(kLabels);
    // Finds the first entry whose ID is not below the wanted one, which relies on the ascending
    // order asserted above. The lambda takes an entry and a bare ID because the two sides differ
    // in type.
    const auto *it = std::lower_bound(std::begin(kLabels), end, id,
                                      [](const LabelEntry &e, uint32_t key) { return e.id < key; });
    // For an unknown ID the search stops at the next larger entry or at the end, so both cases are
    // checked. The end test must come first, as there is no entry there to read.
    if (it == end || it->id != id) return {};
    return it->text;
}

// Gives access to the complete table, including rows that LabelText serves from the arrays, in
// ascending order of ID. count is written without a check and must point to a valid object.
const LabelEntry *LabelTable(std::size_t *count) {
    *count = std::size(kLabels);
    // The array has static storage: the pointer stays valid for the whole run, and the caller must
    // neither free it nor write through it.
    return kLabels;
}

}  // namespace vcfview
