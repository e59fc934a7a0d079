// vcfview's host: the output routines the module calls, turned into
// paragraphs as they arrive.
//
// Characters are decoded by their character set: in the UTF-8 set every
// code is a UTF-16 unit, in windows-1251 and every other named set a byte
// of that set, in the default set a byte of the input's own set
// (TextDecoder).  Bytes of a byte
// set go straight into the paragraph's buffer; a run of them is decoded in
// place when it ends (at any call but the object facts, the object ids and
// the style definitions), so that "auto" judges each run as a whole.
//
// Each paragraph (up to PutBreak) is finished and handed to the format, and
// its storage serves the next one; each announced object is read back
// through VwDoSpecial when it is announced, as far as the format needs it,
// and written out with --extract.  Nothing is kept from one paragraph to the
// next but the section's object list and title.
#pragma once

#include "hostkit/objects.h"
#include "hostkit/routines.h"
#include "hostkit/session.h"
#include "viewer/formats/format.h"
#include "viewer/host/folder_names.h"
#include "viewer/paragraph/labels.h"
#include "viewer/paragraph/model.h"
#include "viewer/paragraph/objects.h"
#include "viewer/paragraph/paragraph.h"
#include "viewer/host/text_decoder.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcfview {

// The longest media type read from the input: longer than any the viewer
// knows.
inline constexpr uint32_t kLongestMediaType = 64;
// The first bytes of an object, that say what it is.
inline constexpr std::size_t kSniffBytes = 16;

// Where an announced object's media type and bytes come from: the session
// that drives the module, or what the module's thread read for a host that
// runs on a thread of its own.
class ObjectSource {
public:
    using OnBytes = std::function<bool(const uint8_t *data, std::size_t n)>;
    virtual ~ObjectSource() = default;
    virtual std::string mediaType(uint32_t start, uint32_t length) = 0;
    virtual hostkit::ObjectRead read(uint32_t start, uint32_t length, const OnBytes &onBytes) = 0;
};

// The session's own objects.
class SessionObjects : public ObjectSource {
public:
    explicit SessionObjects(hostkit::Session &session);
    std::string mediaType(uint32_t start, uint32_t length) override;
    hostkit::ObjectRead read(uint32_t start, uint32_t length, const OnBytes &onBytes) override;

private:
    hostkit::Session &session_;
    std::vector<uint8_t> buffer_;
};

struct ConvertSettings {
    uint32_t pageSize = 0;             // answer 1 to every K-th paragraph break
    std::vector<uint32_t> sections;    // only these, through the index
    std::string extractDir;            // write objects here
    FolderNames *extractNames = nullptr;   // the names given out in extractDir, shared by the run's inputs
};

// The title of a section, from its summary paragraphs: a card's name (the
// summary paragraph in the name style), else its organisation; an entry's
// summary (the first paragraph of its summary block).  Empty when the
// summary block holds none of these.
class SectionTitle {
public:
    void reset(bool calendar);
    void add(const ParagraphView &p);
    std::string_view title() const { return !name_.empty() || calendar_ ? name_ : organisation_; }

private:
    bool calendar_ = false;
    std::string name_;          // card: the name style; entry: the first line
    std::string organisation_;
    std::string scratch_;
    std::string decoded_;
};

class ViewerHost : public hostkit::Host {
public:
    ViewerHost(TextDecoder &decoder, Format &format, const ConvertSettings &settings, const InputInfo &info);

    // The driver's side.
    void attach(ObjectSource &objects) { objectSource_ = &objects; }
    // While set, output is not kept: the pass that indexes the sections.
    void setDiscard(bool on);
    // Before each section: forgets the last one.
    void resetSection(uint32_t index);
    // After the section ended: the last paragraph, then sectionEnd.
    void deliverSection();
    // Called before the first object file of the input is created.
    void setExtractGate(std::function<void()> gate) { extractGate_ = std::move(gate); }
    // Where the messages for the input go ("NAME: reason"), in the order
    // they arise.
    void reportTo(std::vector<std::string> &errors) { errors_ = &errors; }
    // The objects kept: those announced since the last paragraph was handed
    // to the format.
    std::size_t objectsKept() const { return objects_.size(); }

