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
// its storage serves the next one; each object placed is read, as far as
// the format needs it, through the transport that replays the calls
// (HostObjects).  Nothing is kept from one paragraph to the next but the
// section's object list and title.
//
// The host answers nothing: the transport (hostkit/relay.h) answers the
// module and replays the calls into it in order.  Its text is in
// host_text.cpp, its objects in host_objects.cpp.
#pragma once

#include "hostkit/calls.h"
#include "hostkit/relay.h"
#include "viewer/formats/format.h"
#include "viewer/host/folder_names.h"
#include "viewer/host/host_objects.h"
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
#include <type_traits>
#include <vector>

namespace vcfview {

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

// The driver's steps, carried to the host in order with the calls.
enum class HostStep : uint32_t {
    SectionStart = 1,   // value: the section's number; forgets the last section
    SectionEnd = 2,     // the last paragraph, then the format's sectionEnd
    Discard = 3,        // value 1: nothing is kept from here on (the pass that indexes the sections); 0: again
};

// A UTF-16 unit that is a character of its own: no surrogate, and not
// U+FFFE or U+FFFF (the module's mark for an invalid sequence).
constexpr bool IsCharacterUnit(uint32_t code) { return code < 0xD800 || (code >= 0xE000 && code < 0xFFFE); }

class ViewerHost {
public:
    ViewerHost(TextDecoder &decoder, Format &format, const ConvertSettings &settings, const InputInfo &info);
    ViewerHost(const ViewerHost &) = delete;
    ViewerHost &operator=(const ViewerHost &) = delete;

    // The driver's side: where the placed objects are read, and its steps.
    void attach(hostkit::PlacedObjects &objects) { objects_.attach(objects); }
    void onStep(uint32_t kind, uint32_t value);
    // While set, output is not kept: the pass that indexes the sections.
    void setDiscard(bool on);
    // Before each section: forgets the last one.
    void resetSection(uint32_t index);
    // After the section ended: the last paragraph, then sectionEnd.
    void deliverSection();
    // Called before the first object file of the input is created.
    void setExtractGate(std::function<void()> gate) { objects_.setExtractGate(std::move(gate)); }
    // Where the messages for the input go ("NAME: reason"), in the order
    // they arise.
    void reportTo(std::vector<std::string> &errors) { objects_.reportTo(errors); }
    // The objects kept: those announced since the last paragraph was handed
    // to the format.
    std::size_t objectsKept() const { return objects_.kept().size(); }
    // Whether a section shown so far held a property: a paragraph in a
    // paragraph style with more than its label (the heading of an entry or
    // of a component nested in it is a label alone).
    bool sawProperty() const { return sawProperty_; }

    // Counters that a restored point puts back.
    std::shared_ptr<const hostkit::Host::Mark> hostMark() const;
    void rollbackTo(const hostkit::Host::Mark &mark);

