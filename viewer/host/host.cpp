/*
 * Turns the stream of routine calls into paragraphs, placed objects and section titles, and hands
 * these to a Format. Text gathers in para_ until putBreak or deliverSection ends the paragraph,
 * while raw bytes of a byte set wait there for decodePending. Whatever changes the style, the
 * character set or the destination of the text must therefore flush first, or the waiting text
 * would be read under the new state. Objects are announced through setObjectInfo, then placed by
 * putGraphic or endTag, which may also read their bytes and save them to a file. Discarding
 * switches recording and building off but leaves the counting on.
 */
#include "viewer/host/host.h"

#include "viewer/paragraph/labels.h"
#include "viewer/paragraph/objects.h"
#include "viewer/text/output.h"
#include "viewer/text/utf8.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vcfview {
namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 16;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The text of a summary paragraph on one line: line breaks and other
// control characters become single blanks.
void OneLineText(const ParagraphView &p, std::string &t) {
    // The caller's string is reused, so whatever it held before is dropped.
    t.clear();
    // Room for all of the text at once (it only shrinks here), rather than
    // step by step for a paragraph of many lines.
    std::size_t most = 0;
    for (const Item &r : p.items) most += r.end - r.begin;
    t.reserve(most);
    for (const Item &r : p.items) {
        if (r.kind == Piece::Kind::Object) continue;
        const std::string_view text = p.text(r);
        const char *s = text.data();
        const char *const end = s + text.size();
        while (s != end) {
            // The characters up to the next control character go in at once.
            const char *q = s;
            while (q != end && static_cast<uint8_t>(*q) >= 0x20 && static_cast<uint8_t>(*q) != 0x7F) ++q;
            t.append(s, static_cast<std::size_t>(q - s));
            if (q == end) break;
            // A row of control characters adds one blank: "Ann\r\nLee" becomes "Ann Lee". None is
            // added at the start, and blanks that are in the text itself stay as they are.
            if (!t.empty() && t.back() != ' ') t += ' ';
            s = q + 1;
        }
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::size_t lead = 0;
    while (lead < t.size() && t[lead] == ' ') ++lead;
    t.erase(0, lead);
}

// Whether an item shows something (a run of the paragraph holds it).
bool Shows(const Item &r) { return r.kind == Piece::Kind::Object || r.end != r.begin; }

// False when nothing in the paragraph shows, so an empty paragraph cannot pass as a name or an
// organisation.
bool AllInStyle(const ParagraphView &p, uint32_t style) {
    bool any = false;
    for (const Item &r : p.items) {
        if (!Shows(r)) continue;
        if (r.style != style) return false;
        any = true;
    }
    return any;
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects read through the session

SessionObjects::SessionObjects(hostkit::Session &session) : session_(session), buffer_(kReadChunk) {}

std::string SessionObjects::mediaType(uint32_t start, uint32_t length) {
    return hostkit::ReadInputText(session_.input(), start, length, kLongestMediaType);
}

// Reads share the one buffer_, allocated once at 65536 bytes, so a read must not be started from
// inside another one's onBytes.
hostkit::ObjectRead SessionObjects::read(uint32_t start, uint32_t length, const OnBytes &onBytes) {
    return session_.readObjectInto(start, length, buffer_, onBytes);
}

// ---------------------------------------------------------------------------
// Titles

void SectionTitle::reset(bool calendar) {
    calendar_ = calendar;
    name_.clear();
    organisation_.clear();
}

// endParagraph passes summary paragraphs only. The first text that is not blank wins: a paragraph
// reduced to nothing leaves its field empty, so a later one can still fill it.
void SectionTitle::add(const ParagraphView &p) {
    if (calendar_) {
        // An entry's summary block starts with its summary.
        if (name_.empty()) OneLineText(p, name_);
        return;
    }
    // A card's summary block holds its name in the name style and its
    // organisation in a style of its own.
    if (name_.empty() && AllInStyle(p, VCF_STYLE_SUMMARY_A)) OneLineText(p, name_);
    if (organisation_.empty() && AllInStyle(p, VCF_STYLE_SUMMARY_C)) OneLineText(p, organisation_);
}

// ---------------------------------------------------------------------------
// The host

struct ViewerHost::Counters : Host::Mark {
    // These three run on from section to section, since resetSection leaves them alone. A mark
    // therefore has to carry them, or a rollback would leave numbers used up by calls that are
    // then made again.
    uint32_t objectNumber = 0;
    uint32_t nextObjectId = 1;
    uint64_t paragraphBreaks = 0;
};

ViewerHost::ViewerHost(TextDecoder &decoder, Format &format, const ConvertSettings &settings, const InputInfo &info)
    : decoder_(decoder),
      format_(format),
      calls_(format.calls()),
      settings_(settings),
      info_(info),
      need_(format.objectNeed()),
      wantsParagraphs_(format.wantsParagraphs()) {
    convertAll_ = decoder.defaultRule() == TextDecoder::DefaultRule::Convert;
    // Tells whether ASCII may stay in the buffer as it is. Under the Convert rule even pure ASCII
    // of the default set goes through the decoder.
    asciiStays_ = !convertAll_;
    labelsPlain_ = LabelsArePrintableAscii();
    // Every slot holds a true entry from the start.
    for (uint32_t i = 0; i < kLabelSlots; ++i) labelCache_[i] = LabelSlot{i, LabelText(i)};
    // Comes last because it derives calls_, build_ and the fast-path flags from the fields set
    // above.
    setDiscard(false);
}

void ViewerHost::setDiscard(bool on) {
    discard_ = on;
    calls_ = on ? nullptr : format_.calls();
    // Extraction needs the building too, even for a format that wants no paragraphs: attachment
    // names are gathered from text, and the text routines stop early when build_ is off.
    build_ = !on && (wantsParagraphs_ || !settings_.extractDir.empty());
    updateDirect();
    updateFast();
}

std::shared_ptr<const hostkit::Host::Mark> ViewerHost::hostMark() const {
    auto m = std::make_shared<Counters>();
    m->sectionEnd = sectionEnd();
    m->stopAnswered = stopAnswered();
    m->objectNumber = objectNumber_;
    m->nextObjectId = nextObjectId_;
    m->paragraphBreaks = paragraphBreaks_;
    return m;
}

void ViewerHost::rollbackTo(const Mark &mark) {
    Host::rollbackTo(mark);
    // A mark that is not one of ours restores the base class's part only and leaves these counters
    // untouched.
    if (const auto *c = dynamic_cast<const Counters *>(&mark)) {
        objectNumber_ = c->objectNumber;
        nextObjectId_ = c->nextObjectId;
        paragraphBreaks_ = c->paragraphBreaks;
    }
}

// Puts the text state back to the default character set with nothing waiting. The style table and
// the running counters are not touched here.
void ViewerHost::resetSection(uint32_t index) {
    Host::onSectionStart(0);
    index_ = index;
    endOfInput_ = false;
    charStyle_ = 0;
    charset_ = VCF_CHARSET_DEFAULT;
    byDefault_ = true;
    asciiStays_ = !convertAll_;
    pending_ = false;
    pendingBytes_.clear();
    pendingSurrogate_ = 0;
    para_.clear();
    paraStyle_ = ParagraphView::kNoStyle;
    paraLabel_ = 0;
    styledParagraph_ = false;
    inAttachment_ = false;
    updateDirect();
    attachmentText_.clear();
    announced_ = false;
    announcements_.reset();
    objects_.clear();
    // Must go back together with objects_, because an object's index is this base plus its place
    // in that list.
    objectBase_ = 0;
    title_.reset(info_.fileId == VCF_FILE_ID_VCALENDAR);
    updateFast();
}

// The last paragraph may have had no break after it, so it is flushed and ended first. Only then
// does the view for sectionEnd follow the last possible addition to the title.
void ViewerHost::deliverSection() {
    if (build_) {
        flushText();
        endParagraph();
    }
    format_.sectionEnd(view());
}

// Uses calls_ without a check, so it may be called only while a sink is set. The spans point at
// the caller's arguments and record, which need to last no longer than the call. A null record
// gives an empty span whatever size was passed.
void ViewerHost::callSlow(uint16_t routine, std::initializer_list<uint64_t> args, const void *record,
                          std::size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(record);
    calls_->call(routine, std::span<const uint64_t>(args.begin(), args.size()),
                 std::span<const uint8_t>(bytes, bytes != nullptr ? size : 0));
}

// ---------------------------------------------------------------------------
// Text

void ViewerHost::addText(std::string_view text) {
    // Takes text that is already UTF-8. Inside an attachment tag it becomes part of the
    // attachment's name and not of the paragraph.
    if (text.empty()) return;
    if (inAttachment_) attachmentText_ += text;
    else para_.addText(text, charStyle_);
}

// The run of byte-set bytes at the end of the buffer, in UTF-8.
void ViewerHost::decodePending() {
    if (!pending_) return;
    pending_ = false;
    TextBuffer &text = para_.text();
    // Starts from whether the run holds a byte of 0x80 or more. A run of pure ASCII stays in place
    // unless the default rule is Convert.
    bool convert = pendingHigh_;
    if (byDefault_) {
        switch (decoder_.defaultRule()) {
        case TextDecoder::DefaultRule::Convert: convert = true; break;
        case TextDecoder::DefaultRule::Utf8: break;
        case TextDecoder::DefaultRule::Legacy: break;   // ASCII stays, the rest is converted
        // Bytes that are not valid UTF-8 fall through to the conversion, and then the run is
        // converted as a whole, not just its bad bytes.
        case TextDecoder::DefaultRule::KeepValidUtf8:
            // Valid UTF-8 stays, noted in the same pass that checks it.
            if (!pendingHigh_ || para_.noteUtf8(text.tail(pendingStart_))) return;
            convert = true;
            break;
        }
    }
    if (!convert) {
        if (pendingHigh_) para_.note(text.tail(pendingStart_));
        return;
    }
    // The decoded text takes the place of the raw bytes in the same buffer, so these are copied
    // out before the buffer is cut back to pendingStart_. It may grow: where the set maps the byte
    // E9 to U+00E9, one byte becomes the two bytes C3 A9.
    scratch_.assign(text.tail(pendingStart_));
    text.resize(pendingStart_);
    decoded_.clear();
    decoder_.decode(charset_, scratch_, decoded_);
    para_.note(decoded_);
    text.append(decoded_);
}

void ViewerHost::flushTextSlow() {
    // A high surrogate still waiting has lost its chance of a low half, so U+FFFD stands in for
    // it. It is cleared first, so that it is written once.
    if (pendingSurrogate_ != 0) {
        pendingSurrogate_ = 0;
        addText(kReplacement);
    }
    decodePending();
    // These are the bytes gathered inside an attachment tag, kept apart from the run in the
    // paragraph's buffer that decodePending handles.
    if (!pendingBytes_.empty()) {
        scratch_.clear();
        decoder_.decode(charset_, pendingBytes_, scratch_);
        pendingBytes_.clear();
        addText(scratch_);
    }
}

// A run of text starts with `code` at the end of the buffer: it goes on in
// (or opens) the last piece, and the characters after it join it directly.
// False, changing nothing, where the character needs more than that.
bool ViewerHost::startText(uint32_t code) {
    // Accepts the codes that appendToRun can store under the same character set, so that a run
    // opened here can take its first character. Under UTF-8 that leaves out the surrogates D800 to
    // DFFF and everything from FFFE up; under a byte set, everything above FF.
    const bool taken = charset_ == VCF_CHARSET_UTF8 ? code < 0xD800 || (code >= 0xE000 && code < 0xFFFE) : code <= 0xFF;
    return taken && startAscii();
}

// A character of the run under way, when it goes into the buffer as it is
// (printable or not, in the character set of the run).
[[gnu::always_inline]] inline bool ViewerHost::appendToRun(uint32_t code) {
    if (code < 0x80) {
        para_.text().push_back(static_cast<char>(code));
        // Tab and newline are noted apart from the other control characters, which mark the
        // paragraph as not safe to write unchanged.
        if (code < 0x20 || code == 0x7F) {
            if (code == '\t' || code == '\n') para_.rawMarks();
            else para_.unsafe();
        }
        return true;
    }
    if (charset_ == VCF_CHARSET_UTF8) {
        if (code < 0xD800 || (code >= 0xE000 && code < 0xFFFE)) {
            char t[4];
            para_.text().append(t, EncodeUtf8(code, t));
            // The codes 80 to 9F are control characters, and U+2028 and U+2029 separate lines and
            // paragraphs, so they are marked like the ASCII control characters although they are
            // valid text.
            if (code < 0xA0 || code == 0x2028 || code == 0x2029) para_.unsafe();
            else para_.notAscii();
            return true;
        }
    } else if (code <= 0xFF) {
        // The byte goes in raw for now. This flag is what tells decodePending that the run needs
        // more than ASCII handling.
        pendingHigh_ = true;
        para_.text().push_back(static_cast<char>(code));
        para_.notAscii();
        return true;
    }
    return false;
}

// The first character of a run, one that is not printable ASCII, or one
// that met a full buffer.  The common cases are here; the rest, and every
// call while paragraphs are not built into the buffer, is putCharGeneral.
void ViewerHost::putCharSlow(uint32_t code) {
    // With fast_ set a run is already open and its last piece can grow. Otherwise startText must
    // open one, and where it refuses, nothing has changed and the general path starts from the
    // same state.
    if (!fast_ && !startText(code)) {
        putCharGeneral(code);
        return;
    }
    // A run under way (so the calls are not recorded and paragraphs are
    // built).
    if (!appendToRun(code)) putCharGeneral(code);
}

void ViewerHost::putCharGeneral(uint32_t code) {
    // Comes before the test of build_, so a format that only records still gets the character.
    if (calls_ != nullptr) calls_->putChar(code);
    if (!build_) return;
    // While calls are recorded no run is made fast here, so that characters go on being reported
    // to the sink. Text of an attachment and a waiting surrogate also need the steps further down.
    const bool plain = calls_ == nullptr && !inAttachment_ && pendingSurrogate_ == 0;
    if (!fast_ && plain) {
        // A run of text starts: it goes on in (or opens) the last piece.
        if (charset_ == VCF_CHARSET_UTF8) {
            // Bytes of an earlier byte-set run must be decoded before UTF-8 text may follow them,
            // so a run is not opened over them.
            if (!pending_ && pendingBytes_.empty() && (code < 0xD800 || (code >= 0xE000 && code < 0xFFFE))) {
                para_.openText(charStyle_);
                fast_ = true;
            }
        } else if (code <= 0xFF && !pending_) {
            para_.openText(charStyle_);
            pending_ = true;
            pendingHigh_ = false;
            pendingStart_ = para_.text().size();
            fast_ = true;
        }
    }
    // The buffer was full, or the character is not printable ASCII.
    if (fast_ && appendToRun(code)) return;
    if (charset_ == VCF_CHARSET_UTF8) {
        // UTF-16 units: a high surrogate waits for its low half.
        if (pending_ || !pendingBytes_.empty()) flushText();
        // Eight bytes are enough: the longest case is U+FFFD for a lost high surrogate and then
        // one more character of three bytes. A completed pair takes four and is written alone.
        char t[8];
        std::size_t n = 0;
        if (pendingSurrogate_ != 0) {
            if (code >= 0xDC00 && code <= 0xDFFF) {
                // The high half gives the upper ten bits and the low half the lower ten. D83D and
                // DE00 give 10000 + F400 + 200 = 1F600, all in hexadecimal.
                n = EncodeUtf8(0x10000 + ((pendingSurrogate_ - 0xD800) << 10) + (code - 0xDC00), t);
                pendingSurrogate_ = 0;
                addText(std::string_view(t, n));
                updateFast();
                return;
            }
            // The high surrogate was not followed by a low one. It becomes U+FFFD, and the present
            // code is then handled on its own below; it may be a high surrogate that waits in its
            // turn.
            n = EncodeUtf8(0xFFFD, t);
            pendingSurrogate_ = 0;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            pendingSurrogate_ = code;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            n += EncodeUtf8(0xFFFD, t + n);
        } else if (code == 0xFFFF || code == 0xFFFE || code > 0xFFFF) {
            n += EncodeUtf8(0xFFFD, t + n);   // the module's mark for an invalid sequence
        } else {
            n += EncodeUtf8(code, t + n);
        }
        // The text is empty when a high surrogate has only begun to wait; addText ignores that.
        addText(std::string_view(t, n));
        updateFast();
        return;
    }
    if (code > 0xFF) {
        // Not a byte of a byte set: nothing to map it to.
        flushText();
        addText(kReplacement);
        updateFast();
        return;
    }
    if (inAttachment_) {
        // The name is kept in UTF-8, so raw bytes wait until the next flush and are decoded
        // together. A character of several bytes is thus not split between calls.
        pendingBytes_ += static_cast<char>(code);
        return;
    }
    // Reached while calls are recorded, for instance, when the run was not opened above. The same
    // state is set up, so that decodePending can treat both kinds of run alike.
    if (!pending_) {
        para_.openText(charStyle_);
        pending_ = true;
        pendingHigh_ = false;
        pendingStart_ = para_.text().size();
    }
    if (code >= 0x80) {
        pendingHigh_ = true;
        para_.notAscii();
    } else if (code < 0x20 || code == 0x7F) {
        if (code == '\t' || code == '\n') para_.rawMarks();
        else para_.unsafe();
    }
    para_.text().push_back(static_cast<char>(code));
    updateFast();
}

// ---------------------------------------------------------------------------
// Paragraphs

void ViewerHost::endParagraph() {
    // Does not flush: both callers do so first, or raw bytes would reach the format undecoded. A
    // paragraph in which nothing shows is dropped without being delivered.
    if (!para_.empty()) {
        const std::span<const Item> items = para_.finish();
        bool shows = false;
        // A summary paragraph has no paragraph style, and each item that shows has a style from
        // VCF_STYLE_SUMMARY_A to VCF_STYLE_SUMMARY_D. One other style is enough to rule it out.
        bool summary = paraStyle_ == ParagraphView::kNoStyle;
        for (const Item &r : items) {
            if (!Shows(r)) continue;
            shows = true;
            // Once it is no summary and something shows, the remaining items cannot change either
            // answer.
            if (!summary) break;
            if (r.style < VCF_STYLE_SUMMARY_A || r.style > VCF_STYLE_SUMMARY_D) summary = false;
        }
        if (shows) {
            ParagraphView p;
            p.paraStyle = paraStyle_;
            p.labelId = paraLabel_;
            p.items = items;
            // The view points into the builder's buffer and items, which are cleared below. A
            // format must use or copy them before paragraph() returns.
            p.base = para_.text().data();
            p.summary = summary;
            p.ascii = para_.ascii();
            p.safe = para_.safe();
            p.marked = para_.marked();
            p.compressed = para_.compressed();
            p.builder = &para_;
            // Comes before the format is called, so the view() taken for that call follows the
            // addition to the title.
            if (summary) title_.add(p);
            format_.paragraph(p, view());
            // The objects it placed are written: they can go.
            keepNoObjects();
        }
        para_.clear();
    }
    paraStyle_ = ParagraphView::kNoStyle;
    paraLabel_ = 0;
    fast_ = false;
}

// An announced object, placed in the paragraph under way; where no
// paragraphs are built, nothing places it and it is not kept.
void ViewerHost::keepObject(ObjectInfo &&object) {
    // Indexes go on after the delivered objects have been dropped: with a base of 3 and two
    // objects held, the next index is 5.
    const auto index = objectBase_ + static_cast<uint32_t>(objects_.size());
    if (!build_) {
        ++objectBase_;
        return;
    }
    objects_.push_back(std::move(object));
    para_.addObject(charStyle_, index);
}

void ViewerHost::keepNoObjects() {
    // The base moves on by what is dropped, so an index is not given twice within a section.
    objectBase_ += static_cast<uint32_t>(objects_.size());
    objects_.clear();
}

// ---------------------------------------------------------------------------
// The routines

void ViewerHost::putSpecialCharSlow(uint32_t code) {
    call(VCF_RTN_PUT_SPECIAL_CHAR, {code});
    if (!build_) return;
    // Writes out the waiting text first, so that the mark lands after it and not in front.
    flushText();
    if (inAttachment_) {
        // A name is a single line, so a tab turns into a blank and the other special characters
        // leave no trace.
        if (code == VCF_SPECIAL_TAB) attachmentText_ += ' ';
        return;
    }
    switch (code) {
    case VCF_SPECIAL_TAB: para_.addMark(Piece::Kind::Tab, charStyle_); break;
    case VCF_SPECIAL_LINE_BREAK: para_.addMark(Piece::Kind::Break, charStyle_); break;
    case VCF_SPECIAL_SEPARATOR: para_.addMark(Piece::Kind::Separator, charStyle_); break;
    default: break;
    }
    fast_ = false;
}

void ViewerHost::setCharHeight(uint32_t height) {
    call(VCF_RTN_SET_CHAR_HEIGHT, {height});
    // Applies only between the begin and end of a style tag; outside one defining_ is -1 and the
    // call is merely recorded.
    if (defining_ >= 0) styles_.styles[defining_].height = height;
}

void ViewerHost::setTabStop(const TabStopRecord *stop) {
    // sizeof does not evaluate its operand, so a null stop is not read here.
    call(VCF_RTN_SET_TAB_STOP, {stop != nullptr ? 1u : 0u}, stop, sizeof *stop);
    // At most 16 stops are kept for a style; further ones are recorded but not stored.
    if (defining_ >= 0 && stop != nullptr && styles_.styles[defining_].tabs.size() < 16)
        styles_.styles[defining_].tabs.push_back({stop->kind, stop->position});
}

int32_t ViewerHost::putBreak(uint32_t kind, uint32_t zero) {
    call(VCF_RTN_PUT_BREAK, {kind, zero});
    styledParagraph_ = false;
    if (build_) {
        flushText();
        endParagraph();
    }
    if (kind == VCF_BREAK_SECTION || kind == VCF_BREAK_END_INPUT) {
        endOfInput_ = kind == VCF_BREAK_END_INPUT;
        return 0;
    }
    if (kind == VCF_BREAK_PARAGRAPH && settings_.pageSize != 0) {
        ++paragraphBreaks_;
        // Answers 1 at each multiple of the page size: with 3, at paragraph breaks 3, 6 and 9. The
        // count runs on across sections, and a page size of 0 turns this off.
        if (paragraphBreaks_ % settings_.pageSize == 0) return 1;
    }
    return 0;
}

void ViewerHost::startSection(uint32_t a, uint32_t b, uint32_t c) { call(VCF_RTN_START_SECTION, {a, b, c}); }

void ViewerHost::putGraphic(const GraphicRecord *record) {
    call(VCF_RTN_PUT_GRAPHIC, {record != nullptr ? 1u : 0u}, record, sizeof *record);
    const bool usable = announced_ && announcements_.completed().fact == VCF_OBJINFO_RANGE;
    // Copied out before the reset below, which readies announcements_ for the next object. An
    // announcement thus serves one placement only.
    const hostkit::ObjectAnnouncement a = announcements_.completed();
    announced_ = false;
    announcements_.reset();
    // Counted even while discarding, so an object's number, and the file name made from it, does
    // not depend on which sections were delivered.
    ++objectNumber_;
    if (discard_) return;
    if (build_) flushText();
    ObjectInfo object;
    object.number = objectNumber_;
    object.labelId = paraLabel_;
    object.kind = KindForLabel(paraLabel_);
    // Only endTag makes attachments, as they have a name gathered from text. A graphic whose label
    // suggests one is filed under Other.
    if (object.kind == ObjectKind::Attachment) object.kind = ObjectKind::Other;
    if (usable) {
        object.offset = a.start;
        object.length = a.length;
        // The media type costs a read of the input, so it is fetched only when the format or the
        // extraction will look at the object.
        if (a.mediaLength != 0 && objectSource_ != nullptr &&
            (need_ != ObjectNeed::None || !settings_.extractDir.empty()))
            object.mediaType = objectSource_->mediaType(a.mediaStart, a.mediaLength);
        readObject(object);
    } else {
        object.result = -1;   // placed, but never announced
    }
    keepObject(std::move(object));
    fast_ = false;
}

void ViewerHost::beginTag(uint32_t code, uint32_t number, const void *record) {
    // The record's size is known for these two tags only. For any other code the sink gets no
    // record, whatever pointer came in.
    std::size_t size = 0;
    if (code == VCF_TAG_STYLE) size = sizeof(StyleDefinition);
    if (code == VCF_TAG_OBJECT) size = sizeof(ObjectTagRecord);
    call(VCF_RTN_BEGIN_TAG, {code, number, record != nullptr ? 1u : 0u}, size != 0 ? record : nullptr, size);
    if (code == VCF_TAG_STYLE) {
        defining_ = -1;
        if (record == nullptr) return;
        StyleDefinition def;
        // Copied rather than cast, so the untyped record need not be aligned for the structure.
        std::memcpy(&def, record, sizeof def);
        // The id serves as an array index and as a bit position below. Refusing a large one leaves
        // defining_ at -1, so the attribute calls that follow store nothing.
        if (def.styleId >= kMaxStyles) return;
        defining_ = static_cast<int32_t>(def.styleId);
        // One bit for each style: id 5 sets the bit 0x20. Defining a style again as another kind
        // clears it.
        if (def.kind == 1) paraStyles_ |= uint64_t{1} << def.styleId;
        else paraStyles_ &= ~(uint64_t{1} << def.styleId);
        StyleInfo &s = styles_.styles[def.styleId];
        // A style defined a second time starts afresh and keeps no tab stops or attributes of the
        // first.
        s = StyleInfo{};
        s.defined = true;
        s.kind = def.kind;
        styles_.any = true;
        return;
    }
    if (code == VCF_TAG_OBJECT && !discard_) {
        if (build_) flushText();
        // From here addText fills attachmentText_. The flush above had to come first, or the
        // paragraph's last text would end up in the name.
        inAttachment_ = true;
        updateDirect();
        attachmentText_.clear();
        fast_ = false;
    }
}

void ViewerHost::endTag(uint32_t code, uint32_t number) {
    call(VCF_RTN_END_TAG, {code, number});
    if (code == VCF_TAG_STYLE) {
        defining_ = -1;
        return;
    }
    if (code != VCF_TAG_OBJECT) return;
    const hostkit::ObjectAnnouncement a = announcements_.completed();
    // The test of end against start keeps the unsigned subtraction below from wrapping round to a
    // huge length.
    const bool usable = announced_ && a.fact == VCF_OBJINFO_ATTACHMENT && a.end >= a.start;
    announced_ = false;
    announcements_.reset();
    ++objectNumber_;
    // An end without a begin still counts as an object number but places nothing.
    if (discard_ || !inAttachment_) return;
    // Must run while inAttachment_ is still set, because the bytes still waiting belong to the
    // name.
    if (build_) flushText();
    inAttachment_ = false;
    updateDirect();
    ObjectInfo object;
    object.number = objectNumber_;
    object.attachment = true;
    object.kind = ObjectKind::Attachment;
    object.labelId = paraLabel_;
    std::string name = attachmentText_;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\n')) name.pop_back();
    object.name = std::move(name);
    attachmentText_.clear();
    if (usable) {
        object.offset = a.start;
        // For example, a start of 100 and an end of 250 give 150 bytes, the byte at 250 not
        // included.
        object.length = a.end - a.start;   // the bytes from start up to end
        readObject(object);
    } else {
        object.result = -1;
    }
    keepObject(std::move(object));
    fast_ = false;
}

void ViewerHost::setTextOptionA(uint32_t a, uint32_t b) { call(VCF_RTN_SET_TEXT_OPTION_A, {a, b}); }
void ViewerHost::setTextOptionB(uint32_t a, uint32_t b) { call(VCF_RTN_SET_TEXT_OPTION_B, {a, b}); }

void ViewerHost::setCharSetSlow(uint32_t code) {
    call(VCF_RTN_SET_CHAR_SET, {code});
    if (discard_) return;
    // The waiting bytes belong to the set being left and must be decoded before charset_ changes.
    if (build_) flushText();
    // Remembers the set being left together with its by-default flag. Setting the same code again
    // keeps the remembered pair.
    if (code != charset_) {
        otherSet_ = charset_;
        otherByDefault_ = byDefault_;
    }
    charset_ = code;
    // UTF-8 never counts as the default set, so the decoder's default rule is not applied to it.
    byDefault_ = code != VCF_CHARSET_UTF8 && decoder_.readsAsDefault(code);
    asciiStays_ = !byDefault_ || !convertAll_;
    decoder_.beginBracket();
    fast_ = false;
}

void ViewerHost::newObjectId(uint32_t *id) {
    // A number is used up even if id is null or the section is discarded, so later numbers stay
    // the same either way.
    const uint32_t value = nextObjectId_++;
    if (id != nullptr) *id = value;
    call(VCF_RTN_NEW_OBJECT_ID, {id != nullptr ? 1u : 0u, value});
}

void ViewerHost::putStringByIdSlow(uint32_t id) {
    call(VCF_RTN_PUT_STRING_BY_ID, {id});
    if (!build_) return;
    flushText();
    if (inAttachment_) {
        // The label for a missing name is left out, so the name stays empty and readObject can
        // make one up when it saves the file.
        if (id != VCF_LABEL_UNNAMED_ATTACHMENT) attachmentText_ += labelText(id);
        return;
    }
    std::string_view text = labelText(id);
    if (text.empty()) {
        // A label without text still shows its number: id 57 gives "Label 57". The view points
        // into scratch_, which flushTextSlow also uses, so the flush has to come before this and
        // not after.
        scratch_ = "Label ";
        scratch_ += std::to_string(id);
        text = scratch_;
    }
    // The first label written in the label style names the paragraph; later ones in the same
    // paragraph do not replace it.
    if (charStyle_ == VCF_STYLE_LABEL && paraLabel_ == 0) paraLabel_ = id;
    if (id != 0) para_.addLabel(text, charStyle_, id, labelsPlain_);
    else para_.addText(text, charStyle_, id, labelsPlain_);
    fast_ = false;
}

void ViewerHost::setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
    call(VCF_RTN_SET_OBJECT_INFO, {item, kind, a, b});
    // A new fact after a complete announcement starts the next one.
    if (item == VCF_OBJINFO_FACT) announced_ = false;
    // The facts come in one at a time, and add() tells when they are complete. announced_ then
    // holds until putGraphic or endTag uses it up, or until a new fact arrives.
    if (announcements_.add(item, kind, a, b)) announced_ = true;
}

void ViewerHost::setStyleSlow(uint32_t id) {
    call(VCF_RTN_SET_STYLE, {id});
    if (discard_) return;
    if (build_) flushText();
    // An id defined as a paragraph style applies to the whole paragraph until it ends. Any other
    // id applies to the text from here on and lasts beyond the paragraph.
    if (isParagraphStyle(id)) {
        paraStyle_ = id;
        styledParagraph_ = true;
    } else {
        charStyle_ = id;
        if (styledParagraph_ && id != VCF_STYLE_LABEL) sawProperty_ = true;
    }
    fast_ = false;
}

void ViewerHost::setFormatAttribute(uint32_t group, uint32_t item, uint32_t value, uint32_t zero) {
    call(VCF_RTN_SET_FORMAT_ATTRIBUTE, {group, item, value, zero});
    // Only group 8 is kept, and only inside a style definition; within it item 2 with a value
    // other than 0 means bold.
    if (defining_ < 0 || group != 8) return;
    StyleInfo &s = styles_.styles[defining_];
    if (item == 2) s.bold = value != 0;
    if (item == 3) s.italic = value != 0;
    if (item == 4) s.smallCaps = value != 0;
}

// ---------------------------------------------------------------------------
// Objects

void ViewerHost::readObject(ObjectInfo &object) {
    // The bytes arrive in pieces. The first ones are held back until there are enough to tell the
    // kind of object, since the kind decides the extension; then the file is created, the held
    // bytes are written, and the rest goes straight through.
    const bool extract = !settings_.extractDir.empty();
    if ((need_ == ObjectNeed::None && !extract) || objectSource_ == nullptr) return;
    const bool keepBytes = need_ == ObjectNeed::Bytes;
    held_.clear();
    int fd = -1;
    bool sniffed = false;
    bool writeFailed = false;
    int writeErrno = 0;
    std::string path;
    auto openFile = [&]() {
        // The media type the file names wins over what the bytes look like.
        if (object.mediaType.empty() || !MagicForMediaType(object.mediaType, &object.magic))
            object.magic = Sniff(std::string_view(held_).substr(0, kSniffBytes));
        if (!extract) return;
        std::string fileName = object.attachment ? SafeFileName(object.name) : std::string();
        // No usable name: a stem "cards", number 3 and extension "jpg" give "cards-3.jpg".
        if (fileName.empty())
            fileName = info_.stem + "-" + std::to_string(object.number) + "." + object.magic.extension;
        if (!gatePassed_) {
            // Set before the gate is called, so the gate runs once, ahead of the first file this
            // host tries to create.
            gatePassed_ = true;
            if (extractGate_) extractGate_();
        }
        FolderNames *names = settings_.extractNames;
        if (names == nullptr) {
            // Kept for the life of the host, so the numbers it remembers for taken names serve
            // later objects too.
            if (ownNames_ == nullptr) ownNames_ = std::make_unique<FolderNames>(settings_.extractDir);
            names = ownNames_.get();
        }
        fd = names->create(fileName, &path);
        if (fd < 0) {
            errors_->push_back(settings_.extractDir + "/" + fileName + ": " + Reason(errno));
            // The error is reported here, and fd stays -1, so the closing block below does not
            // report it again.
            writeFailed = true;
            return;
        }
        object.savedAs = path;
    };
    auto write = [&](const char *data, std::size_t n) {
        // After one failed write the others are skipped, so the file gets no bytes after a gap and
        // writeErrno keeps the first cause.
        if (fd >= 0 && !writeFailed && !WriteAll(fd, data, n)) {
            writeFailed = true;
            writeErrno = errno;
        }
    };
    const hostkit::ObjectRead r =
        objectSource_->read(object.offset, object.length, [&](const uint8_t *p, std::size_t n) {
            const auto *data = reinterpret_cast<const char *>(p);
            // Comes before the sniffing, which returns early, so the format gets the first bytes
            // as well.
            if (keepBytes) object.bytes.append(data, n);
            if (!sniffed) {
                // The first bytes say what it is, and so what it is called.
                held_.append(data, n);
                if (held_.size() < kSniffBytes) return true;
                sniffed = true;
                openFile();
                write(held_.data(), held_.size());
                held_.clear();
                return true;
            }
            write(data, n);
            return true;
        });
    object.result = r.special != 0 ? r.special : !r.usable ? -1 : r.status;
    if (r.special != 0 || !r.usable) return;
    object.size = r.size;
    // The object was shorter than kSniffBytes, perhaps empty, so its type is judged from what
    // there is and its file is created only now.
    if (!sniffed) {
        openFile();
        write(held_.data(), held_.size());
    }
    if (fd >= 0) {
        // A write error may show up only at close, so its result counts too, but it does not
        // replace an earlier error.
        if (::close(fd) != 0 && !writeFailed) {
            writeFailed = true;
            writeErrno = errno;
        }
        if (writeFailed) errors_->push_back(path + ": " + Reason(writeErrno));
    }
}

}  // namespace vcfview