    // Counters that a restored point puts back.
    std::shared_ptr<const Mark> hostMark() const override;
    void rollbackTo(const Mark &mark) override;

    // The routines.
    void putChar(uint32_t code) {
        // Printable ASCII, the most of any text.
        if (fast_ && code - 0x20 < 0x5F && para_.text().tryPush(static_cast<char>(code))) return;
        // A byte above 0x7F of the run under way in a byte set (printable
        // ASCII comes in putAscii, so this is the most of putChar's calls):
        // appendToRun's case, inline.
        if (fast_ && code - 0x80 < 0x80 && charset_ != VCF_CHARSET_UTF8 && para_.text().tryPush(static_cast<char>(code))) {
            pendingHigh_ = true;
            para_.notAscii();
            return;
        }
        // A letter of two UTF-8 bytes (U+00A0 to U+07FF) of the run under
        // way in the UTF-8 set: appendToRun's case, inline.
        if (fast_ && code - 0xA0 < 0x800 - 0xA0 && charset_ == VCF_CHARSET_UTF8 &&
            para_.text().tryPush2(static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F)))) {
            para_.notAscii();
            return;
        }
        putCharSlow(code);
    }
    // A run of printable ASCII: the same as putChar of each.
    void putAscii(const char *p, std::size_t n) {
        if (n == 0) return;
        if (!fast_ && !startAscii()) {
            while (n != 0 && !fast_) {
                putChar(static_cast<uint8_t>(*p++));
                --n;
            }
        }
        if (n != 0) para_.text().append(p, n);
    }
    void putSpecialChar(uint32_t code) {
        // A tab or a line break in a paragraph under way, the most of them,
        // after no text or a run that stays as it is (flushText without its
        // slow part), where the buffers have room: a leaf, without a frame.
        if (direct_ && (code == VCF_SPECIAL_TAB || code == VCF_SPECIAL_LINE_BREAK) &&
            !(pending_ && (pendingHigh_ || !asciiStays_)) && (pendingSurrogate_ | pendingBytes_.size()) == 0 &&
            para_.tryAddTabOrBreak(code == VCF_SPECIAL_TAB, charStyle_)) {
            pending_ = false;
            fast_ = false;
            return;
        }
        putSpecialCharSlow(code);
    }
    void setCharHeight(uint32_t height);
    void setTabStop(const TabStopRecord *stop);
    int32_t putBreak(uint32_t kind, uint32_t zero);
    void startSection(uint32_t a, uint32_t b, uint32_t c);
    void putGraphic(const GraphicRecord *record);
    void beginTag(uint32_t code, uint32_t number, const void *record);
    void endTag(uint32_t code, uint32_t number);
    void setTextOptionA(uint32_t a, uint32_t b);
    void setTextOptionB(uint32_t a, uint32_t b);
    void setCharSet(uint32_t code) {
        // The set already chosen, or the one chosen before it (values often
        // alternate between two): the run of text ends and a new bracket
        // begins; how the set reads is known.
        if ((code == charset_ || code == otherSet_) && calls_ == nullptr && !discard_) {
            if (build_) flushText();
            if (code != charset_) {
                otherSet_ = charset_;
                charset_ = code;
                const bool byDefault = otherByDefault_;
                otherByDefault_ = byDefault_;
                byDefault_ = byDefault;
                asciiStays_ = !byDefault || !convertAll_;
            }
            decoder_.beginBracket();
            fast_ = false;
            return;
        }
        setCharSetSlow(code);
    }
    void newObjectId(uint32_t *id);
    void putStringById(uint32_t id) {
        // A known label in a paragraph under way, the most of them: inline.
        if (direct_) {
            flushText();
            const std::string_view text = labelText(id);
            if (!text.empty() && id != 0) {
                if (charStyle_ == VCF_STYLE_LABEL && paraLabel_ == 0) paraLabel_ = id;
                para_.addLabel(text, charStyle_, id, labelsPlain_);
                fast_ = false;
                return;
            }
        }
        putStringByIdSlow(id);
    }
    void setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b);
    void setStyle(uint32_t id) {
        // While nothing is recorded: a paragraph style or a character style,
        // as the style bits say.
        if (calls_ == nullptr && !discard_) {
            if (build_) flushText();
            if (isParagraphStyle(id)) {
                paraStyle_ = id;
                styledParagraph_ = true;
            } else {
                charStyle_ = id;
                if (styledParagraph_ && id != VCF_STYLE_LABEL) sawProperty_ = true;
            }
            fast_ = false;
            return;
        }
        setStyleSlow(id);
    }
    // Whether a section shown so far held a property: a paragraph in a
    // paragraph style with more than its label (the heading of an entry or
    // of a component nested in it is a label alone).
    bool sawProperty() const { return sawProperty_; }
    void setFormatAttribute(uint32_t group, uint32_t item, uint32_t value, uint32_t zero);

