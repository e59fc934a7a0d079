// The CSV format.  Every column comes from the paragraphs the module made:
// which property a paragraph shows is its label ID, its types are the labels
// of its type list (an item group's label among them), its parts the
// sub-labels of a structured value.  Nothing is read from the file itself.
#include "viewer/formats/format_csv.h"

#include "viewer/paragraph/dates.h"
#include "viewer/text/escape.h"
#include "viewer/paragraph/labels.h"
#include "viewer/paragraph/layout.h"

#include "vcfilter.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vcfview {
namespace csv {

constexpr std::string_view kBomText = "\xEF\xBB\xBF";

void GroupCounts::merge(const GroupCounts &o) {
    emails = std::max(emails, o.emails);
    phones = std::max(phones, o.phones);
    addresses = std::max(addresses, o.addresses);
    organizations = std::max(organizations, o.organizations);
    websites = std::max(websites, o.websites);
    relations = std::max(relations, o.relations);
    events = std::max(events, o.events);
    ims = std::max(ims, o.ims);
}

GroupCounts GroupCounts::capped() const {
    GroupCounts c;
    c.emails = std::min(emails, kGroupCaps.emails);
    c.phones = std::min(phones, kGroupCaps.phones);
    c.addresses = std::min(addresses, kGroupCaps.addresses);
    c.organizations = std::min(organizations, kGroupCaps.organizations);
    c.websites = std::min(websites, kGroupCaps.websites);
    c.relations = std::min(relations, kGroupCaps.relations);
    c.events = std::min(events, kGroupCaps.events);
    c.ims = std::min(ims, kGroupCaps.ims);
    return c;
}

namespace {


constexpr std::array<std::string_view, 10> kNameColumns = {
    "Name",        "Given Name", "Additional Name", "Family Name", "Name Prefix",
    "Name Suffix", "Nickname",   "Birthday",        "Notes",       "Group Membership",
};
constexpr std::array<std::string_view, 9> kAddressColumns = {
    "Type", "Formatted", "Street", "City", "PO Box", "Region", "Postal Code", "Country", "Extended Address",
};
constexpr std::array<std::string_view, 4> kOrganizationColumns = {"Type", "Name", "Title", "Department"};

void GroupHeader(std::string &out, std::string_view group, uint32_t count, std::span<const std::string_view> columns) {
    for (uint32_t n = 1; n <= count; ++n) {
        for (const std::string_view c : columns) {
            out += ',';
            out += group;
            out += ' ';
            out += std::to_string(n);
            out += " - ";
            out += c;
        }
    }
}

bool NeedsQuotes(std::string_view field) {
    for (const char c : field)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// A telephone number (or a date of digits and dashes): an optional + or -,
// then digits, blanks, -, (, ) and ., with a digit among them.
bool TelephoneLike(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    bool digit = false;
    for (const char c : s) {
        if (Digit(c)) digit = true;
        else if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.') return false;
    }
    return digit;
}

// A UTC offset with a colon: +05:30, -05:00.
bool OffsetLike(std::string_view s) {
    return s.size() == 6 && (s[0] == '+' || s[0] == '-') && Digit(s[1]) && Digit(s[2]) && s[3] == ':' &&
           Digit(s[4]) && Digit(s[5]);
}

void AppendQuoted(std::string &out, std::string_view lead, std::string_view field) {
    // Room for the field at once: it goes in a byte at a time.
    out.reserve(out.size() + lead.size() + field.size() + 2);
    out += '"';
    out += lead;
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string ContactsHeader(const GroupCounts &counts) {
    std::string h;
    for (const std::string_view c : kNameColumns) {
        if (!h.empty()) h += ',';
        h += c;
    }
    constexpr std::array<std::string_view, 2> typed = {"Type", "Value"};
    GroupHeader(h, "E-mail", counts.emails, typed);
    GroupHeader(h, "Phone", counts.phones, typed);
    GroupHeader(h, "Address", counts.addresses, kAddressColumns);
    GroupHeader(h, "Organization", counts.organizations, kOrganizationColumns);
    GroupHeader(h, "Website", counts.websites, typed);
    GroupHeader(h, "Relation", counts.relations, typed);
    GroupHeader(h, "Event", counts.events, typed);
    constexpr std::array<std::string_view, 3> messaging = {"Type", "Service", "Value"};
    GroupHeader(h, "IM", counts.ims, messaging);
    return h;
}

std::string_view CalendarHeader() {
    return "Subject,Start Date,Start Time,End Date,End Time,All Day Event,Description,Location,Private";
}

void AppendField(std::string &out, std::string_view field) {
    if (!NeedsQuotes(field)) {
        out += field;
        return;
    }
    AppendQuoted(out, {}, field);
}

bool LooksLikeFormula(std::string_view cell) {
    if (cell.empty()) return false;
    const char first = cell[0];
    if (first == '\t' || first == '\r' || first == '=' || first == '@') return true;
    if (first != '+' && first != '-') return false;
    // Plainly data when each item is, as the cell's joins part them (the
    // values of one cell, the groups beyond the cap).  Each kind of join is
    // looked for again only once the one found is passed, so that a cell of
    // many items is read once.
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t at = 0;
    std::size_t values = cell.find(kJoin), groups = cell.find(kCollectedJoin);
    for (;;) {
        if (values != kNone && values < at) values = cell.find(kJoin, at);
        if (groups != kNone && groups < at) groups = cell.find(kCollectedJoin, at);
        const std::size_t join = std::min(values, groups);
        const std::string_view item = cell.substr(at, join == kNone ? kNone : join - at);
        if (!TelephoneLike(item) && !OffsetLike(item)) return true;
        if (join == kNone) return false;
        at = join + (join == values ? kJoin.size() : kCollectedJoin.size());
    }
}

void AppendGuardedField(std::string &out, std::string_view cell) {
    if (!LooksLikeFormula(cell)) {
        AppendField(out, cell);
        return;
    }
    if (!NeedsQuotes(cell)) {
        out += '\'';
        out += cell;
        return;
    }
    AppendQuoted(out, "'", cell);
}

bool CalendarDate(std::string_view value, std::string &date, std::string &time, bool *allDay) {
    date.clear();
    time.clear();
    *allDay = false;
    dates::DateTime d;
    if (!dates::ParseDateTime(value, false, {}, d) || !d.HasFullDate()) return false;
    auto two = [](std::string &out, unsigned v) {
        out += static_cast<char>('0' + v / 10 % 10);
        out += static_cast<char>('0' + v % 10);
    };
    two(date, d.month);
    date += '/';
    two(date, d.day);
    date += '/';
    two(date, d.year / 100u);
    two(date, d.year % 100u);
    if (!d.HasTime()) {
        *allDay = true;
        return true;
    }
    const unsigned hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
    two(time, hour12);
    time += ':';
    two(time, d.minute);
    time += d.hour < 12 ? " AM" : " PM";
    return true;
}

}  // namespace csv

namespace {

using csv::GroupCounts;
using csv::kJoin;

// Elements that keep their storage from one card to the next.
template <typename T>
class Pool {
public:
    T &add() {
        if (size_ == items_.size()) items_.emplace_back();
        T &t = items_[size_++];
        t.clear();
        return t;
    }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    T &operator[](std::size_t i) { return items_[i]; }
    const T &operator[](std::size_t i) const { return items_[i]; }

private:
    std::vector<T> items_;
    std::size_t size_ = 0;
};

// One cell: its values joined by " ::: ", made printable (control
// characters but tab and line feed become U+FFFD).
class Cell {
public:
    void clear() { text_.clear(); }
    void add(std::string_view value) {
        if (value.empty()) return;
        // Room for the value at once: made printable piece by piece, a value
        // of many lines would grow the cell a step at a time.
        text_.reserve(text_.size() + kJoin.size() + value.size());
        if (!text_.empty()) text_ += kJoin;
        AppendPrintable(text_, value);
    }
    // Each item of a comma-separated list (NICKNAME, a card's CATEGORIES).
    void addList(std::string_view value) {
        while (!value.empty()) {
            const std::size_t comma = value.find(',');
            add(Trim(value.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
    }
    bool empty() const { return text_.empty(); }
    const std::string &text() const { return text_; }
    // Room for `n` more bytes, for a cell that is to join many values.
    void reserve(std::size_t n) { text_.reserve(text_.size() + n); }
    static std::string_view Trim(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    }

private:
    std::string text_;
};

bool EqualsAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (x != b[i]) return false;
    }
    return true;
}

// A type label as a bit, for telling which LABEL goes with which ADR.
constexpr uint64_t TypeBit(uint32_t id) {
    if (id >= VCF_LABEL_TYPE_FIRST && id <= VCF_LABEL_TYPE_LAST) return uint64_t{1} << (id - VCF_LABEL_TYPE_FIRST);
    if (id == VCF_LABEL_TYPE_TEXT) return uint64_t{1} << 31;
    if (id == VCF_LABEL_TYPE_TEXTPHONE) return uint64_t{1} << 32;
    return 0;
}

// The pieces of a paragraph one at a time, every tab and line break one of
// its own, as ParagraphBuilder::pieces() gives them, but made as they are
// asked for: those that hide in the text of a compressed paragraph are
// found there, not kept.
class MarksCursor {
public:
    MarksCursor(std::span<const Piece> pieces, const char *base) : pieces_(pieces), base_(base) {}
    // The next piece, without taking it; null at the end.  A piece kept as
    // it is, is given where it is kept.
    const Piece *peek() {
        while (index_ < pieces_.size()) {
            const Piece &piece = pieces_[index_];
            if (piece.kind != Piece::Kind::Text || !piece.marks) [[likely]]
                return &piece;
            if (made_ || make(piece)) return &made_piece_;
        }
        return nullptr;
    }
    // Takes the piece peek() gave.
    void skip() {
        const Piece &piece = pieces_[index_];
        if (piece.kind != Piece::Kind::Text || !piece.marks) [[likely]] {
            ++index_;
            return;
        }
        made_ = false;
        at_ = made_piece_.end;
        if (at_ == piece.end) ++index_, inside_ = false;
    }
    std::string_view text(const Piece &piece) const {
        return std::string_view(base_ + piece.begin, piece.end - piece.begin);
    }
    // The bytes of the paragraph's text from `at` (in it) to its end.
    std::size_t bytesFrom(const char *at) const {
        const char *const end = pieces_.empty() ? at : base_ + pieces_.back().end;
        return end > at ? static_cast<std::size_t>(end - at) : 0;
    }

private:
    // The next part of `piece`, a text piece with marks, into made_piece_:
    // a tab, a line break, or the text up to the next of them.  False (and
    // on to the next piece) when none is left.
    bool make(const Piece &piece) {
        if (!inside_) {
            at_ = piece.begin;
            inside_ = true;
        }
        if (at_ == piece.end) {
            inside_ = false;
            ++index_;
            return false;
        }
        const char c = base_[at_];
        if (c == '\t' || c == '\n') {
            made_piece_ = Piece{c == '\t' ? Piece::Kind::Tab : Piece::Kind::Break, piece.style, 0, at_, at_ + 1, 0};
        } else {
            const char *const m = NextMark(base_ + at_, base_ + piece.end);
            made_piece_ = Piece{Piece::Kind::Text, piece.style, piece.labelId, at_, static_cast<uint32_t>(m - base_), 0};
        }
        made_ = true;
        return true;
    }

    std::span<const Piece> pieces_;
    const char *base_;
    std::size_t index_ = 0;
    bool inside_ = false;   // in pieces_[index_], a text piece with marks, ...
    uint32_t at_ = 0;       // ... at this byte
    bool made_ = false;     // made_piece_ is the next piece
    Piece made_piece_;
};

// The same over a paragraph whose marks are all pieces of their own: its
// pieces as they are kept.
class PieceCursor {
public:
    PieceCursor(std::span<const Piece> pieces, const char *base) : pieces_(pieces), base_(base) {}
    const Piece *peek() const { return index_ < pieces_.size() ? &pieces_[index_] : nullptr; }
    void skip() { ++index_; }
    std::string_view text(const Piece &piece) const {
        return std::string_view(base_ + piece.begin, piece.end - piece.begin);
    }
    std::size_t bytesFrom(const char *at) const {
        const char *const end = pieces_.empty() ? at : base_ + pieces_.back().end;
        return end > at ? static_cast<std::size_t>(end - at) : 0;
    }

private:
    std::span<const Piece> pieces_;
    const char *base_;
    std::size_t index_ = 0;
};

// A paragraph as the columns see it: its label, its type list, its value
// lines (without the two tabs they stand in by) and its sub-labelled parts.
class ParagraphReader {
public:
    struct Part {
        uint32_t label = 0;
        std::string text;
        void clear() { text.clear(); }
    };

    uint32_t labelId = 0;
    std::string labelText;   // the label's text when it has no ID
    uint32_t depth = 0;      // tabs before the label: part of a nested component
    std::string types;       // the type list's entries joined, "* " first when Preferred
    uint64_t typeMask = 0;
    std::string service;     // an instant messaging address's service, when the module names it
    std::string value;       // the value lines joined by line feeds
    Pool<Part> parts;

    void read(const ParagraphView &p) {
        labelId = p.labelId;
        labelText.clear();
        depth = 0;
        types.clear();
        typeMask = 0;
        service.clear();
        preferred_ = false;
        value.clear();
        parts.clear();
        typeText_.clear();
        // A paragraph whose marks are all pieces is read where its pieces
        // are kept; a compressed one, a piece at a time as they are made.
        if (p.compressed) {
            MarksCursor pieces(p.builder->piecesAsKept(), p.base);
            readPieces(pieces);
        } else {
            PieceCursor pieces(p.builder->piecesAsKept(), p.base);
            readPieces(pieces);
        }
        // Line breaks before and after the value say nothing.
        std::size_t lead = 0;
        while (lead < value.size() && value[lead] == '\n') ++lead;
        value.erase(0, lead);
        while (!value.empty() && value.back() == '\n') value.pop_back();
        for (std::size_t n = 0; n < parts.size(); ++n) {
            std::string &t = parts[n].text;
            while (!t.empty() && t.back() == '\n') t.pop_back();
        }
    }

    template <typename PieceSource>
    void readPieces(PieceSource &pieces) {
        const Piece *piece;
        // The first property of a section stands a blank line below the
        // summary: that line break is in its paragraph, before the label.
        while ((piece = pieces.peek()) != nullptr && piece->kind == Piece::Kind::Break) pieces.skip();
        readLabelLine(pieces);
        readValueLines(pieces);
    }

    // The label's line: the label, then the type list.
    template <typename PieceSource>
    void readLabelLine(PieceSource &pieces) {
        const Piece *piece;
        bool labelSeen = false;
        for (; (piece = pieces.peek()) != nullptr && piece->kind != Piece::Kind::Break; pieces.skip()) {
            if (piece->style == VCF_STYLE_LABEL) {
                if (piece->kind == Piece::Kind::Tab && !labelSeen) ++depth;
                if (piece->kind == Piece::Kind::Text) {
                    labelSeen = true;
                    if (piece->labelId == 0) labelText += pieces.text(*piece);
                }
                continue;
            }
            switch (piece->kind) {
            case Piece::Kind::Text:
                if (piece->labelId != 0) {
                    flushTypeText();
                    addTypeLabel(piece->labelId);
                } else {
                    typeText_ += pieces.text(*piece);
                }
                break;
            case Piece::Kind::Separator: flushTypeText(); break;
            default: break;
            }
        }
        flushTypeText();
        if (preferred_) types.insert(0, types.empty() ? "*" : "* ");
    }

    // The lines below the label's: the value's, and the sub-labelled parts.
    template <typename PieceSource>
    void readValueLines(PieceSource &pieces) {
        const Piece *piece;
        bool firstLine = true;
        bool lastWasPart = false;
        while (pieces.peek() != nullptr) {
            pieces.skip();   // the line break
            std::size_t tabs = 0;
            while ((piece = pieces.peek()) != nullptr && piece->kind == Piece::Kind::Tab) pieces.skip(), ++tabs;
            std::string *into = nullptr;
            if (piece != nullptr && piece->kind == Piece::Kind::Text && piece->style == VCF_STYLE_COMPONENT_LABEL &&
                piece->labelId != 0) {
                Part &part = parts.add();
                part.label = piece->labelId;
                pieces.skip();
                if ((piece = pieces.peek()) != nullptr && piece->kind == Piece::Kind::Tab) pieces.skip();
                into = &part.text;
                lastWasPart = true;
            } else {
                if (lastWasPart) {
                    into = &parts[parts.size() - 1].text;
                    into->push_back('\n');
                } else {
                    into = &value;
                    if (!firstLine) into->push_back('\n');
                    firstLine = false;
                }
                // The value stands two tabs in; further tabs are its own.
                if (tabs > 2) into->append(tabs - 2, '\t');
            }
            for (; (piece = pieces.peek()) != nullptr && piece->kind != Piece::Kind::Break; pieces.skip()) {
                if (piece->kind == Piece::Kind::Text) append(*into, pieces.text(*piece), pieces);
                else if (piece->kind == Piece::Kind::Tab) into->push_back('\t');
            }
        }
    }

    // The part under sub-label `label`, or "".
    std::string_view part(uint32_t label) const {
        for (std::size_t n = 0; n < parts.size(); ++n)
            if (parts[n].label == label) return parts[n].text;
        return {};
    }

private:
    // Text appended to a part or the value; one that outgrows its room gets
    // room for the rest of the paragraph at once, rather than step by step
    // over a value of many lines.
    template <typename PieceSource>
    static void append(std::string &to, std::string_view t, const PieceSource &pieces) {
        if (to.capacity() - to.size() < t.size()) to.reserve(to.size() + pieces.bytesFrom(t.data()));
        to += t;
    }
    void addType(std::string_view t) {
        if (!types.empty()) types += kJoin;
        types += t;
    }
    void addTypeLabel(uint32_t id) {
        typeMask |= TypeBit(id);
        if (id == kPreferredLabel) {
            preferred_ = true;
            return;
        }
        const std::string_view t = LabelText(id);
        if (id >= VCF_LABEL_SERVICE_FIRST && id <= VCF_LABEL_SERVICE_LAST && !t.empty()) {
            if (!service.empty()) service += kJoin;
            service += t;
            return;
        }
        if (!t.empty()) {
            addType(t);
        } else {
            addType("Label ");
            types += std::to_string(id);
        }
    }
    // A type written as text (X-MOBILE): without the list's parentheses.
    void flushTypeText() {
        std::string_view t = Cell::Trim(typeText_);
        if (!t.empty() && t.front() == '(') t = Cell::Trim(t.substr(1));
        if (!t.empty() && t.back() == ')') t = Cell::Trim(t.substr(0, t.size() - 1));
        if (!t.empty()) addType(t);
        typeText_.clear();
    }
    static constexpr uint32_t kPreferredLabel = VCF_LABEL_TYPE_FIRST + 6;
    bool preferred_ = false;
    std::string typeText_;
};

struct Typed {
    std::string types;
    std::string service;   // instant messaging only
    Cell value;
    void clear() {
        types.clear();
        service.clear();
        value.clear();
    }
};

struct Address {
    std::string types;
    uint64_t mask = 0;
    bool paired = false;     // a LABEL gave its formatted form
    bool labelOnly = false;  // a LABEL without an ADR of its types
    Cell formatted;
    std::array<Cell, 7> parts;   // ADR's parts in their order: PO box ... country
    void clear() {
        types.clear();
        mask = 0;
        paired = labelOnly = false;
        formatted.clear();
        for (Cell &c : parts) c.clear();
    }
};

struct Organization {
    std::string types;
    Cell name;
    Cell title;
    Cell department;
    void clear() {
        types.clear();
        name.clear();
        title.clear();
        department.clear();
    }
};

struct Label {
    std::string types;
    uint64_t mask = 0;
    std::string value;
    void clear() {
        types.clear();
        mask = 0;
        value.clear();
    }
};

// A card's ADRs grouped by a key of their types (all of them, or their
// home and work types), each group in file order, with the first one of
// each group not yet paired with a LABEL: an ADR is passed over once per
// key, however many LABELs look for one.
class AddressIndex {
public:
    void build(const Pool<Address> &addresses, uint64_t keyMask) {
        keyMask_ = keyMask;
        entries_.clear();
        for (std::size_t i = 0; i < addresses.size(); ++i) entries_.push_back({addresses[i].mask & keyMask, i});
        std::sort(entries_.begin(), entries_.end());
        next_.resize(entries_.size());
        for (std::size_t i = 0; i < next_.size(); ++i) next_[i] = i;
    }
    // The first ADR not yet paired whose key is that of `mask`, or null.
    Address *find(Pool<Address> &addresses, uint64_t mask) {
        const uint64_t key = mask & keyMask_;
        const auto group = std::lower_bound(entries_.begin(), entries_.end(), Entry{key, 0});
        if (group == entries_.end() || group->key != key) return nullptr;
        std::size_t &at = next_[static_cast<std::size_t>(group - entries_.begin())];
        while (at < entries_.size() && entries_[at].key == key && addresses[entries_[at].index].paired) ++at;
        return at < entries_.size() && entries_[at].key == key ? &addresses[entries_[at].index] : nullptr;
    }

private:
    struct Entry {
        uint64_t key;
        std::size_t index;
        bool operator<(const Entry &o) const { return key != o.key ? key < o.key : index < o.index; }
    };
    uint64_t keyMask_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::size_t> next_;   // at a group's first entry: its first entry not yet paired
};

class CsvDocument;

class CsvFormat final : public Format {
public:
    CsvFormat(Writer &out, const InputInfo &info, const CsvDocument &document, bool bom, bool guard)
        : out_(out), info_(info), document_(document), bom_(bom), guard_(guard),
          calendar_(info.fileId == VCF_FILE_ID_VCALENDAR) {}

    ObjectNeed objectNeed() const override { return ObjectNeed::None; }
    bool wantsFirstRun() const override { return !calendar_ && !info_.several && !firstRun_; }
    void setFirstRun(bool on) override { firstRun_ = on; }

    void begin() override;
    void sectionStart(uint32_t) override { clearSection(); }
    void paragraph(const ParagraphView &p, const SectionView &) override {
        if (p.summary) {
            if (!calendar_ && summaryName_.empty() && AllInNameStyle(p)) AppendPrintable(summaryName_, SummaryText(p));
            return;
        }
        reader_.read(p);
        if (reader_.depth != 0) return;   // an alarm, a time zone's rule: not the entry's own
        if (calendar_) entryParagraph();
        else cardParagraph();
    }
    void sectionEnd(const SectionView &) override {
        if (calendar_) {
            if (!firstRun_) writeEntry();
            return;
        }
        finishCard();
        if (firstRun_) counts_.merge(cardCounts().capped());
        else writeCard();
    }
    void end() override;

private:
    static bool AllInNameStyle(const ParagraphView &p) {
        bool any = false;
        for (const Piece &item : p.items) {
            if (item.kind != Piece::Kind::Text || item.end == item.begin) continue;
            if (item.style != VCF_STYLE_SUMMARY_A) return false;
            any = true;
        }
        return any;
    }
    static std::string SummaryText(const ParagraphView &p) {
        std::string t;
        for (const Piece &item : p.items) {
            if (item.kind == Piece::Kind::Text) {
                const std::size_t at = t.size();
                t += p.text(item);
                // Tabs that hide in the text (a compressed paragraph's) as
                // tab items are.
                if (item.marks) std::replace(t.begin() + static_cast<std::ptrdiff_t>(at), t.end(), '\t', ' ');
            } else if (item.kind == Piece::Kind::Break) {
                t += '\n';
            } else if (item.kind == Piece::Kind::Tab) {
                t += ' ';
            }
        }
        return t;
    }

    void clearSection() {
        name_.clear();
        summaryName_.clear();
        given_.clear();
        additional_.clear();
        family_.clear();
        prefix_.clear();
        suffix_.clear();
        nickname_.clear();
        birthday_.clear();
        notes_.clear();
        groups_.clear();
        emails_.clear();
        phones_.clear();
        addresses_.clear();
        labels_.clear();
        organizations_.clear();
        titles_.clear();
        websites_.clear();
        relations_.clear();
        events_.clear();
        ims_.clear();
        kind_ = 0;
        entryContent_ = false;
        subject_.clear();
        start_.clear();
        end_.clear();
        due_.clear();
        startSeen_ = endSeen_ = dueSeen_ = false;
        description_.clear();
        location_.clear();
        private_ = false;
    }

    void cardParagraph();
    void addAddress();
    void addOrganization();
    Typed &addTyped(Pool<Typed> &pool, std::string_view kind, std::string_view value);
    void entryParagraph();
    void finishCard();
    GroupCounts cardCounts() const {
        GroupCounts c;
        c.emails = static_cast<uint32_t>(emails_.size());
        c.phones = static_cast<uint32_t>(phones_.size());
        c.addresses = static_cast<uint32_t>(addresses_.size());
        c.organizations = static_cast<uint32_t>(organizations_.size());
        c.websites = static_cast<uint32_t>(websites_.size());
        c.relations = static_cast<uint32_t>(relations_.size());
        c.events = static_cast<uint32_t>(events_.size());
        c.ims = static_cast<uint32_t>(ims_.size());
        return c;
    }
    void writeCard();
    void writeTyped(const Pool<Typed> &pool, uint32_t count);
    void writeAddresses(uint32_t count);
    void writeOrganizations(uint32_t count);
    void writeIms(uint32_t count);
    void writeEntry();
    void field(std::string_view text) {
        if (fields_++ > 0) row_ += ',';
        if (guard_) csv::AppendGuardedField(row_, text);
        else csv::AppendField(row_, text);
    }
    // The cell of the last group a row holds, which collects the groups
    // beyond its cap: the text of each of groups `from` to `to` (exclusive),
    // joined; empty when all of them are.
    template <typename Text>
    void collectedField(std::size_t from, std::size_t to, Text text) {
        collected_.clear();
        bool any = false;
        for (std::size_t n = from; n < to; ++n) {
            if (n > from) collected_ += csv::kCollectedJoin;
            const std::string_view t = text(n);
            collected_ += t;
            any = any || !t.empty();
        }
        field(any ? std::string_view(collected_) : std::string_view());
    }
    void emptyFields(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) field({});
    }
    void endRow() {
        row_ += "\r\n";
        out_.append(row_);
        row_.clear();
        fields_ = 0;
    }
    const GroupCounts &columns() const;

    Writer &out_;
    const InputInfo info_;
    const CsvDocument &document_;
    const bool bom_;
    const bool guard_;   // cells a spreadsheet would take for formulas get a '
    const bool calendar_;
    bool firstRun_ = false;
    GroupCounts counts_;   // of this input, from its first run
    ParagraphReader reader_;
    std::string row_;
    std::size_t fields_ = 0;   // of the row so far
    std::string scratch_;
    std::string collected_;

    // The card.
    Cell name_, given_, additional_, family_, prefix_, suffix_, nickname_, birthday_, notes_, groups_;
    std::string summaryName_;
    Pool<Typed> emails_, phones_, websites_;
    Pool<Typed> relations_, events_, ims_;
    Pool<Address> addresses_;
    Pool<Label> labels_;
    Pool<Organization> organizations_;
    Pool<Cell> titles_;   // the n-th goes with the n-th organisation
    AddressIndex sameTypes_, samePlace_;   // the card's ADRs, for its LABELs

    // The calendar entry.
    uint32_t kind_ = 0;          // the label of its kind (iCalendar), else 0
    bool entryContent_ = false;  // a property that fills a column
    Cell subject_, description_, location_;
    std::string start_, end_, due_;
    bool startSeen_ = false, endSeen_ = false, dueSeen_ = false;
    bool private_ = false;
    std::string date_, time_;
};

class CsvDocument final : public Document {
public:
    CsvDocument(bool bom, bool guard) : bom_(bom), guard_(guard) {}
    std::string head(const std::string &) const override {
        // One table for several inputs; otherwise each input writes its own
        // header once its first run has counted the groups.
        if (!shared_) return {};
        std::string h(bom_ ? std::string(csv::kBomText) : std::string());
        h += sharedCalendar_ ? std::string(csv::CalendarHeader()) : csv::ContactsHeader(sharedCounts_);
        h += "\r\n";
        return h;
    }
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<CsvFormat>(out, info, *this, bom_, guard_);
    }
    const char *extension() const override { return "csv"; }
    bool firstRunShared() const override { return true; }
    void beginShared(bool calendar) const override {
        shared_ = true;
        sharedCalendar_ = calendar;
    }

    // The first runs of a shared table add their counts here (one at a
    // time, before the run).
    void merge(const GroupCounts &counts) const { sharedCounts_.merge(counts); }
    const GroupCounts &sharedCounts() const { return sharedCounts_; }

private:
    const bool bom_;
    const bool guard_;
    mutable bool shared_ = false;
    mutable bool sharedCalendar_ = false;
    mutable GroupCounts sharedCounts_;
};

const GroupCounts &CsvFormat::columns() const { return info_.several ? document_.sharedCounts() : counts_; }

void CsvFormat::begin() {
    if (firstRun_ || info_.several) return;
    if (bom_) out_ << csv::kBomText;
    if (calendar_) out_ << csv::CalendarHeader();
    else out_ << csv::ContactsHeader(counts_);
    out_ << "\r\n";
}

void CsvFormat::end() {
    if (firstRun_ && info_.several) document_.merge(counts_);
}

std::string_view StripTelScheme(std::string_view v) {
    if (v.size() >= 4 && EqualsAscii(v.substr(0, 4), "TEL:")) v.remove_prefix(4);
    return v;
}

// A vCard date as a column gives it: 1985-04-12, or --04-12 without a
// year; any other value as it stands.
void CardDate(std::string_view value, std::string &out) {
    out.clear();
    dates::DateTime d;
    if (!dates::ParseDateTime(value, true, {}, d) || d.HasTime() || !d.hasMonth || !d.hasDay) {
        out.assign(value);
        return;
    }
    auto number = [&out](unsigned v, int width) {
        char digits[4];
        for (int i = width - 1; i >= 0; --i, v /= 10) digits[i] = static_cast<char>('0' + v % 10);
        out.append(digits, static_cast<std::size_t>(width));
    };
    if (d.hasYear) number(d.year, 4);
    else out += '-';
    out += '-';
    number(d.month, 2);
    out += '-';
    number(d.day, 2);
}

void CsvFormat::cardParagraph() {
    const ParagraphReader &r = reader_;
    switch (r.labelId) {
    case VCF_LABEL_FN: name_.add(r.value); return;
    case VCF_LABEL_N:
        family_.add(r.part(VCF_LABEL_N_FAMILY));
        given_.add(r.part(VCF_LABEL_N_GIVEN));
        additional_.add(r.part(VCF_LABEL_N_ADDITIONAL));
        prefix_.add(r.part(VCF_LABEL_N_PREFIX));
        suffix_.add(r.part(VCF_LABEL_N_SUFFIX));
        return;
    case VCF_LABEL_BDAY:
        CardDate(r.value, scratch_);
        birthday_.add(scratch_);
        return;
    case VCF_LABEL_NOTE: notes_.add(r.value); return;
    case VCF_LABEL_EMAIL:
    case VCF_LABEL_TEL:
    case VCF_LABEL_URL: {
        Pool<Typed> &pool = r.labelId == VCF_LABEL_EMAIL ? emails_ : r.labelId == VCF_LABEL_TEL ? phones_ : websites_;
        Typed &t = pool.add();
        t.types = r.types;
        t.value.add(r.labelId == VCF_LABEL_TEL ? StripTelScheme(r.value) : std::string_view(r.value));
        return;
    }
    case VCF_LABEL_ADR: addAddress(); return;
    case VCF_LABEL_LABEL: {
        Label &l = labels_.add();
        l.types = r.types;
        l.mask = r.typeMask;
        l.value = r.value;
        return;
    }
    case VCF_LABEL_ORG: addOrganization(); return;
    case VCF_LABEL_TITLE: titles_.add().add(r.value); return;
    case VCF_LABEL_NICKNAME: nickname_.addList(r.value); return;
    case VCF_LABEL_CATEGORIES: groups_.addList(r.value); return;
    // Relations: the kind from the type list (an item group's label, an
    // Android row's kind, 4.0's TYPE), or from the label itself.
    case VCF_LABEL_RELATED_NAME:
    case VCF_LABEL_RELATED: addTyped(relations_, {}, r.value); return;
    case VCF_LABEL_SPOUSE:
    case VCF_LABEL_MANAGER:
    case VCF_LABEL_ASSISTANT: addTyped(relations_, LabelText(r.labelId), r.value); return;
    // Anniversaries and other dates (BDAY keeps its column).
    case VCF_LABEL_ANNIVERSARY:
    case VCF_LABEL_DATE:
        CardDate(r.value, scratch_);
        addTyped(events_, r.labelId == VCF_LABEL_ANNIVERSARY ? LabelText(r.labelId) : std::string_view(), scratch_);
        return;
    case VCF_LABEL_IMPP: {
        Typed &t = addTyped(ims_, {}, r.value);
        t.service = r.service;
        return;
    }
    default: return;
    }
}

void CsvFormat::addAddress() {
    const ParagraphReader &r = reader_;
    Address &a = addresses_.add();
    a.types = r.types;
    a.mask = r.typeMask;
    static constexpr std::array<uint32_t, 7> kParts = {
        VCF_LABEL_ADR_POBOX,  VCF_LABEL_ADR_EXTENDED, VCF_LABEL_ADR_STREET,  VCF_LABEL_ADR_LOCALITY,
        VCF_LABEL_ADR_REGION, VCF_LABEL_ADR_POSTCODE, VCF_LABEL_ADR_COUNTRY,
    };
    for (std::size_t k = 0; k < kParts.size(); ++k) a.parts[k].add(r.part(kParts[k]));
}

// The first line is the organisation's name, the others its units.
void CsvFormat::addOrganization() {
    const ParagraphReader &r = reader_;
    Organization &o = organizations_.add();
    o.types = r.types;
    const std::size_t line = r.value.find('\n');
    o.name.add(std::string_view(r.value).substr(0, line));
    if (line != std::string::npos) {
        // Every unit joined in one cell: room for them at once.
        const auto units = static_cast<std::size_t>(std::count(r.value.begin() + line, r.value.end(), '\n'));
        o.department.reserve(r.value.size() - line + units * kJoin.size());
    }
    for (std::size_t at = line; at != std::string::npos;) {
        const std::size_t next = r.value.find('\n', at + 1);
        o.department.add(std::string_view(r.value).substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
}

// A group of a Type and a Value: the Type is `kind` (when not empty) and
// then the paragraph's types.
Typed &CsvFormat::addTyped(Pool<Typed> &pool, std::string_view kind, std::string_view value) {
    const ParagraphReader &r = reader_;
    Typed &t = pool.add();
    t.types.assign(kind);
    if (!kind.empty() && !r.types.empty()) t.types += kJoin;
    t.types += r.types;
    t.value.add(value);
    return t;
}

// Pairs each LABEL with the first ADR that has none yet and the same types,
// else the first with the same home or work type; a LABEL without one is an
// address of its own.  An ADR without a LABEL is
// formatted from its parts: PO box, extended address and street on lines
// of their own, then "City, Region Postal code", then the country.
void CsvFormat::finishCard() {
    constexpr uint64_t kPlace = TypeBit(VCF_LABEL_TYPE_FIRST + 4) | TypeBit(VCF_LABEL_TYPE_FIRST + 5);   // home, work
    const bool indexed = labels_.size() != 0 && addresses_.size() != 0;
    if (indexed) {
        sameTypes_.build(addresses_, ~uint64_t{0});
        samePlace_.build(addresses_, kPlace);
    }
    for (std::size_t l = 0; l < labels_.size(); ++l) {
        const Label &label = labels_[l];
        // The same types, else the same home or work.
        Address *into = indexed ? sameTypes_.find(addresses_, label.mask) : nullptr;
        if (indexed && into == nullptr) into = samePlace_.find(addresses_, label.mask);
        if (into == nullptr) {
            into = &addresses_.add();
            into->types = label.types;
            into->mask = label.mask;
            into->labelOnly = true;
        }
        into->paired = true;
        into->formatted.add(label.value);
    }
    for (std::size_t a = 0; a < addresses_.size(); ++a) {
        Address &adr = addresses_[a];
        if (adr.paired) continue;
        const auto &part = adr.parts;   // PO box, extended, street, city, region, postal code, country
        scratch_.clear();
        auto line = [this](std::string_view t) {
            if (t.empty()) return;
            if (!scratch_.empty()) scratch_ += '\n';
            scratch_ += t;
        };
        line(part[0].text());
        line(part[1].text());
        line(part[2].text());
        std::string place = part[3].text();
        if (!part[4].empty()) {
            if (!place.empty()) place += ", ";
            place += part[4].text();
        }
        if (!part[5].empty()) {
            if (!place.empty()) place += ' ';
            place += part[5].text();
        }
        line(place);
        line(part[6].text());
        adr.formatted.add(scratch_);
    }
    // The n-th TITLE goes with the n-th ORG.
    while (organizations_.size() < titles_.size()) organizations_.add();
    for (std::size_t t = 0; t < titles_.size(); ++t) organizations_[t].title.add(titles_[t].text());
}

// Group n of `count` is the last one a row holds and also takes every
// group after it.
static bool Collects(std::size_t n, std::size_t count, std::size_t have) { return n + 1 == count && have > count; }

void CsvFormat::writeCard() {
    const GroupCounts &c = columns();
    field(!name_.empty() ? std::string_view(name_.text()) : std::string_view(summaryName_));
    field(given_.text());
    field(additional_.text());
    field(family_.text());
    field(prefix_.text());
    field(suffix_.text());
    field(nickname_.text());
    field(birthday_.text());
    field(notes_.text());
    field(groups_.text());
    writeTyped(emails_, c.emails);
    writeTyped(phones_, c.phones);
    writeAddresses(c.addresses);
    writeOrganizations(c.organizations);
    writeTyped(websites_, c.websites);
    writeTyped(relations_, c.relations);
    writeTyped(events_, c.events);
    writeIms(c.ims);
    endRow();
}

// Type and Value of each of `count` groups.
void CsvFormat::writeTyped(const Pool<Typed> &pool, uint32_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        if (Collects(n, count, pool.size())) {
            collectedField(n, pool.size(), [&pool](std::size_t k) { return std::string_view(pool[k].types); });
            collectedField(n, pool.size(), [&pool](std::size_t k) { return std::string_view(pool[k].value.text()); });
        } else if (n < pool.size()) {
            field(pool[n].types);
            field(pool[n].value.text());
        } else {
            emptyFields(2);
        }
    }
}

void CsvFormat::writeAddresses(uint32_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        if (n >= addresses_.size()) {
            emptyFields(9);
            continue;
        }
        const Address &a = addresses_[n];
        if (Collects(n, count, addresses_.size())) {
            // The parts stay this address's own; the formatted forms of all
            // the rest join its own.
            collectedField(n, addresses_.size(),
                           [this](std::size_t k) { return std::string_view(addresses_[k].types); });
            collectedField(n, addresses_.size(),
                           [this](std::size_t k) { return std::string_view(addresses_[k].formatted.text()); });
        } else {
            field(a.types);
            field(a.formatted.text());
        }
        field(a.parts[2].text());   // street
        field(a.parts[3].text());   // city
        field(a.parts[0].text());   // PO box
        field(a.parts[4].text());   // region
        field(a.parts[5].text());   // postal code
        field(a.parts[6].text());   // country
        field(a.parts[1].text());   // extended address
    }
}

void CsvFormat::writeOrganizations(uint32_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        if (n >= organizations_.size()) {
            emptyFields(4);
            continue;
        }
        if (Collects(n, count, organizations_.size())) {
            const std::size_t all = organizations_.size();
            collectedField(n, all, [this](std::size_t k) { return std::string_view(organizations_[k].types); });
            collectedField(n, all, [this](std::size_t k) { return std::string_view(organizations_[k].name.text()); });
            collectedField(n, all, [this](std::size_t k) { return std::string_view(organizations_[k].title.text()); });
            collectedField(n, all,
                           [this](std::size_t k) { return std::string_view(organizations_[k].department.text()); });
            continue;
        }
        const Organization &o = organizations_[n];
        field(o.types);
        field(o.name.text());
        field(o.title.text());
        field(o.department.text());
    }
}

// Type, Service and Value of each of `count` instant messaging groups.
void CsvFormat::writeIms(uint32_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        if (Collects(n, count, ims_.size())) {
            collectedField(n, ims_.size(), [this](std::size_t k) { return std::string_view(ims_[k].types); });
            collectedField(n, ims_.size(), [this](std::size_t k) { return std::string_view(ims_[k].service); });
            collectedField(n, ims_.size(), [this](std::size_t k) { return std::string_view(ims_[k].value.text()); });
        } else if (n < ims_.size()) {
            field(ims_[n].types);
            field(ims_[n].service);
            field(ims_[n].value.text());
        } else {
            emptyFields(3);
        }
    }
}

void CsvFormat::entryParagraph() {
    const ParagraphReader &r = reader_;
    switch (r.labelId) {
    case VCF_LABEL_EVENT:
    case VCF_LABEL_TODO:
    case VCF_LABEL_JOURNAL:
    case VCF_LABEL_FREEBUSY_ENTRY:
    case VCF_LABEL_TIMEZONE_ENTRY: kind_ = r.labelId; return;
    case VCF_LABEL_SUMMARY: subject_.add(r.value); break;
    case VCF_LABEL_DESCRIPTION: description_.add(r.value); break;
    case VCF_LABEL_LOCATION: location_.add(r.value); break;
    case VCF_LABEL_DTSTART:
        if (startSeen_) return;
        startSeen_ = true;
        start_ = r.value;
        break;
    case VCF_LABEL_DTEND:
        if (endSeen_) return;
        endSeen_ = true;
        end_ = r.value;
        break;
    case VCF_LABEL_DUE:
        if (dueSeen_) return;
        dueSeen_ = true;
        due_ = r.value;
        break;
    case VCF_LABEL_CLASS:
        if (EqualsAscii(r.value, "PRIVATE") || EqualsAscii(r.value, "CONFIDENTIAL")) private_ = true;
        return;
    default: return;
    }
    entryContent_ = true;
}

// A row for each event, to-do and journal entry (and each vCalendar 1.0
// entry, which names no kind, when it fills a column); none for free/busy
// times and time zones.
void CsvFormat::writeEntry() {
    if (kind_ == VCF_LABEL_FREEBUSY_ENTRY || kind_ == VCF_LABEL_TIMEZONE_ENTRY) return;
    if (kind_ == 0 && !entryContent_) return;
    field(subject_.text());
    // A to-do without a start is placed at its due time.
    const bool hasStart = startSeen_ || dueSeen_;
    const std::string &start = startSeen_ ? start_ : due_;
    const bool hasEnd = endSeen_ || dueSeen_;
    const std::string &end = endSeen_ ? end_ : due_;
    bool allDay = false;
    auto dateAndTime = [this](bool has, const std::string &value, bool *isDate) {
        bool dateOnly = false;
        if (!has) {
            emptyFields(2);
        } else if (csv::CalendarDate(value, date_, time_, &dateOnly)) {
            field(date_);
            field(time_);
        } else {
            scratch_.clear();
            AppendPrintable(scratch_, value);
            field(scratch_);
            field({});
        }
        if (isDate != nullptr) *isDate = has && dateOnly;
    };
    dateAndTime(hasStart, start, &allDay);
    dateAndTime(hasEnd, end, nullptr);
    field(allDay ? "True" : "False");
    field(description_.text());
    field(location_.text());
    field(private_ ? "True" : "False");
    endRow();
}

}  // namespace

std::unique_ptr<Document> MakeCsvDocument(const Presentation &presentation) {
    return std::make_unique<CsvDocument>(presentation.bom, presentation.guardFormulas);
}

}  // namespace vcfview