    // The routines, as the transport replays them.  Every call but PutChar
    // (which the general way records) reaches the format's CallSink first;
    // the routines not named here do nothing else.
    template <typename R, typename... A>
    void beforeCall(R, A... args) {
        if constexpr (!std::is_same_v<R, hostkit::routine::PutChar>) {
            if (calls_ != nullptr) [[unlikely]]
                record(R::Data(args...));
        }
    }
    void putChar(uint32_t code) {
        if (runOpen_) {
            // Printable ASCII, the most of any text.
            if (code - 0x20 < 0x5F && para_.text().tryPush(static_cast<char>(code))) return;
            // A byte above 0x7F of a byte set (printable ASCII comes in
            // putAscii, so this is the most of putChar's calls), or a letter
            // of two UTF-8 bytes (U+00A0 to U+07FF) in the UTF-8 set:
            // appendToRun's cases, inline.
            if (charset_ != VCF_CHARSET_UTF8) {
                if (code - 0x80 < 0x80 && para_.text().tryPush(static_cast<char>(code))) {
                    pendingHigh_ = true;
                    para_.notAscii();
                    return;
                }
            } else if (code - 0xA0 < 0x800 - 0xA0 &&
                       para_.text().tryPush2(static_cast<char>(0xC0 | (code >> 6)),
                                             static_cast<char>(0x80 | (code & 0x3F)))) {
                para_.notAscii();
                return;
            }
        }
        putCharSlow(code);
    }
    // A run of printable ASCII: the same as putChar of each.
    void putAscii(const char *p, std::size_t n) {
        if (n == 0) return;
        if (!runOpen_ && !openRun()) {
            while (n != 0 && !runOpen_) {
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
        if (textInPlace_ && (code == VCF_SPECIAL_TAB || code == VCF_SPECIAL_LINE_BREAK) &&
            !(pending_ && (pendingHigh_ || !asciiStays_)) && (pendingSurrogate_ | pendingBytes_.size()) == 0 &&
            para_.tryAddTabOrBreak(code == VCF_SPECIAL_TAB, charStyle_)) {
            pending_ = false;
            closeRun();
            return;
        }
        putSpecialCharSlow(code);
    }
    void setCharHeight(uint32_t height);
    void setTabStop(const TabStopRecord *stop);
    void putBreak(uint32_t kind, uint32_t zero);
    void putGraphic(const GraphicRecord *record);
    void beginTag(uint32_t code, uint32_t number, const void *record);
    void endTag(uint32_t code, uint32_t number);
    void setCharSet(uint32_t code) {
        // The set already chosen, or the one chosen before it (values often
        // alternate between two): the run of text ends and a new bracket
        // begins; how the set reads is known.
        if ((code == charset_ || code == otherSet_) && calls_ == nullptr && !discard_) {
            if (buildsParagraphs_) flushText();
            if (code != charset_) {
                otherSet_ = charset_;
                charset_ = code;
                const bool byDefault = otherByDefault_;
                otherByDefault_ = byDefault_;
                byDefault_ = byDefault;
                asciiStays_ = !byDefault || !convertAll_;
            }
            decoder_.beginBracket();
            return;
        }
        setCharSetSlow(code);
    }
    void putStringById(uint32_t id) {
        // A known label in a paragraph under way, the most of them: inline.
        if (textInPlace_) {
            flushText();
            const std::string_view text = labelText(id);
            if (!text.empty() && id != 0) {
                if (charStyle_ == VCF_STYLE_LABEL && paraLabel_ == 0) paraLabel_ = id;
                para_.addLabel(text, charStyle_, id, labelsPlain_);
                return;
            }
        }
        putStringByIdSlow(id);
    }
    void setStyle(uint32_t id) {
        // While nothing is recorded: a paragraph style or a character style,
        // as the style bits say.
        if (calls_ == nullptr && !discard_) {
            if (buildsParagraphs_) flushText();
            chooseStyle(id);
            return;
        }
        setStyleSlow(id);
    }
    void setFormatAttribute(uint32_t group, uint32_t item, uint32_t value, uint32_t zero);

private:
    struct Counters;
    void record(const hostkit::CallData &call);

    // Text (host_text.cpp).  A run of text is open at the end of the
    // paragraph's buffer while runOpen_ is set: each character of it joins
    // the buffer as it comes.  Only the three functions below set it, and
    // flushText, which ends the run, clears it.
    //
    // Opens a run for a character the run's set takes as it is (printable
    // ASCII always is); false, changing nothing, where text does not go in
    // place, a surrogate waits for its other half, or a run of bytes is
    // under way that another call closed.
    [[gnu::always_inline]] bool openRun() {
        if (!textInPlace_ || pendingSurrogate_ != 0) return false;
        if (charset_ == VCF_CHARSET_UTF8) {
            if (pending_ || !pendingBytes_.empty()) return false;
            para_.openText(charStyle_);
        } else {
            if (pending_) return false;
            startBytes();
        }
        runOpen_ = true;
        return true;
    }
    // After a character took the general way: the run goes on where the
    // last piece takes the next character as it comes (in the UTF-8 set,
    // text of the current style without a label; in a byte set, the run of
    // bytes under way).
    void resumeRun() {
        runOpen_ = textInPlace_ && pendingSurrogate_ == 0 &&
                   (charset_ == VCF_CHARSET_UTF8 ? !pending_ && para_.joinsText(charStyle_) : pending_);
    }
    void closeRun() { runOpen_ = false; }
    // A run of byte-set bytes opens at the end of the buffer.
    void startBytes() {
        para_.openText(charStyle_);
        pending_ = true;
        pendingHigh_ = false;
        pendingStart_ = para_.text().size();
    }
    // Whether the run takes `code` as it is: a character of its own in the
    // UTF-8 set, a byte in a byte set.
    bool runTakes(uint32_t code) const { return charset_ == VCF_CHARSET_UTF8 ? IsCharacterUnit(code) : code <= 0xFF; }
    bool appendToRun(uint32_t code);
    void noteAsciiByte(uint32_t code);
    void putCharSlow(uint32_t code);
    [[gnu::noinline]] void putCharGeneral(uint32_t code);
    void putUnit(uint32_t code);
    void flushText() {
        // A run of ASCII bytes stays as it is unless the default set is
        // converted by iconv (every named set reads ASCII as ASCII).
        if (pending_ && !pendingHigh_ && asciiStays_) pending_ = false;
        if (pending_ || (pendingSurrogate_ | pendingBytes_.size()) != 0) flushTextSlow();
        closeRun();
    }
    void flushTextSlow();
    void decodePending();
    void addText(std::string_view text);
    // LabelText(id), through a small cache of the IDs seen last (the table
    // is searched for the most).
    std::string_view labelText(uint32_t id) {
        LabelSlot &slot = labelCache_[id % kLabelSlots];
        if (slot.id != id) slot = LabelSlot{id, LabelText(id)};
        return slot.text;
    }

    // The other routines (host.cpp).
    void putSpecialCharSlow(uint32_t code);
    void putStringByIdSlow(uint32_t id);
    void setCharSetSlow(uint32_t code);
    void setStyleSlow(uint32_t id);
    void chooseStyle(uint32_t id) {
        if (isParagraphStyle(id)) {
            paraStyle_ = id;
            styledParagraph_ = true;
        } else {
            charStyle_ = id;
            if (styledParagraph_ && id != VCF_STYLE_LABEL) sawProperty_ = true;
        }
    }
    void defineStyle(const void *record);
    void endAttachment();
    void endParagraph();
    // Text goes into the paragraph's buffer in place: paragraphs are built,
    // no call is recorded and no attachment's name is under way.
    void updateTextInPlace() { textInPlace_ = buildsParagraphs_ && calls_ == nullptr && !inAttachment_; }
    // A defined style of kind 1, or an undefined 7 or 8.
    bool isParagraphStyle(uint32_t id) const { return id < kMaxStyles && ((paraStyles_ >> id) & 1) != 0; }
    void keepObject(ObjectInfo &&object);
    SectionView view() const {
        SectionView v;
        v.index = index_;
        v.endOfInput = endOfInput_;
        v.title = title_.title();
        v.objects = objects_.kept();
        v.objectBase = objects_.base();
        v.styles = &styles_;
        return v;
    }

    TextDecoder &decoder_;
    Format &format_;
    CallSink *calls_;
    const ConvertSettings &settings_;
    InputInfo info_;
    HostObjects objects_;
    bool wantsParagraphs_;
    bool discard_ = false;
    bool buildsParagraphs_ = false;
    bool textInPlace_ = false;   // see updateTextInPlace
    bool runOpen_ = false;       // see openRun
    bool convertAll_ = false;    // bytes of the default set all go through iconv
    bool labelsPlain_ = false;   // the label texts are printable ASCII

    // Per input.
    StyleSheet styles_;
    // Bit `id`: style `id` is a paragraph style (see isParagraphStyle).
    static_assert(kMaxStyles <= 64);
    uint64_t paraStyles_ = (uint64_t{1} << VCF_STYLE_STRUCTURED_PARA) | (uint64_t{1} << VCF_STYLE_PROPERTY_PARA);
    int32_t defining_ = -1;   // style being defined, or -1
    bool sawProperty_ = false;    // see sawProperty()
    bool styledParagraph_ = false;   // the paragraph under way set a paragraph style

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
    SectionTitle title_;
    std::string scratch_;
    std::string decoded_;
    struct LabelSlot {
        uint32_t id;
        std::string_view text;
    };
    static constexpr uint32_t kLabelSlots = 64;
    std::array<LabelSlot, kLabelSlots> labelCache_;
};

}  // namespace vcfview
