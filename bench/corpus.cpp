// The corpus generator: word pools, encoders and one writer per format; see
// corpus.h.  Every random draw is a statement of its own (never two in the
// arguments of one call or the operands of one expression, whose order C++
// leaves open), so that a seed makes the same text under GCC and Clang; the
// draws are in the order GCC took them when they were not, so that the
// inputs, and the trace hashes pinned for them, stay as they were.
#include "corpus.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace vcfcorpus {
namespace {

// ---------------------------------------------------------------------------
// Deterministic random numbers: splitmix64 seeding a xoshiro256** generator.
// ---------------------------------------------------------------------------
class Rng {
public:
    // Expands one 64-bit seed into the four state words. The counter moves by an odd constant, so
    // the four inputs differ, and the mixing steps are reversible, so the four words differ too.
    // At most one of them can be zero, which keeps the state from being all zero, a value the
    // generator could never leave.
    explicit Rng(uint64_t seed) {
        for (auto &word : state_) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }
    // The result comes from the state as it stands before the update. Each call moves the one
    // shared state on, so adding or dropping a single draw anywhere changes all the text that
    // follows it.
    uint64_t next() {
        const uint64_t result = rotl(state_[1] * 5, 7) * 9;
        // Saved first because state_[1] is overwritten three lines further down, while the shift
        // has to use its old value.
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }
    // Uniform in [0, n) for n > 0 (multiply-shift; bias is irrelevant here).
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
    // Uniform in [lo, hi].
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    // True with the given percentage.
    bool percent(uint32_t p) { return below(100) < p; }
    // The array length is deduced, so a pool can grow without touching its callers, but any change
    // of length or order alters the text a seed gives. An entry listed twice is drawn twice as
    // often.
    template <size_t N>
    const char *pick(const char *const (&items)[N]) { return items[below(N)]; }

private:
    // k must lie between 1 and 63: with 0 the right shift would be by 64 bits, which is undefined.
    // The calls here use 7 and 45.
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t state_[4];
};

// ---------------------------------------------------------------------------
// Word pools.  Roughly a third of the names carry non-ASCII letters (Latin,
// Cyrillic, Greek, CJK) so that the 8-bit paths are exercised.
// ---------------------------------------------------------------------------
const char *const kGivenNames[] = {
    "John", "Mary", "Robert", "Patricia", "Michael", "Jennifer", "William", "Linda",
    "David", "Elizabeth", "Richard", "Barbara", "Joseph", "Susan", "Thomas", "Jessica",
    "Charles", "Sarah", "Daniel", "Karen", "Matthew", "Nancy", "Anthony", "Lisa",
    "Mark", "Betty", "Paul", "Margaret", "Steven", "Sandra", "Andrew", "Ashley",
    "Kevin", "Emily", "Brian", "Donna", "George", "Michelle", "Edward", "Carol",
    "Ronald", "Amanda", "Timothy", "Melissa", "Jason", "Deborah", "Jeffrey", "Stephanie",
    "José", "Zoë", "Łukasz", "Søren", "François", "Begoña", "Jürgen", "Ångström",
    "Håkon", "Małgorzata", "Çağlar", "Dvořák", "Ines", "Chloé", "Renée", "Björn",
    "Владимир", "Наталья", "Ἀλέξανδρος", "Ελένη", "美咲", "太郎", "Nguyễn", "Thảo",
};
// O'Brien is plain ASCII but holds an apostrophe, which mailLocal has to leave out of a mail
// address.
const char *const kFamilyNames[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
    "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas",
    "Taylor", "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson", "White",
    "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson", "Walker", "Young",
    "Allen", "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores",
    "Müller", "Schäfer", "Weiß", "Núñez", "Ødegård", "Wójcik", "Kovačević", "Groß",
    "Lefèvre", "Østergaard", "Łukasiewicz", "Šimková", "Peña", "Gödel", "Çelik", "Jäger",
    "Иванов", "Смирнова", "Παπαδόπουλος", "佐藤", "鈴木", "Trần", "Phạm", "O'Brien",
};
// The repeated empty strings are weights: 4 of the 11 entries are empty, so about 36 of 100 people
// have no middle name. The prefixes, suffixes, departments and regions work the same way.
const char *const kMiddleNames[] = {"", "", "", "", "A.", "J.", "Marie", "Lee", "Ann", "Luis", "K."};
const char *const kPrefixes[] = {"", "", "", "", "", "Dr.", "Mr.", "Ms.", "Prof.", "Mrs."};
const char *const kSuffixes[] = {"", "", "", "", "", "", "Jr.", "Sr.", "III", "PhD"};
// Some names hold a comma or a semicolon, so the 3.0 writer has real separators to escape within a
// field.
const char *const kCompanies[] = {
    "Acme Corporation", "Globex", "Initech", "Umbrella Holdings", "Stark Industries",
    "Wayne Enterprises", "Hooli", "Vandelay Industries", "Soylent Foods", "Tyrell Systems",
    "Müller & Söhne GmbH", "Société Générale d'Électricité", "Nordisk Ærø A/S", "Ημερολόγιο ΑΕ",
    "ООО Ромашка", "株式会社山田製作所", "Blue Sky Logistics, Inc.", "Smith; Jones & Partners",
    "Cyberdyne", "Oceanic Airlines", "Northwind Traders", "Contoso Ltd.", "Fabrikam",
};
const char *const kDepartments[] = {
    "", "", "Sales", "Engineering", "Marketing", "Finance", "Human Resources", "Research",
    "Customer Support", "Legal", "Operations", "Entwicklung", "Comptabilité", "Logistik",
};
const char *const kTitles[] = {
    "Software Engineer", "Senior Account Manager", "Chief Executive Officer", "Product Owner",
    "Director of Operations", "Office Manager", "Sales Representative", "Consultant",
    "Geschäftsführer", "Ingénieur d'études", "Técnico de Sistemas", "Projektleiterin",
    "Главный бухгалтер", "部長", "Lead Designer", "Nurse Practitioner", "Attorney at Law",
};
const char *const kStreets[] = {
    "123 Main Street", "42 Elm Avenue", "7 Harbour Road", "1600 Amphitheatre Parkway",
    "221B Baker Street", "Hauptstraße 5", "Königsallee 92", "12 rue de l'Église",
    "Calle de Alcalá 48", "Øster Allé 3", "ul. Marszałkowska 104", "Václavské náměstí 1",
    "ул. Тверская, д. 7", "千代田1-1", "350 Fifth Avenue, Suite 6500", "PO Box 1234",
};
const char *const kCities[] = {
    "Springfield", "Boston", "San Francisco", "London", "München", "Köln", "Paris",
    "Montréal", "Madrid", "København", "Warszawa", "Praha", "Москва", "東京", "Zürich",
    "São Paulo", "Reykjavík", "Malmö", "Kraków", "Athína",
};
const char *const kRegions[] = {"", "", "CA", "MA", "NY", "Bayern", "Île-de-France", "QC", "Hovedstaden"};
const char *const kCountries[] = {
    "USA", "United Kingdom", "Deutschland", "France", "Canada", "España", "Danmark",
    "Polska", "Česká republika", "Россия", "日本", "Schweiz", "Brasil", "Ísland",
};
const char *const kMailDomains[] = {
    "example.com", "example.org", "example.net", "mail.example", "corp.example.com",
    "post.example.de", "courriel.example.fr",
};
// card21 takes entries 0, 9 and 10 by index for its folded plain note and relies on their being
// ASCII. Inserting or reordering sentences must keep ASCII text at those three places.
const char *const kSentences[] = {
    "Met at the annual conference in Lisbon; follow up about the contract renewal.",
    "Prefers to be called after 10 am. Do not call on weekends!",
    "Birthday party planned for next month — remember to bring the cake.",
    "Rückruf erbeten wegen der Lieferung vom Dienstag, bitte Frau Müller fragen.",
    "Réunion prévue à l'hôtel de ville, apporter les documents signés.",
    "Llamar antes del viernes para confirmar la reserva del salón.",
    "Kontaktperson for prosjektet i Ålesund, svarer raskt på e-post.",
    "Позвонить насчёт договора поставки и уточнить сроки оплаты.",
    "来週の会議の資料を送付してください。よろしくお願いします。",
    "Allergic to peanuts. Gift ideas: books, tea, gardening tools.",
    "Account number 4471-22, billing address differs from the shipping address.",
    "Συνάντηση την Πέμπτη στις 10:00 στο γραφείο της Αθήνας.",
    "Old number until March, the new office line is listed under work.",
    "Introduced by Sam; interested in the beta programme and the API.",
};
const char *const kEventSummaries[] = {
    "Team meeting", "Project kick-off", "Dentist appointment", "Lunch with Anna",
    "Quarterly review", "Flight to Berlin", "Kundentermin Köln", "Réunion budgétaire",
    "Yoga class", "Call with supplier", "Board meeting", "Sprint planning",
    "Geburtstag Oma", "Концерт", "歓迎会", "Parent-teacher conference",
};
const char *const kTodoSummaries[] = {
    "Renew passport", "Submit expense report", "Buy groceries", "Book hotel",
    "Steuererklärung abgeben", "Prepare slides", "Call plumber", "Rédiger le rapport",
    "Pay electricity bill", "Order business cards",
};
const char *const kLocations[] = {
    "Conference room B", "Main office, 3rd floor", "Café Zentral", "Online",
    "Hôtel de Ville", "Terminal 2", "Room 101", "Büro Düsseldorf", "Skype",
};
const char *const kCategories[] = {
    "MEETING", "BUSINESS", "PERSONAL", "APPOINTMENT", "HOLIDAY", "TRAVEL", "PHONE CALL",
    "MISCELLANEOUS", "SPECIAL OCCASION", "VACATION",
};
const char *const kRoles[] = {"ATTENDEE", "ORGANIZER", "OWNER", "DELEGATE"};
// Attendee states as exporters write them in the parameter (without the
// space of the property value NEEDS ACTION, which several parsers refuse
// inside a parameter).
const char *const kStatuses[] = {"NEEDS-ACTION", "ACCEPTED", "DECLINED", "TENTATIVE", "CONFIRMED", "SENT"};
// These are in the compact vCalendar 1.0 rule grammar, not the FREQ= form of iCalendar, and are
// written after RRULE: unchanged.
const char *const kRrules[] = {
    "D1 #5", "W1 MO WE FR #10", "W2 TU #0", "MD1 15 #12", "MP1 1+ MO #6", "YM1 6 #3", "D2 20241231T000000Z",
};
const char *const kProdIds[] = {
    "-//Nokia Mobile Phones//NONSGML Calendar//EN", "-//Sony Ericsson//Calendar 1.0//EN",
    "-//Mail Program//vCalendar export 1.0//EN",
};
const char *const kSocial[] = {"twitter", "facebook", "linkedin", "flickr", "myspace"};

// ---------------------------------------------------------------------------
// Text helpers.
// ---------------------------------------------------------------------------
constexpr const char *kCrlf = "\r\n";

// The loop variable is unsigned on purpose: where plain char is signed, bytes from 0x80 up would
// be negative and the test would never fire. Empty text counts as ASCII.
bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Writes one triplet, for instance =C3 for the byte 0xC3. Quoted-printable asks for upper-case
// digits, and the unsigned parameter keeps c >> 4 within 0 to 15.
void appendHex(std::string &out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out += '=';
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Appends `text` quoted-printable encoded.  `column` is the column at which the
// text starts (after NAME;PARAMS:).  Lines are broken with a soft line break
// ("=" at the end) so that no line exceeds 76 characters; the break falls
// between encoded triplets, so it often splits a UTF-8 sequence (=C3= CRLF
// =A9), as real encoders do.  LF in the text becomes =0D=0A.
void appendQuotedPrintable(std::string &out, std::string_view text, size_t column) {
    // Holds the encoded form of one input byte: one character as is, three for a triplet, or six
    // for a line feed. It lives outside the loop so that its storage is reused.
    std::string token;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        token.clear();
        // Text is expected to use a bare LF. A CR in the input would take the next branch and give
        // its own =0D, so CR LF would come out as =0D=0D=0A.
        if (c == '\n') {
            appendHex(token, '\r');
            appendHex(token, '\n');
        } else if (c == '=' || c < 0x20 || c >= 0x7F || (c == ' ' && i + 1 == text.size())) {
            // The equals sign is encoded because it introduces triplets, and a space at the very
            // end because trailing white space can be lost on the way. Control characters, DEL and
            // bytes from 0x80 up come here too.
            appendHex(token, c);
        } else {
            token += static_cast<char>(c);
        }
        // Never split one triplet; =0D=0A may be split between its triplets.
        // A space that would start a continuation line is written =20, so
        // that the line cannot be taken for a folded one.
        for (size_t k = 0; k < token.size();) {
            // An equals sign in the token can only open a triplet, since a literal one has already
            // become =3D.
            const size_t unit = token[k] == '=' ? 3 : 1;
            // The limit is 75, not 76, to leave room for the equals sign of the soft break. At
            // column 73 a triplet would reach 76, so the line is broken first; a single character
            // still fits at column 74.
            if (column + unit > 75) {
                out += '=';
                out += kCrlf;
                column = 0;
            }
            if (column == 0 && unit == 1 && (token[k] == ' ' || token[k] == '\t')) {
                appendHex(out, static_cast<unsigned char>(token[k]));
                column += 3;
            } else {
                out.append(token, k, unit);
                column += unit;
            }
            k += unit;
        }
    }
}

// vCard 2.1 folding: a line longer than 75 characters is broken before a
// space, which then starts the continuation line (2.1 keeps that white space).
void appendFolded21(std::string &out, std::string_view line) {
    while (line.size() > 75) {
        // The search starts at index 75, so a space there is still usable: the piece before it is
        // exactly 75 characters long.
        size_t cut = line.rfind(' ', 75);
        // The lower bound also makes the loop end. After the first pass the line starts with a
        // space, and if that were the last one found, cut would be 0 and nothing would be removed.
        // The rest is then written whole, even beyond 75 characters.
        if (cut == std::string_view::npos || cut < 20) break;  // a long word stays whole
        out.append(line.substr(0, cut));
        out += kCrlf;
        line.remove_prefix(cut);  // the space leads the next line
    }
    out.append(line);
    out += kCrlf;
}

// vCard 3.0 folding: at most 75 octets a line, continuation lines start with
// one space; a UTF-8 sequence is not split.
void appendFolded30(std::string &out, std::string_view line) {
    size_t limit = 75;
    while (line.size() > limit) {
        // cut is the index of the first byte of the next line, and it moves back while that byte
        // is a UTF-8 continuation byte. With a two-byte letter at 74 and 75, cut goes from 75 to
        // 74 and the letter moves down whole. Stopping at 1 means each pass removes something.
        size_t cut = limit;
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line.substr(0, cut));
        out += kCrlf;
        out += ' ';
        line.remove_prefix(cut);
        limit = 74;  // the leading space counts
    }
    out.append(line);
    out += kCrlf;
}