private:
    struct Counters;
    void call(uint16_t routine, std::initializer_list<uint64_t> args, const void *record = nullptr,
              std::size_t size = 0) {
        if (calls_ != nullptr) callSlow(routine, args, record, size);
    }
    void callSlow(uint16_t routine, std::initializer_list<uint64_t> args, const void *record, std::size_t size);
    void putCharSlow(uint32_t code);
    [[gnu::noinline]] void putCharGeneral(uint32_t code);
    bool appendToRun(uint32_t code);
    bool startText(uint32_t code);
    // startText of a character the run's set takes as it is (printable
    // ASCII always is), inline.
    [[gnu::always_inline]] bool startAscii() {
        if (!direct_ || pendingSurrogate_ != 0) return false;
        if (charset_ == VCF_CHARSET_UTF8) {
            if (pending_ || !pendingBytes_.empty()) return false;
            para_.openText(charStyle_);
        } else {
            if (pending_) return false;
            para_.openText(charStyle_);
            pending_ = true;
            pendingHigh_ = false;
            pendingStart_ = para_.text().size();
        }
        fast_ = true;
        return true;
    }
    void putSpecialCharSlow(uint32_t code);
    void putStringByIdSlow(uint32_t id);
    void setCharSetSlow(uint32_t code);
    void setStyleSlow(uint32_t id);
    void flushText() {
        // A run of ASCII bytes stays as it is unless the default set is
        // converted by iconv.
        // (every named set reads ASCII as ASCII).
        if (pending_ && !pendingHigh_ && asciiStays_) pending_ = false;
        if (pending_ || (pendingSurrogate_ | pendingBytes_.size()) != 0) flushTextSlow();
    }
    void flushTextSlow();
    void decodePending();
    void addText(std::string_view text);
    void endParagraph();
    // ASCII joins the paragraph's buffer directly when the last piece takes
    // it: in the UTF-8 set, text of the current style without a label; in a
    // byte set, the run of bytes under way.
    void updateDirect() { direct_ = build_ && calls_ == nullptr && !inAttachment_; }
    void updateFast() {
        fast_ = build_ && calls_ == nullptr && !inAttachment_ && pendingSurrogate_ == 0 &&
                (charset_ == VCF_CHARSET_UTF8 ? !pending_ && para_.joinsText(charStyle_) : pending_);
    }
    // A defined style of kind 1, or an undefined 7 or 8.
    bool isParagraphStyle(uint32_t id) const { return id < kMaxStyles && ((paraStyles_ >> id) & 1) != 0; }
    // LabelText(id), through a small cache of the IDs seen last (the table
    // is searched for the most).
    std::string_view labelText(uint32_t id) {
        LabelSlot &slot = labelCache_[id % kLabelSlots];
        if (slot.id != id) slot = LabelSlot{id, LabelText(id)};
        return slot.text;
    }
    void readObject(ObjectInfo &object);
    void keepObject(ObjectInfo &&object);
    void keepNoObjects();
    SectionView view() const {
        SectionView v;
        v.index = index_;
        v.endOfInput = endOfInput_;
        v.title = title_.title();
        v.objects = objects_;
        v.objectBase = objectBase_;
        v.styles = &styles_;
        return v;
    }

    TextDecoder &decoder_;
    Format &format_;
    CallSink *calls_;
    const ConvertSettings &settings_;
    InputInfo info_;
    ObjectSource *objectSource_ = nullptr;
    std::function<void()> extractGate_;
    bool gatePassed_ = false;
    std::unique_ptr<FolderNames> ownNames_;   // when the settings share none
    std::vector<std::string> ownErrors_;
    std::vector<std::string> *errors_ = &ownErrors_;
    ObjectNeed need_;
    bool wantsParagraphs_;
    bool discard_ = false;
    bool build_ = false;   // paragraphs are built
    bool direct_ = false;  // build_, no call is recorded and no attachment's name is under way
    bool fast_ = false;    // ASCII may be appended to the paragraph's buffer
    bool convertAll_ = false;   // bytes of the default set all go through iconv
    bool labelsPlain_ = false;  // the label texts are printable ASCII

    // Per input.
    StyleSheet styles_;
    // Bit `id`: style `id` is a paragraph style (see isParagraphStyle).
    static_assert(kMaxStyles <= 64);
    uint64_t paraStyles_ = (uint64_t{1} << VCF_STYLE_STRUCTURED_PARA) | (uint64_t{1} << VCF_STYLE_PROPERTY_PARA);
    int32_t defining_ = -1;   // style being defined, or -1
    uint32_t nextObjectId_ = 1;
    uint32_t objectNumber_ = 0;   // objects of this input so far
    bool sawProperty_ = false;    // see sawProperty()
    bool styledParagraph_ = false;   // the paragraph under way set a paragraph style
    uint64_t paragraphBreaks_ = 0;

    // Per section.
    uint32_t index_ = 0;
    bool endOfInput_ = false;
    uint32_t charStyle_ = 0;
    uint32_t charset_ = VCF_CHARSET_DEFAULT;
    bool byDefault_ = true;         // its bytes are read as the default set
    uint32_t otherSet_ = VCF_CHARSET_UTF8;   // the set chosen before charset_ (while built) ...
    bool otherByDefault_ = false;            // ... and its byDefault_
    bool asciiStays_ = false;       // ASCII bytes of the set stay as they are: !byDefault_ || !convertAll_
    bool pending_ = false;          // a run of byte-set bytes is at the end of the buffer
    bool pendingHigh_ = false;      // ... and holds bytes above 0x7F
    std::size_t pendingStart_ = 0;
    std::string pendingBytes_;      // byte-set bytes of an attachment's name
    uint32_t pendingSurrogate_ = 0;
    ParagraphBuilder para_;
    uint32_t paraStyle_ = ParagraphView::kNoStyle;
    uint32_t paraLabel_ = 0;
    bool inAttachment_ = false;
    std::string attachmentText_;
    hostkit::AnnouncementReader announcements_;
    bool announced_ = false;        // an announcement is complete and not yet used
    std::vector<ObjectInfo> objects_;   // announced since the last paragraph handed over
    uint32_t objectBase_ = 0;           // the section's index of objects_[0]
    SectionTitle title_;
    std::string scratch_;
    std::string decoded_;
    struct LabelSlot {
        uint32_t id;
        std::string_view text;
    };
    static constexpr uint32_t kLabelSlots = 64;
    std::array<LabelSlot, kLabelSlots> labelCache_;

    // Reading objects.
    std::string held_;
};

}  // namespace vcfview
