// vcfview's host: sections, paragraphs, styles and the routines that are
// not text.
#include "viewer/host/host.h"

#include "viewer/paragraph/labels.h"
#include "viewer/paragraph/objects.h"

#include <cstring>

namespace vcfview {
namespace {

// The text of a summary paragraph on one line: line breaks and other
// control characters become single blanks.
void OneLineText(const ParagraphView &p, std::string &t) {
    t.clear();
    // Room for all of the text at once (it only shrinks here), rather than
    // step by step for a paragraph of many lines.
    std::size_t most = 0;
    for (const Piece &r : p.items) most += r.end - r.begin;
    t.reserve(most);
    for (const Piece &r : p.items) {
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
bool Shows(const Piece &r) { return r.kind == Piece::Kind::Object || r.end != r.begin; }

bool AllInStyle(const ParagraphView &p, uint32_t style) {
    bool any = false;
    for (const Piece &r : p.items) {
        if (!Shows(r)) continue;
        if (r.style != style) return false;
        any = true;
    }
    return any;
}

}  // namespace

// ---------------------------------------------------------------------------
// Titles

void SectionTitle::reset(bool calendar) {
    calendar_ = calendar;
    name_.clear();
    organisation_.clear();
}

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

struct ViewerHost::Counters : hostkit::Host::Mark {
    uint32_t objectNumber = 0;
};

ViewerHost::ViewerHost(TextDecoder &decoder, Format &format, const ConvertSettings &settings, const InputInfo &info)
    : decoder_(decoder),
      format_(format),
      calls_(format.calls()),
      settings_(settings),
      info_(info),
      objects_(format.objectNeed(), settings_, info_),
      wantsParagraphs_(format.wantsParagraphs()) {
    convertAll_ = decoder.defaultRule() == TextDecoder::DefaultRule::Convert;
    asciiStays_ = !convertAll_;
    labelsPlain_ = LabelsArePrintableAscii();
    // Every slot holds a true entry from the start.
    for (uint32_t i = 0; i < kLabelSlots; ++i) labelCache_[i] = LabelSlot{i, LabelText(i)};
    setDiscard(false);
}

void ViewerHost::setDiscard(bool on) {
    discard_ = on;
    calls_ = on ? nullptr : format_.calls();
    buildsParagraphs_ = !on && (wantsParagraphs_ || !settings_.extractDir.empty());
    updateTextInPlace();
    closeRun();
}

std::shared_ptr<const hostkit::Host::Mark> ViewerHost::hostMark() const {
    auto m = std::make_shared<Counters>();
    m->objectNumber = objects_.number();
    return m;
}

void ViewerHost::rollbackTo(const hostkit::Host::Mark &mark) {
    if (const auto *c = dynamic_cast<const Counters *>(&mark)) objects_.setNumber(c->objectNumber);
}

void ViewerHost::onStep(uint32_t kind, uint32_t value) {
    switch (static_cast<HostStep>(kind)) {
    case HostStep::SectionStart:
        resetSection(value);
        if (!discard_) format_.sectionStart(value);
        return;
    case HostStep::SectionEnd:
        if (!discard_) deliverSection();
        return;
    case HostStep::Discard: setDiscard(value != 0); return;
    }
}

void ViewerHost::resetSection(uint32_t index) {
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
    updateTextInPlace();
    closeRun();
    attachmentText_.clear();
    objects_.resetSection();
    title_.reset(info_.fileId == VCF_FILE_ID_VCALENDAR);
}

void ViewerHost::deliverSection() {
    if (buildsParagraphs_) {
        flushText();
        endParagraph();
    }
    format_.sectionEnd(view());
}

void ViewerHost::record(const hostkit::CallData &call) { calls_->call(call.routine, call.args(), call.bytes()); }

// ---------------------------------------------------------------------------
// Paragraphs

void ViewerHost::endParagraph() {
    if (!para_.empty()) {
        const std::span<const Piece> items = para_.finish();
        bool shows = false;
        bool summary = paraStyle_ == ParagraphView::kNoStyle;
        for (const Piece &r : items) {
            if (!Shows(r)) continue;
            shows = true;
            if (!summary) break;
            if (r.style < VCF_STYLE_SUMMARY_A || r.style > VCF_STYLE_SUMMARY_D) summary = false;
        }
        if (shows) {
            ParagraphView p;
            p.paraStyle = paraStyle_;
            p.labelId = paraLabel_;
            p.items = items;
            p.base = para_.text().data();
            p.summary = summary;
            p.ascii = para_.ascii();
            p.safe = para_.safe();
            p.marked = para_.marked();
            p.compressed = para_.compressed();
            p.builder = &para_;
            if (summary) title_.add(p);
            format_.paragraph(p, view());
            // The objects it placed are written: they can go.
            objects_.handedOver();
        }
        para_.clear();
    }
    paraStyle_ = ParagraphView::kNoStyle;
    paraLabel_ = 0;
}

// An object placed in the paragraph under way; where no paragraphs are
// built, nothing places it and it is not kept.
void ViewerHost::keepObject(ObjectInfo &&object) {
    if (!buildsParagraphs_) {
        objects_.skip();
        return;
    }
    para_.addObject(charStyle_, objects_.keep(std::move(object)));
}

// ---------------------------------------------------------------------------
// Styles

void ViewerHost::setStyleSlow(uint32_t id) {
    if (discard_) return;
    if (buildsParagraphs_) flushText();
    chooseStyle(id);
}

// BeginTag of a style: the style being defined, of its kind.
void ViewerHost::defineStyle(const void *record) {
    defining_ = -1;
    if (record == nullptr) return;
    StyleDefinition def;
    std::memcpy(&def, record, sizeof def);
    if (def.styleId >= kMaxStyles) return;
    defining_ = static_cast<int32_t>(def.styleId);
    if (def.kind == 1) paraStyles_ |= uint64_t{1} << def.styleId;
    else paraStyles_ &= ~(uint64_t{1} << def.styleId);
    StyleInfo &s = styles_.styles[def.styleId];
    s = StyleInfo{};
    s.defined = true;
    s.kind = def.kind;
    styles_.any = true;
}

void ViewerHost::setCharHeight(uint32_t height) {
    if (defining_ >= 0) styles_.styles[defining_].height = height;
}

void ViewerHost::setTabStop(const TabStopRecord *stop) {
    if (defining_ >= 0 && stop != nullptr && styles_.styles[defining_].tabs.size() < 16)
        styles_.styles[defining_].tabs.push_back({stop->kind, stop->position});
}

void ViewerHost::setFormatAttribute(uint32_t group, uint32_t item, uint32_t value, uint32_t) {
    if (defining_ < 0 || group != 8) return;
    StyleInfo &s = styles_.styles[defining_];
    if (item == 2) s.bold = value != 0;
    if (item == 3) s.italic = value != 0;
    if (item == 4) s.smallCaps = value != 0;
}

// ---------------------------------------------------------------------------
// The routines

void ViewerHost::putSpecialCharSlow(uint32_t code) {
    if (!buildsParagraphs_) return;
    flushText();
    if (inAttachment_) {
        if (code == VCF_SPECIAL_TAB) attachmentText_ += ' ';
        return;
    }
    switch (code) {
    case VCF_SPECIAL_TAB: para_.addMark(Piece::Kind::Tab, charStyle_); break;
    case VCF_SPECIAL_LINE_BREAK: para_.addMark(Piece::Kind::Break, charStyle_); break;
    case VCF_SPECIAL_SEPARATOR: para_.addMark(Piece::Kind::Separator, charStyle_); break;
    default: break;
    }
}

void ViewerHost::putBreak(uint32_t kind, uint32_t) {
    styledParagraph_ = false;
    if (buildsParagraphs_) {
        flushText();
        endParagraph();
    }
    if (kind == VCF_BREAK_SECTION || kind == VCF_BREAK_END_INPUT) endOfInput_ = kind == VCF_BREAK_END_INPUT;
}

void ViewerHost::putGraphic(const GraphicRecord *) {
    const uint32_t number = objects_.count();
    if (discard_) return;
    if (buildsParagraphs_) flushText();
    ObjectInfo object;
    object.number = number;
    object.labelId = paraLabel_;
    object.kind = KindForLabel(paraLabel_);
    if (object.kind == ObjectKind::Attachment) object.kind = ObjectKind::Other;
    objects_.read(object);
    keepObject(std::move(object));
}

void ViewerHost::beginTag(uint32_t code, uint32_t, const void *record) {
    if (code == VCF_TAG_STYLE) {
        defineStyle(record);
        return;
    }
    if (code == VCF_TAG_OBJECT && !discard_) {
        if (buildsParagraphs_) flushText();
        inAttachment_ = true;
        updateTextInPlace();
        attachmentText_.clear();
    }
}

void ViewerHost::endTag(uint32_t code, uint32_t) {
    if (code == VCF_TAG_STYLE) defining_ = -1;
    if (code == VCF_TAG_OBJECT) endAttachment();
}

// An attachment's tag closes: its name is what came inside the tag.
void ViewerHost::endAttachment() {
    const uint32_t number = objects_.count();
    if (discard_ || !inAttachment_) return;
    if (buildsParagraphs_) flushText();
    inAttachment_ = false;
    updateTextInPlace();
    ObjectInfo object;
    object.number = number;
    object.attachment = true;
    object.kind = ObjectKind::Attachment;
    object.labelId = paraLabel_;
    std::string name = attachmentText_;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\n')) name.pop_back();
    object.name = std::move(name);
    attachmentText_.clear();
    objects_.read(object);
    keepObject(std::move(object));
}

void ViewerHost::setCharSetSlow(uint32_t code) {
    if (discard_) return;
    if (buildsParagraphs_) flushText();
    if (code != charset_) {
        otherSet_ = charset_;
        otherByDefault_ = byDefault_;
    }
    charset_ = code;
    byDefault_ = code != VCF_CHARSET_UTF8 && decoder_.readsAsDefault(code);
    asciiStays_ = !byDefault_ || !convertAll_;
    decoder_.beginBracket();
}

void ViewerHost::putStringByIdSlow(uint32_t id) {
    if (!buildsParagraphs_) return;
    flushText();
    if (inAttachment_) {
        if (id != VCF_LABEL_UNNAMED_ATTACHMENT) attachmentText_ += labelText(id);
        return;
    }
    std::string_view text = labelText(id);
    if (text.empty()) {
        scratch_ = "Label ";
        scratch_ += std::to_string(id);
        text = scratch_;
    }
    if (charStyle_ == VCF_STYLE_LABEL && paraLabel_ == 0) paraLabel_ = id;
    if (id != 0) para_.addLabel(text, charStyle_, id, labelsPlain_);
    else para_.addText(text, charStyle_, id, labelsPlain_);
}

}  // namespace vcfview