// vCard 3.0 text escaping: backslash, comma, semicolon and line feed.
std::string escape30(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // One pass over the input, so the backslashes added here are not escaped again: a, b; c\d
        // becomes a\, b\; c\\d. Call it on each field before joining, or the separators between
        // fields would be escaped as well.
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ',': out += "\\,"; break;
        case ';': out += "\\;"; break;
        // A real line feed would end the property, so it is written as two characters, a backslash
        // and the letter n.
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits: FF D8 FF splits into 63,
// 61, 35 and 63, giving /9j/. The output has no line breaks; wrapping is left to the card writers.
void appendBase64(std::string &out, const unsigned char *data, size_t size) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        // No mask is needed for the top digit, since v is below 2 to the 24th.
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left over gives two digits and two pad signs, two bytes give three digits and one
    // pad sign, and with none left nothing is added. The output length is thus a multiple of four.
    if (size - i == 1) {
        const uint32_t v = uint32_t{data[i]} << 16;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
}

// Base64 text of a small JPEG-looking picture whose encoded size lies
// between 2 and 6 KB.
std::string photoBase64(Rng &rng) {
    // 1536 bytes encode to 2048 characters and 4600 to 6136. The lower bound also keeps the 13
    // header bytes and the two closing bytes from overlapping.
    const size_t bytes = rng.range(1536, 4600);
    std::string raw(bytes, '\0');
    static const unsigned char header[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01};
    for (size_t i = 0; i < bytes; ++i)
        raw[i] = i < sizeof header ? static_cast<char>(header[i]) : static_cast<char>(rng.next() >> 56);
    // The last two bytes are overwritten after the random fill, so draws were spent on them as
    // well. Skipping those draws would shift everything after the picture.
    raw[bytes - 2] = static_cast<char>(0xFF);
    raw[bytes - 1] = static_cast<char>(0xD9);
    std::string out;
    appendBase64(out, reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
    return out;
}

// Changes only A to Z and does not consult the locale, so the bytes of UTF-8 letters pass through
// untouched and the result is the same on every machine.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Mail local part from a name: ASCII letters only, else a user number.
std::string mailLocal(Rng &rng, std::string_view given, std::string_view family) {
    std::string out;
    // Either branch costs exactly one draw, for the separator or for the number. A single
    // non-ASCII name is enough to choose the number.
    if (isAscii(given) && isAscii(family)) {
        out = lower(given);
        out += rng.percent(50) ? '.' : '_';
        // Only the family name is filtered, since the ASCII given names in the pool are letters
        // throughout: John O'Brien becomes john.obrien or john_obrien. The loop keeps the
        // temporary string from lower alive until it ends.
        for (char c : lower(family))
            if (c >= 'a' && c <= 'z') out += c;
    } else {
        out = "user";
        out += std::to_string(rng.range(100, 99999));
    }
    return out;
}

std::string phoneNumber(Rng &rng) {
    char buf[40];
    // The parts are drawn last to first, one statement each, so that every
    // compiler makes the same text of a seed.
    switch (rng.below(4)) {
    case 0: {
        // Declarators separated by commas are initialised from left to right, so this order is
        // fixed, unlike that of function arguments. The zero padding keeps the width: a d of 42
        // prints as 0042.
        const unsigned d = rng.below(10000), c = rng.range(200, 999), a = rng.range(201, 989);
        std::snprintf(buf, sizeof buf, "+1 %03u-%03u-%04u", a, c, d);
        break;
    }
    case 1: {
        const unsigned n = rng.below(10000000), a = rng.range(30, 9999);
        std::snprintf(buf, sizeof buf, "+49 %u %07u", a, n);
        break;
    }
    case 2: {
        const unsigned n = rng.range(1000, 9999), c = rng.range(100, 999), a = rng.range(10, 99);
        std::snprintf(buf, sizeof buf, "(0%u) %u %u", a, c, n);
        break;
    }
    // Nine padded digits after the leading 0 make a number of ten digits.
    default: std::snprintf(buf, sizeof buf, "0%09u", rng.below(1000000000)); break;
    }
    return buf;
}

// Plain calendar fields with no time zone and no checks; the functions that fill it are
// responsible for valid values.
struct Stamp {
    unsigned year, month, day, hour, minute;
};

Stamp randomStamp(Rng &rng) {
    // The braces matter: elements of a braced list are evaluated from left to right, which
    // parentheses would not promise. Days stop at 28 so that any month and year gives a valid
    // date, and minutes are 0, 15, 30 or 45.
    return Stamp{rng.range(2019, 2026), rng.range(1, 12), rng.range(1, 28), rng.range(7, 19), 15 * rng.below(4)};
}

// Gives the basic form without separators, so 5 March 2024 at 09:15 becomes 20240305T091500Z. The
// flag only adds the Z; it does not convert the time.
std::string formatStamp(const Stamp &s, bool utc = true) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u%02u%02uT%02u%02u00%s", s.year, s.month, s.day, s.hour, s.minute, utc ? "Z" : "");
    return buf;
}

// Works on its own copy, so the caller's stamp stays as it was. Only hour and minute change: the
// longest event, 180 minutes from the latest start of 19:45, ends at 22:45 on the same date.
Stamp plusMinutes(Stamp s, unsigned minutes) {
    unsigned total = s.hour * 60 + s.minute + minutes;
    s.hour = (total / 60) % 24;
    s.minute = total % 60;
    return s;
}

// Both bounds are inclusive, and the minimum must not exceed the maximum, because range subtracts
// them as unsigned numbers. The same sentence may come up twice.
std::string noteText(Rng &rng, unsigned minSentences, unsigned maxSentences, bool lineBreaks) {
    std::string out;
    const unsigned n = rng.range(minSentences, maxSentences);
    for (unsigned i = 0; i < n; ++i) {
        // With lineBreaks false the && stops early and no draw is spent on the separator, so
        // changing the flag changes the later text as well.
        if (i) out += lineBreaks && rng.percent(30) ? "\n" : " ";
        out += rng.pick(kSentences);
    }
    return out;
}

// middle, prefix, suffix and department may be empty, and the writers have to allow for that; the
// other strings come from pools without empty entries.
struct Person {
    std::string given, family, middle, prefix, suffix, company, department, title;
    bool ascii;
};

// Costs eight draws, whichever fields the caller goes on to use.
Person randomPerson(Rng &rng) {
    Person p;
    p.given = rng.pick(kGivenNames);
    p.family = rng.pick(kFamilyNames);
    p.middle = rng.pick(kMiddleNames);
    p.prefix = rng.pick(kPrefixes);
    p.suffix = rng.pick(kSuffixes);
    p.company = rng.pick(kCompanies);
    p.department = rng.pick(kDepartments);
    p.title = rng.pick(kTitles);
    p.ascii = isAscii(p.given) && isAscii(p.family) && isAscii(p.middle);
    return p;
}

std::string fullName(const Person &p) {
    std::string out;
    // The parts are visited through pointers to avoid copying them, and empty ones are skipped so
    // that no double space appears: Dr., John, no middle name and Smith give Dr. John Smith.
    for (const std::string *part : {&p.prefix, &p.given, &p.middle, &p.family, &p.suffix}) {
        if (part->empty()) continue;
        if (!out.empty()) out += ' ';
        out += *part;
    }
    return out;
}

// ---------------------------------------------------------------------------
// vCard 2.1, as phones export it.
// ---------------------------------------------------------------------------

// NAME;PARAMS:value where the value is quoted-printable with CHARSET=UTF-8
// when it is not plain ASCII (or when the writer always encodes).
void prop21(std::string &out, std::string_view nameAndParams, std::string_view value, bool forceQp = false) {
    // A line feed forces the encoded form even for ASCII text, since a plain property has to stay
    // on one line. Plain values are written without folding.
    if (!forceQp && isAscii(value) && value.find('\n') == std::string_view::npos) {
        std::string line(nameAndParams);
        line += ':';
        line += value;
        out += line;
        out += kCrlf;
        return;
    }
    std::string head(nameAndParams);
    head += ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
    out += head;
    // The encoder has to know how much of the first line is taken. For N the head is 42
    // characters, which leaves 33 before the first soft break.
    appendQuotedPrintable(out, value, head.size());
    out += kCrlf;
}

// Appends one complete card. Each optional property costs a percent draw whether it appears or
// not, and its content is drawn only when it does, so changing one percentage changes the rest of
// the file.
void card21(std::string &out, Rng &rng) {
    const Person p = randomPerson(rng);
    out += "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    // Empty fields keep their semicolons because a field is known by its position:
    // Smith;John;;Dr.; has no middle name and no suffix. One non-ASCII part puts the whole value
    // into quoted-printable.
    prop21(out, "N", p.family + ";" + p.given + ";" + p.middle + ";" + p.prefix + ";" + p.suffix);
    prop21(out, "FN", fullName(p));
    if (rng.percent(70)) prop21(out, "ORG", p.company + (p.department.empty() ? "" : ";" + p.department));
    if (rng.percent(60)) prop21(out, "TITLE", p.title);

    static const char *const telTypes[] = {
        "TEL;CELL", "TEL;HOME;VOICE", "TEL;WORK;VOICE", "TEL;WORK;FAX", "TEL;PREF;CELL",
        "TEL;HOME", "TEL;VOICE", "TEL;PAGER", "TEL;CAR;VOICE", "TEL;X-CUSTOM;CELL",
    };
    const unsigned phones = rng.range(1, 4);
    for (unsigned i = 0; i < phones; ++i) {
        out += rng.pick(telTypes);
        out += ':';
        out += phoneNumber(rng);
        out += kCrlf;
    }
    static const char *const mailTypes[] = {"EMAIL;INTERNET", "EMAIL;INTERNET;HOME", "EMAIL;INTERNET;WORK", "EMAIL;PREF;INTERNET"};
    const unsigned mails = rng.range(0, 3);
    for (unsigned i = 0; i < mails; ++i) {
        out += rng.pick(mailTypes);
        out += ':';
        out += mailLocal(rng, p.given, p.family);
        out += '@';
        out += rng.pick(kMailDomains);
        out += kCrlf;
    }
    if (rng.percent(60)) {
        // The address parts are drawn in the reverse of the order in which they are written, so
        // sorting these lines to match the output would change the text.
        const char *country = rng.pick(kCountries);
        const unsigned zip = rng.range(10000, 99999);
        const char *region = rng.pick(kRegions);
        const char *city = rng.pick(kCities);
        const char *street = rng.pick(kStreets);
        // The two leading semicolons stand for an empty post office box and an empty extended
        // address, the first two fields of ADR.
        std::string adr = std::string(";;") + street + ";" + city + ";" + region + ";" + std::to_string(zip) + ";" + country;
        // Drawn before the call because the property name takes a draw of its own in the argument
        // list.
        const bool qp = rng.percent(30);
        prop21(out, rng.percent(50) ? "ADR;HOME" : "ADR;WORK;PREF", adr, qp);
        if (rng.percent(30)) {
            // These names hide the outer country and city on purpose of scope: the label gets an
            // address of its own, unrelated to the ADR above. Its line feeds are written by the
            // encoder as =0D=0A.
            const char *country = rng.pick(kCountries);
            const char *city = rng.pick(kCities);
            std::string label = std::string(rng.pick(kStreets)) + "\n" + city + "\n" + country;
            prop21(out, "LABEL;WORK", label, true);
        }
    }
    if (rng.percent(30)) {
        out += "URL:http://www.";
        out += rng.pick(kMailDomains);
        out += "/~" + mailLocal(rng, p.given, p.family) + kCrlf;
    }
    if (rng.percent(30)) {
        char buf[32];
        const unsigned day = rng.range(1, 28), month = rng.range(1, 12), year = rng.range(1940, 2010);
        std::snprintf(buf, sizeof buf, "BDAY:%04u%02u%02u\r\n", year, month, day);
        out += buf;
    }
    // The last argument forces quoted-printable, so even an all-ASCII note exercises the decoder.
    if (rng.percent(25)) prop21(out, "NOTE", noteText(rng, 2, 8, true), true);
    if (rng.percent(15)) {
        // A plain note that the writer folds at word boundaries.
        std::string line = "NOTE:";
        // n is drawn once, when the loop starts; in the loop condition it would be drawn again on
        // each pass.
        for (unsigned i = 0, n = rng.range(2, 5); i < n; ++i) {
            if (i) line += ' ';
            // Entry 0 comes up half the time, entries 9 and 10 a quarter each. All three are
            // ASCII, so the line needs no encoding and folding by bytes cannot cut a letter.
            line += kSentences[rng.below(2) == 0 ? 0 : 9 + rng.below(2)];
        }
        appendFolded21(out, line);
    }
    if (rng.percent(30)) {
        char buf[48];
        // The shift leaves 44 bits, at most 11 hexadecimal digits, so the padded field of 12
        // starts with a 0.
        std::snprintf(buf, sizeof buf, "X-IRMC-LUID:%012llX\r\n", static_cast<unsigned long long>(rng.next() >> 20));
        out += buf;
    }
    if (rng.percent(10)) out += "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;" + p.given.substr(0, 3) + ";1;;;;;;;;;;;;;\r\n";
    if (rng.percent(10)) out += "X-MS-OL-DEFAULT-POSTAL-ADDRESS:2\r\n";
    if (rng.percent(50)) out += "REV:" + formatStamp(randomStamp(rng)) + kCrlf;
    if (rng.percent(10)) {
        // Base64 picture: 76-character lines, continuation lines indented,
        // the value closed by an empty line.
        const std::string data = photoBase64(rng);
        const char *head = rng.percent(50) ? "PHOTO;ENCODING=BASE64;JPEG:" : "PHOTO;TYPE=JPEG;ENCODING=BASE64:";
        const char *indent = rng.percent(50) ? "  " : " ";
        out += head;
        // The first line shares its 76 characters with the head: 49 remain after the 27-character
        // form and 44 after the 32-character one. The picture text has at least 2048 characters,
        // so more lines follow.
        size_t first = 76 - std::strlen(head);
        out.append(data, 0, first);
        out += kCrlf;
        for (size_t i = first; i < data.size(); i += 76) {
            out += indent;
            // append stops at the end of the data, so the last piece may be shorter than 76.
            out.append(data, i, 76);
            out += kCrlf;
        }
        out += kCrlf;
    }
    out += "END:VCARD\r\n";
}

// ---------------------------------------------------------------------------
// vCard 3.0, as address-book programs export it.
// ---------------------------------------------------------------------------
void line30(std::string &out, std::string_view nameAndParams, std::string_view escapedValue) {
    // The value must arrive already escaped, because from here a separator between fields looks
    // the same as a semicolon in the text. Name and parameters count towards the folding limit.
    std::string line(nameAndParams);
    line += ':';
    line += escapedValue;
    appendFolded30(out, line);
}

void card30(std::string &out, Rng &rng) {
    const Person p = randomPerson(rng);
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (rng.percent(40)) out += "PRODID:-//Address Book Program//Export 3.0//EN\r\n";
    line30(out, "N", escape30(p.family) + ";" + escape30(p.given) + ";" + escape30(p.middle) + ";" + escape30(p.prefix) + ";" +
                         escape30(p.suffix));
    line30(out, "FN", escape30(fullName(p)));
    if (rng.percent(15)) line30(out, "NICKNAME", escape30(p.given.substr(0, 3)));
    // Company and department are escaped apart and joined by a bare semicolon: Smith; Jones &
    // Partners in Sales becomes Smith\; Jones & Partners;Sales.
    if (rng.percent(70)) line30(out, "ORG", escape30(p.company) + (p.department.empty() ? "" : ";" + escape30(p.department)));
    if (rng.percent(60)) line30(out, "TITLE", escape30(p.title));

    static const char *const mailTypes[] = {
        "EMAIL;TYPE=INTERNET;TYPE=WORK", "EMAIL;TYPE=INTERNET,HOME", "EMAIL;TYPE=INTERNET;TYPE=HOME;TYPE=pref",
        "item2.EMAIL;TYPE=INTERNET",
    };
    for (unsigned i = 0, n = rng.range(0, 3); i < n; ++i) {
        // Domain, local part and type are drawn in this order, the reverse of card21, so a helper
        // shared by the two writers would change the text of one of them.
        const char *domain = rng.pick(kMailDomains);
        const std::string local = mailLocal(rng, p.given, p.family);
        line30(out, rng.pick(mailTypes), local + "@" + domain);
    }
    static const char *const telTypes[] = {
        "TEL;TYPE=WORK,VOICE", "TEL;TYPE=HOME;TYPE=CELL", "TEL;TYPE=CELL", "TEL;TYPE=HOME,VOICE,pref",
        "TEL;TYPE=WORK;TYPE=FAX", "TEL;TYPE=IPHONE;TYPE=CELL;TYPE=VOICE", "TEL;TYPE=PAGER",
    };
    for (unsigned i = 0, n = rng.range(1, 4); i < n; ++i) {
        const std::string number = phoneNumber(rng);
        line30(out, rng.pick(telTypes), number);
    }
    if (rng.percent(60)) {
        std::string street = rng.pick(kStreets);
        // The extra line puts a line feed inside the street field, which escape30 later turns into
        // a backslash and n.
        if (rng.percent(30)) street += "\nBuilding " + std::to_string(rng.range(1, 40));
        const char *country = rng.pick(kCountries);
        const unsigned zip = rng.range(10000, 99999);
        const char *region = rng.pick(kRegions);
        const char *city = rng.pick(kCities);
        std::string adr = ";;" + escape30(street) + ";" + escape30(city) + ";" + escape30(region) + ";" + std::to_string(zip) + ";" +
                          escape30(country);
        if (rng.percent(40)) {
            // The shared item1 prefix groups the address with the X-ABADR line after it, so the
            // two have to carry the same prefix.
            line30(out, "item1.ADR;TYPE=WORK", adr);
            out += "item1.X-ABADR:us\r\n";
        } else {
            line30(out, "ADR;TYPE=HOME", adr);
        }
    }
    if (rng.percent(30)) {
        const std::string local = mailLocal(rng, p.given, p.family);
        line30(out, "URL;TYPE=WORK", std::string("https://www.") + rng.pick(kMailDomains) + "/people/" + local);
    }
    if (rng.percent(30)) {
        char buf[40];
        const unsigned day = rng.range(1, 28), month = rng.range(1, 12), year = rng.range(1940, 2010);
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", year, month, day);
        line30(out, rng.percent(50) ? "BDAY" : "BDAY;VALUE=date", buf);
    }
    if (rng.percent(35)) {
        std::string note = noteText(rng, 1, 6, true);
        // Makes sure that some notes hold a comma, a semicolon and a backslash together, the
        // characters that escape30 has to treat.
        if (rng.percent(40)) note += " See: a, b; c\\d.";
        line30(out, "NOTE", escape30(note));
    }
    // Not passed through escape30: the comma here separates two categories and must stay bare.
    if (rng.percent(25)) line30(out, "CATEGORIES", rng.percent(50) ? "Friends,Work" : "Family");
    if (rng.percent(15)) {
        const std::string local = mailLocal(rng, p.given, p.family);
        line30(out, std::string("X-SOCIALPROFILE;TYPE=") + rng.pick(kSocial), std::string("https://social.example/") + local);
    }
    if (rng.percent(60)) {
        char buf[64];
        // The last group is drawn first. The shifts fit the printed widths: 48 bits fill 12
        // hexadecimal digits, and the 32 bits of time fill 8. With the dashes the text is 36
        // characters long.
        const auto node = static_cast<unsigned long long>(rng.next() >> 16);
        const unsigned c = rng.below(65536), b = rng.below(65536), a = rng.below(65536);
        const auto time = static_cast<unsigned long long>(rng.next() >> 32);
        std::snprintf(buf, sizeof buf, "%08llx-%04x-%04x-%04x-%012llx", time, a, b, c, node);
        line30(out, "UID", buf);
    }
    if (rng.percent(50)) {
        const Stamp s = randomStamp(rng);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:00Z", s.year, s.month, s.day, s.hour, s.minute);
        line30(out, "REV", buf);
    }
    if (rng.percent(10)) {
        const std::string data = photoBase64(rng);
        // The base64 alphabet has no character that needs escaping, so the data goes in as it is,
        // and line30 folds it like any other value.
        line30(out, rng.percent(50) ? "PHOTO;ENCODING=b;TYPE=JPEG" : "PHOTO;TYPE=JPEG;ENCODING=b", data);
    }
    out += "END:VCARD\r\n";
}

// ---------------------------------------------------------------------------
// vCalendar 1.0, as phones and organisers export it.
// ---------------------------------------------------------------------------
void calendarHeader(std::string &out, Rng &rng) {
    // Written once, before the first entry. It opens the calendar object that generate closes with
    // its trailer.
    out += "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nPRODID:";
    out += rng.pick(kProdIds);
    out += "\r\nTZ:+01\r\nDAYLIGHT:TRUE;+02;20240331T020000;20241027T030000;CEST;CET\r\n";
}

// May add nothing at all. Each attendee draws a whole person although only the two names are used,
// and a cheaper draw would change the text after it.
void attendees(std::string &out, Rng &rng) {
    for (unsigned i = 0, n = rng.range(0, 3); i < n; ++i) {
        const Person p = randomPerson(rng);
        out += "ATTENDEE;ROLE=";
        out += rng.pick(kRoles);
        out += ";STATUS=";
        out += rng.pick(kStatuses);
        if (rng.percent(40)) out += ";RSVP=YES";
        if (rng.percent(30)) out += ";EXPECT=REQUIRE";
        const char *domain = rng.pick(kMailDomains);
        out += ":mailto:" + mailLocal(rng, p.given, p.family) + "@" + domain + kCrlf;
    }
}

void entryVcal(std::string &out, Rng &rng) {
    // Decided first because it selects the component name, the summary pool and the properties
    // further down; the closing line has to agree with the opening one.
    const bool todo = rng.percent(30);
    const Stamp start = randomStamp(rng);
    out += todo ? "BEGIN:VTODO\r\n" : "BEGIN:VEVENT\r\n";
    char uid[48];
    std::snprintf(uid, sizeof uid, "UID:%016llx\r\n", static_cast<unsigned long long>(rng.next()));
    out += uid;
    prop21(out, "SUMMARY", todo ? rng.pick(kTodoSummaries) : rng.pick(kEventSummaries));
    if (rng.percent(60)) {
        const std::string text = noteText(rng, 1, 5, true);
        // The head is built here rather than by prop21, so that both parameter orders occur and
        // ASCII descriptions are encoded too.
        std::string head = rng.percent(50) ? "DESCRIPTION;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:" : "DESCRIPTION;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
        out += head;
        appendQuotedPrintable(out, text, head.size());
        out += kCrlf;
    }
    if (todo) {
        out += "DUE:" + formatStamp(start) + kCrlf;
        out += "PRIORITY:" + std::to_string(rng.range(1, 3)) + kCrlf;
        // Kept in a variable so that STATUS and COMPLETED agree: the completion time appears only
        // for a finished task.
        const bool done = rng.percent(30);
        out += done ? "STATUS:COMPLETED\r\n" : "STATUS:NEEDS ACTION\r\n";
        if (done) out += "COMPLETED:" + formatStamp(plusMinutes(start, 90)) + kCrlf;
    } else {
        out += "DTSTART:" + formatStamp(start) + kCrlf;
        // The length is 30 to 180 minutes in steps of 15.
        out += "DTEND:" + formatStamp(plusMinutes(start, 15 * rng.range(2, 12))) + kCrlf;
        if (rng.percent(60)) prop21(out, "LOCATION", rng.pick(kLocations));
        attendees(out, rng);
        if (rng.percent(20)) out += std::string("RRULE:") + rng.pick(kRrules) + kCrlf;
        if (rng.percent(10)) out += "EXDATE:" + formatStamp(plusMinutes(start, 7 * 24 * 60)) + kCrlf;
        out += rng.percent(80) ? "TRANSP:0\r\n" : "TRANSP:1\r\n";
    }
    out += "CATEGORIES:";
    out += rng.pick(kCategories);
    // The second category is an independent draw and may repeat the first.
    if (rng.percent(30)) {
        out += ';';
        out += rng.pick(kCategories);
    }
    out += kCrlf;
    out += rng.percent(80) ? "CLASS:PUBLIC\r\n" : "CLASS:PRIVATE\r\n";
    if (rng.percent(40)) out += "AALARM:" + formatStamp(plusMinutes(start, 0)) + ";PT5M;2;\r\n";
    if (rng.percent(15)) out += "DALARM:" + formatStamp(start) + ";PT10M;1;" + (todo ? "Reminder" : "Meeting reminder") + kCrlf;
    out += "DCREATED:" + formatStamp(randomStamp(rng)) + kCrlf;
    out += "LAST-MODIFIED:" + formatStamp(randomStamp(rng)) + kCrlf;
    if (rng.percent(30)) out += todo ? "X-EPOCAGENDAENTRYTYPE:TODO\r\n" : "X-EPOCAGENDAENTRYTYPE:APPOINTMENT\r\n";
    out += todo ? "END:VTODO\r\n" : "END:VEVENT\r\n";
}

}  // namespace

// Matches the whole name, with case. For an unknown name it returns false and leaves *out as it
// was, so a caller's default survives; text must not be null.
bool parseFormat(const char *text, Format *out) {
    if (!std::strcmp(text, "v21")) *out = Format::V21;
    else if (!std::strcmp(text, "v30")) *out = Format::V30;
    else if (!std::strcmp(text, "vcal")) *out = Format::VCal;
    else return false;
    return true;
}

// Builds whole entries in a buffer and hands them to the sink in large pieces until the target is
// reached. Returns the number of bytes written, or -1 once the sink returns false.
long long generate(Format format, uint64_t target, uint64_t seed,
                   const std::function<bool(std::string_view)> &sink) {
    Rng rng(seed);
    std::string chunk;
    chunk.reserve(1 << 20);
    uint64_t written = 0;
    const char *trailer = format == Format::VCal ? "END:VCALENDAR\r\n" : "";
    const uint64_t trailerSize = std::strlen(trailer);
    bool ok = true;
    // The sink's view points into chunk, which is cleared right afterwards, so a sink has to copy
    // what it wants to keep. An empty chunk is not passed on.
    auto flush = [&] {
        if (!chunk.empty() && !sink(chunk)) ok = false;
        written += chunk.size();
        chunk.clear();
    };
    if (format == Format::VCal) calendarHeader(chunk, rng);
    // Tested before each entry, so a finished output is at least target bytes long and overshoots
    // by less than its last entry. The 15-byte calendar trailer is counted in: with a target of
    // 1000, entries stop at 985. A target of 0 gives no cards, but still a calendar header and
    // trailer.
    while (ok && written + chunk.size() + trailerSize < target) {
        switch (format) {
        case Format::V21: card21(chunk, rng); break;
        case Format::V30: card30(chunk, rng); break;
        case Format::VCal: entryVcal(chunk, rng); break;
        }
        // Checked only after a complete entry, so no entry is split between pieces, and a piece
        // can be somewhat larger than 1 MiB.
        if (chunk.size() >= (1u << 20)) flush();
    }
    // After a refused piece the sink is not called again, not even for the trailer.
    if (!ok) return -1;
    chunk += trailer;
    flush();
    return ok ? static_cast<long long>(written) : -1;
}

std::string generate(Format format, uint64_t target, uint64_t seed) {
    std::string text;
    // The extra 64 KiB leaves room for the last entry running past the target. The whole text is
    // held in memory, so this overload suits moderate targets.
    text.reserve(target + 65536);
    // This sink accepts each piece, so the -1 result cannot occur and the return value is not
    // needed. The bytes are the same as those the streaming overload gives for the same arguments.
    generate(format, target, seed, [&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

}  // namespace vcfcorpus
