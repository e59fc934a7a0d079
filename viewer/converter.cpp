/*
 * Drives the module over one input at a time and builds sections of paragraphs, runs and objects
 * for a Sink out of the calls the module makes back. Control goes in through VwStreamRead and
 * returns through the free routines below, which find the Converter from the two user words and
 * pass each call to the method that handles it. Text collects in pending buffers, then in raw
 * runs, then in paragraphs, so a handler that changes style, character set or paragraph must flush
 * first to keep text in order and under the right state. Handlers also run while an index pass
 * discards output, and then update only what later sections depend on: styles, counters and the
 * end of the section.
 */
#include "viewer/converter.h"
#include "viewer/strcat.h"

#include "viewer/labels.h"
#include "viewer/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace vcfview {
namespace {

// Mixed into the address of the Converter to make the second user word. An object at 0x1000 is
// registered with 0x7663667669656721, and From accepts only that pairing.
constexpr uint64_t kCheckMix = 0x7663667669657721ull;   // "vcfview!"
constexpr uint32_t kReadChunk = 1u << 16;
// Reads in a row that may return with neither a finished section nor a requested stop; the third
// one makes readSection give up.
constexpr uint32_t kMaxIdleReads = 2;

// Gives the Converter only when both words belong together. On a null or mismatched pair the
// routines below do nothing, and PutBreakR answers 0, which means carry on.
Converter *From(uint64_t user1, uint64_t user2) {
    auto *c = reinterpret_cast<Converter *>(user1);
    return c != nullptr && (user1 ^ kCheckMix) == user2 ? c : nullptr;
}

// The output routines as the module calls them: own arguments, then the
// two user words.
void PutCharR(uint32_t code, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->putChar(code);
}
void PutSpecialCharR(uint32_t code, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->putSpecialChar(code);
}
void SetCharHeightR(uint32_t height, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->setCharHeight(height);
}
void SetTabStopR(const TabStopRecord *stop, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->setTabStop(stop);
}
int32_t PutBreakR(uint32_t kind, uint32_t zero, uint64_t u1, uint64_t u2) {
    Converter *c = From(u1, u2);
    return c != nullptr ? c->putBreak(kind, zero) : 0;
}
void StartSectionR(uint32_t a, uint32_t b, uint32_t cc, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->startSection(a, b, cc);
}
void PutGraphicR(const GraphicRecord *record, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->putGraphic(record);
}
void BeginTagR(uint32_t code, uint32_t number, const void *record, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->beginTag(code, number, record);
}
void EndTagR(uint32_t code, uint32_t number, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->endTag(code, number);
}
void SetTextOptionAR(uint32_t a, uint32_t b, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->setTextOption(VCF_RTN_SET_TEXT_OPTION_A, a, b);
}
void SetTextOptionBR(uint32_t a, uint32_t b, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->setTextOption(VCF_RTN_SET_TEXT_OPTION_B, a, b);
}
void SetCharSetR(uint32_t code, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->setCharSet(code);
}
void NewObjectIdR(uint32_t *id, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->newObjectId(id);
}
void PutStringByIdR(uint32_t id, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->putStringById(id);
}
void SetObjectInfoR(uint32_t item, uint32_t kind, uint32_t a, uint32_t b, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->setObjectInfo(item, kind, a, b);
}
void SetStyleR(uint32_t id, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->setStyle(id);
}
void SetFormatAttributeR(uint32_t group, uint32_t item, uint32_t value, uint32_t zero, uint64_t u1, uint64_t u2) {
    if (Converter *c = From(u1, u2)) c->setFormatAttribute(group, item, value, zero);
}

// The cast drops the signature, so the compiler cannot check that a routine suits the id it is
// registered under. A wrong pairing in the table in convert would be called with the wrong
// arguments.
template <typename F>
HostRoutine AsRoutine(F *f) {
    return reinterpret_cast<HostRoutine>(f);
}

struct Registration {
    int16_t id;
    HostRoutine routine;
};

// Copies the record, so an event does not depend on the module's memory after the call returns.
std::vector<uint8_t> Bytes(const void *p, std::size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}


}  // namespace

// A constructor has no result to return, so failures of the decoder or of the instance are kept
// here for ready() to report. convert uses inst_ without testing it, so ready() must have answered
// true first.
Converter::Converter(const hostkit::EntryPoints &entry, const std::string &charset) : entry_(entry) {
    decoderReady_ = decoder_.init(charset, &decoderError_);
    inst_ = entry_.VwAllocProc != nullptr ? entry_.VwAllocProc() : nullptr;
    // Tied to this address: the object must stay where it was built, since a copy carrying this
    // value would fail the test in From.
    check_ = reinterpret_cast<uint64_t>(this) ^ kCheckMix;
}

Converter::~Converter() {
    if (inst_ != nullptr) entry_.VwFreeProc(inst_);
}

bool Converter::ready(std::string *error) const {
    if (!decoderReady_) {
        *error = decoderError_;
        return false;
    }
    if (inst_ == nullptr) {
        *error = "the module could not allocate an instance";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Driving one input

ConvertResult Converter::convert(PreparedInput &input, const std::string &name, const ConvertSettings &settings,
                                 Sink &sink, Progress *progress) {
    ConvertResult result;
    result_ = &result;
    sink_ = &sink;
    settings_ = &settings;
    stem_ = StemOf(name);
    gatePassed_ = false;
    events_ = sink.wantsEvents();
    keepBytes_ = sink.wantsObjectBytes();
    styles_ = StyleSheet{};
    defining_ = -1;
    nextObjectId_ = 1;
    objectNumber_ = 0;
    paragraphBreaks_ = 0;
    discard_ = false;
    decoder_.setForceUtf8(input.utf8Default());

    handle_ = nullptr;
    input_ = input.io();
    entry_.VwLocalUp(input.io(), &handle_, inst_);
    if (handle_ == nullptr) {
        result.errors.push_back(name + ": the module could not set up its reader");
        return result;
    }
    // Registered before VwStreamOpen, so that a call made during opening already finds its handler
    // and this object.
    const Registration routines[] = {
        {VCF_RTN_PUT_CHAR, AsRoutine(&PutCharR)},
        {VCF_RTN_PUT_SPECIAL_CHAR, AsRoutine(&PutSpecialCharR)},
        {VCF_RTN_SET_CHAR_HEIGHT, AsRoutine(&SetCharHeightR)},
        {VCF_RTN_SET_TAB_STOP, AsRoutine(&SetTabStopR)},
        {VCF_RTN_PUT_BREAK, AsRoutine(&PutBreakR)},
        {VCF_RTN_START_SECTION, AsRoutine(&StartSectionR)},
        {VCF_RTN_PUT_GRAPHIC, AsRoutine(&PutGraphicR)},
        {VCF_RTN_BEGIN_TAG, AsRoutine(&BeginTagR)},
        {VCF_RTN_END_TAG, AsRoutine(&EndTagR)},
        {VCF_RTN_SET_TEXT_OPTION_A, AsRoutine(&SetTextOptionAR)},
        {VCF_RTN_SET_TEXT_OPTION_B, AsRoutine(&SetTextOptionBR)},
        {VCF_RTN_SET_CHAR_SET, AsRoutine(&SetCharSetR)},
        {VCF_RTN_NEW_OBJECT_ID, AsRoutine(&NewObjectIdR)},
        {VCF_RTN_PUT_STRING_BY_ID, AsRoutine(&PutStringByIdR)},
        {VCF_RTN_SET_OBJECT_INFO, AsRoutine(&SetObjectInfoR)},
        {VCF_RTN_SET_STYLE, AsRoutine(&SetStyleR)},
        {VCF_RTN_SET_FORMAT_ATTRIBUTE, AsRoutine(&SetFormatAttributeR)},
    };
    for (const Registration &r : routines) entry_.VwSetSoRtn(r.id, r.routine, inst_);
    entry_.VwSetUser(reinterpret_cast<uint64_t>(this), check_, inst_);

    uint8_t info[64] = {};
    const int32_t open = entry_.VwStreamOpen(handle_, input.fileId(), nullptr, info, inst_);
    if (open == VCF_OPEN_NOT_RECOGNISED) {
        result.errors.push_back(name + ": not a vCard or vCalendar file");
    } else if (open != 0) {
        result.errors.push_back(name + ": the module refused the file (result " + std::to_string(open) + ")");
    } else {
        result.accepted = true;
        sink.begin();
        // Reports a section whose reading gave up. Both loops stop after it, but what had been
        // collected is still delivered, except in the index pass.
        auto stuck = [&]() { result.errors.push_back(name + ": the module stopped before the end of a section"); };
        uint64_t lastPosition = 0;
        // Adds only forward movement to the shared byte count, because the input position can also
        // go back. Positions 100, 80, 150 add 100, 0 and 50, which makes 150 and not more.
        auto tick = [&]() {
            if (progress == nullptr) return;
            const uint64_t pos = input.position();
            if (pos > lastPosition) progress->bytes += pos - lastPosition;
            lastPosition = std::max(lastPosition, pos);
            ++progress->sections;
        };
        if (settings.sections.empty()) {
            for (uint32_t index = 1;; ++index) {
                resetSection(index);
                sink.sectionStart(index);
                entry_.VwStreamSection(handle_, inst_);
                entry_.VwStreamTell(handle_, inst_);
                const bool ok = readSection();
                // Taken before deliverSection, which replaces section_ with an empty one.
                const bool atEnd = section_.endOfInput;
                deliverSection();
                ++result.sections;
                tick();
                if (!ok) {
                    stuck();
                    break;
                }
                if (atEnd) break;
            }
        } else {
            // The index: one pass with the output discarded, keeping the
            // save area (and the host's own counters) at the start of each
            // wanted section.
            struct Point {
                // Copied out after VwStreamSection and VwStreamTell have run for the section, so
                // the render loop can go from VwSetData and VwStreamSeek straight to reading.
                std::vector<uint8_t> area;
                // The counters are the host's and not in the save area. Without them a section
                // rendered alone would number its objects differently from the same section in a
                // full run.
                uint32_t objectNumber;
                uint32_t nextObjectId;
                uint64_t paragraphBreaks;
            };
            std::map<uint32_t, Point> points;
            // The index pass goes no further than the highest section asked for. With 5 and 2
            // asked, it reads 1 to 5, saves 2 and 5, then renders 5 before 2. If the input ends at
            // section 3, section 5 is reported as missing and 2 is still rendered.
            const uint32_t last = *std::max_element(settings.sections.begin(), settings.sections.end());
            uint32_t count = 0;
            discard_ = true;
            bool indexOk = true;
            for (uint32_t index = 1; index <= last; ++index) {
                resetSection(index);
                entry_.VwStreamSection(handle_, inst_);
                entry_.VwStreamTell(handle_, inst_);
                // A section asked for twice is saved once here and rendered twice below from the
                // same point.
                if (std::find(settings.sections.begin(), settings.sections.end(), index) != settings.sections.end()) {
                    Point p{std::vector<uint8_t>(VCF_SAVE_AREA_SIZE), objectNumber_, nextObjectId_, paragraphBreaks_};
                    entry_.VwGetData(p.area.data(), inst_);
                    points.emplace(index, std::move(p));
                }
                const bool ok = readSection();
                count = index;
                tick();
                if (!ok) {
                    stuck();
                    indexOk = false;
                    break;
                }
                if (section_.endOfInput) break;
            }
            discard_ = false;
            // Styles defined during the index pass are still in styles_ here, so a section
            // rendered alone keeps definitions that came earlier in the input.
            for (const uint32_t wanted : settings.sections) {
                if (!indexOk) break;
                const auto it = points.find(wanted);
                if (it == points.end()) {
                    result.errors.push_back(name + ": no section " + std::to_string(wanted) + " (it has " +
                                            std::to_string(count) + ")");
                    continue;
                }
                resetSection(wanted);
                sink.sectionStart(wanted);
                entry_.VwSetData(it->second.area.data(), inst_);
                if (entry_.VwStreamSeek(handle_, inst_) != 0) {
                    result.errors.push_back(name + ": cannot return to section " + std::to_string(wanted));
                    continue;
                }
                objectNumber_ = it->second.objectNumber;
                nextObjectId_ = it->second.nextObjectId;
                paragraphBreaks_ = it->second.paragraphBreaks;
                const bool ok = readSection();
                deliverSection();
                ++result.sections;
                if (!ok) {
                    stuck();
                    break;
                }
            }
        }
        sink.end();
    }
    StreamIo *back = nullptr;
    // Also reached when the module refused the file, since VwLocalUp had already succeeded by
    // then.
    entry_.VwLocalDown(handle_, &back);
    handle_ = nullptr;
    input_ = nullptr;
    sink_ = nullptr;
    settings_ = nullptr;
    result_ = nullptr;
    // An object that could not be saved also adds an error, so ok can be false although every
    // section was delivered.
    result.ok = result.accepted && result.errors.empty();
    return result;
}

// Clears what belongs to one section. Styles, object numbers, object ids and the count of
// paragraph breaks are left alone on purpose, because they run on through the input.
void Converter::resetSection(uint32_t index) {
    section_ = Section{};
    section_.index = index;
    sectionEnded_ = false;
    charStyle_ = 0;
    charset_ = VCF_CHARSET_DEFAULT;
    pendingBytes_.clear();
    pendingSurrogate_ = 0;
    raw_.clear();
    paraStyle_ = Paragraph::kNoStyle;
    paraLabel_ = 0;
    inAttachment_ = false;
    attachmentText_.clear();
    attachmentUnnamed_ = false;
    announcement_ = Announcement{};
}

// Calls VwStreamRead until putBreak marks the section as ended. A stop that putBreak asked for is
// normal and resets the idle count; repeated returns for no known reason give false instead of
// looping for ever.
bool Converter::readSection() {
    uint32_t idle = 0;
    while (!sectionEnded_) {
        // Cleared before each read, so that it tells only of a stop asked for during that read.
        stopAsked_ = false;
        entry_.VwStreamRead(handle_, inst_);
        if (sectionEnded_) break;
        // The module returns early only when asked to stop.
        if (stopAsked_) {
            idle = 0;
        } else if (++idle > kMaxIdleReads) {
            return false;
        }
    }
    return true;
}

// After a normal end putBreak has already closed the last paragraph and the first two calls find
// nothing. After a section that got stuck they rescue the text gathered so far.
void Converter::deliverSection() {
    flushText();
    endParagraph();
    sink_->section(section_, styles_);
    section_ = Section{};
}

// ---------------------------------------------------------------------------
// Building the model

void Converter::record(uint16_t routine, std::initializer_list<uint64_t> args, std::vector<uint8_t> bytes) {
    if (!events_ || discard_) return;
    hostkit::Event e{routine, std::vector<uint64_t>(args), std::move(bytes)};
    sink_->event(e);
}

// A style found in the sheet is judged by its kind; the two fixed ids count as paragraph styles
// even when the input never defines them.
bool Converter::isParagraphStyle(uint32_t id) const {
    if (const StyleInfo *s = styles_.find(id)) return s->kind == 1;
    return id == VCF_STYLE_STRUCTURED_PARA || id == VCF_STYLE_PROPERTY_PARA;
}

// Moves waiting input into the current text. At most one of the two buffers is in use, since a
// change of character set flushes first. A high surrogate still waiting here has lost its low half
// and becomes U+FFFD.
void Converter::flushText() {
    if (pendingSurrogate_ != 0) {
        char t[4];
        pendingSurrogate_ = 0;
        addText(std::string_view(t, EncodeUtf8(0xFFFD, t)));
    }
    if (pendingBytes_.empty()) return;
    decoded_.clear();
    // Bytes are decoded in one batch rather than one by one, so a character of several bytes
    // reaches the decoder whole unless a flush falls inside it.
    decoder_.decode(charset_, pendingBytes_, decoded_);
    pendingBytes_.clear();
    addText(decoded_);
}

// Inside an object tag the text is the attachment's name and must stay out of the paragraph.
void Converter::addText(std::string_view text) {
    if (text.empty()) return;
    if (inAttachment_) attachmentText_ += text;
    else addRaw(RawRun::Kind::Text, text);
}

// Joins plain text to the run before it when the style is the same, so "Jo" and "hn" become one
// run "John". Text with a label id is never joined from either side, which keeps the id attached
// to exactly its own words.
void Converter::addRaw(RawRun::Kind kind, std::string_view text, uint32_t labelId, uint32_t object) {
    if (kind == RawRun::Kind::Text && labelId == 0 && !raw_.empty() && raw_.back().kind == RawRun::Kind::Text &&
        raw_.back().style == charStyle_ && raw_.back().labelId == 0) {
        raw_.back().text += text;
        return;
    }
    raw_.push_back(RawRun{kind, charStyle_, labelId, std::string(text), object});
}

// Turns the raw runs into a paragraph and clears style and label for the next one. A paragraph
// with no runs left is dropped, but its style and label are cleared all the same.
void Converter::endParagraph() {
    Paragraph p;
    p.paraStyle = paraStyle_;
    p.labelId = paraLabel_;
    p.runs = FinishRuns(raw_);
    raw_.clear();   // keeps its capacity for the next paragraph
    paraStyle_ = Paragraph::kNoStyle;
    paraLabel_ = 0;
    if (p.runs.empty()) return;
    // A summary has no paragraph style and nothing but runs in the four summary styles; a single
    // run in another style is enough to rule it out.
    bool summary = p.paraStyle == Paragraph::kNoStyle;
    for (const Run &r : p.runs) {
        if (r.style < VCF_STYLE_SUMMARY_A || r.style > VCF_STYLE_SUMMARY_D) summary = false;
    }
    p.summary = summary;
    section_.paragraphs.push_back(std::move(p));
}

// Under UTF-8 the codes are UTF-16 units and are turned into text at once, apart from a high
// surrogate. Under the other sets they are single bytes and wait in pendingBytes_ for flushText.
void Converter::putChar(uint32_t code) {
    record(VCF_RTN_PUT_CHAR, {code});
    if (discard_) return;
    if (charset_ == VCF_CHARSET_UTF8) {
        // Most characters: ASCII that continues the current text run.
        if (code < 0x80 && pendingSurrogate_ == 0 && pendingBytes_.empty() && !inAttachment_ && !raw_.empty()) {
            RawRun &last = raw_.back();
            if (last.kind == RawRun::Kind::Text && last.style == charStyle_ && last.labelId == 0) {
                last.text += static_cast<char>(code);
                return;
            }
        }
        // UTF-16 units: a high surrogate waits for its low half.
        if (!pendingBytes_.empty()) flushText();
        // Holds at most six bytes: three of U+FFFD for an orphaned high surrogate and three for
        // the current unit.
        char t[8];
        std::size_t n = 0;
        if (pendingSurrogate_ != 0) {
            if (code >= 0xDC00 && code <= 0xDFFF) {
                // For D83D followed by DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                n = EncodeUtf8(0x10000 + ((pendingSurrogate_ - 0xD800) << 10) + (code - 0xDC00), t);
                pendingSurrogate_ = 0;
                addText(std::string_view(t, n));
                return;
            }
            // The waiting surrogate was not followed by its low half. Its replacement goes in
            // front of the current unit, which is then handled as usual and may itself be a new
            // high surrogate.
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
        addText(std::string_view(t, n));
        return;
    }
    if (code > 0xFF) {
        // Not a byte of a byte set: nothing to map it to.
        flushText();
        char t[4];
        addText(std::string_view(t, EncodeUtf8(0xFFFD, t)));
        return;
    }
    pendingBytes_ += static_cast<char>(code);
}

void Converter::putSpecialChar(uint32_t code) {
    record(VCF_RTN_PUT_SPECIAL_CHAR, {code});
    if (discard_) return;
    // Text before the tab, break or separator has to be in the runs before the mark itself is
    // added.
    flushText();
    if (inAttachment_) {
        if (code == VCF_SPECIAL_TAB) attachmentText_ += ' ';
        return;
    }
    switch (code) {
    case VCF_SPECIAL_TAB: addRaw(RawRun::Kind::Tab); break;
    case VCF_SPECIAL_LINE_BREAK: addRaw(RawRun::Kind::Break); break;
    case VCF_SPECIAL_SEPARATOR: addRaw(RawRun::Kind::Separator); break;
    default: break;
    }
}

// Has an effect only between the begin and end of a style tag. It does not test discard_, because
// the index pass must collect the styles too.
void Converter::setCharHeight(uint32_t height) {
    record(VCF_RTN_SET_CHAR_HEIGHT, {height});
    if (defining_ >= 0) styles_.styles[defining_].height = height;
}

void Converter::setTabStop(const TabStopRecord *stop) {
    record(VCF_RTN_SET_TAB_STOP, {stop != nullptr ? 1u : 0u},
           stop != nullptr ? Bytes(stop, sizeof *stop) : std::vector<uint8_t>{});
    // Keeps the first 16 tab stops of a style and ignores further ones.
    if (defining_ >= 0 && stop != nullptr && styles_.styles[defining_].tabs.size() < 16)
        styles_.styles[defining_].tabs.push_back({stop->kind, stop->position});
}

// Ends the paragraph for every kind of break and the section for two of them. The result tells the
// module whether to return from VwStreamRead: 1 asks it to stop, 0 lets it go on.
int32_t Converter::putBreak(uint32_t kind, uint32_t zero) {
    record(VCF_RTN_PUT_BREAK, {kind, zero});
    if (!discard_) {
        flushText();
        endParagraph();
    }
    if (kind == VCF_BREAK_SECTION || kind == VCF_BREAK_END_INPUT) {
        sectionEnded_ = true;
        section_.endOfInput = kind == VCF_BREAK_END_INPUT;
        return 0;
    }
    // With a page size of 3 the module is asked to stop at paragraph breaks 3, 6, 9 and so on.
    // Breaks are counted in the index pass as well, so a restored section stops at the same
    // places.
    if (kind == VCF_BREAK_PARAGRAPH && settings_ != nullptr && settings_->pageSize != 0) {
        ++paragraphBreaks_;
        if (paragraphBreaks_ % settings_->pageSize == 0) {
            stopAsked_ = true;
            return 1;
        }
    }
    return 0;
}

void Converter::startSection(uint32_t a, uint32_t b, uint32_t c) { record(VCF_RTN_START_SECTION, {a, b, c}); }

// Places the object described by the last closed announcement. Its kind comes from the paragraph's
// label, so the label has to arrive before the graphic.
void Converter::putGraphic(const GraphicRecord *record) {
    this->record(VCF_RTN_PUT_GRAPHIC, {record != nullptr ? 1u : 0u},
                 record != nullptr ? Bytes(record, sizeof *record) : std::vector<uint8_t>{});
    // Used up even when the output is discarded, so that one object's range cannot be taken for
    // the next one's.
    const Announcement a = announcement_;
    announcement_ = Announcement{};
    // Counted before the discard test, as in endTag, so that the numbers saved in the index pass
    // agree with those of a full run.
    ++objectNumber_;
    if (discard_) return;
    flushText();
    ObjectInfo object;
    object.number = objectNumber_;
    object.labelId = paraLabel_;
    object.kind = KindForLabel(paraLabel_);
    // The attachment kind is kept for objects that arrive through the object tag.
    if (object.kind == ObjectKind::Attachment) object.kind = ObjectKind::Other;
    if (a.closed && a.fact == VCF_OBJINFO_RANGE) {
        object.offset = a.start;
        object.length = a.length;
        if (a.mediaLength != 0) object.mediaType = readMediaType(a.mediaStart, a.mediaLength);
        readObject(object, a.start, a.length);
    } else {
        object.result = -1;   // placed, but never announced
    }
    // Taken before the push, so it is the position the new object gets; the run refers to the
    // object by this index within its section.
    const auto index = static_cast<uint32_t>(section_.objects.size());
    section_.objects.push_back(std::move(object));
    addRaw(RawRun::Kind::Object, {}, 0, index);
}

// A style tag opens a definition that the height, tab stop and attribute calls then fill in, and
// it replaces an earlier style with the same id. An object tag redirects text into the
// attachment's name.
void Converter::beginTag(uint32_t code, uint32_t number, const void *record) {
    std::vector<uint8_t> bytes;
    // Copied only for the two codes whose record layout is known here; for others the event notes
    // just whether there was a record.
    if (record != nullptr && code == VCF_TAG_STYLE) bytes = Bytes(record, sizeof(StyleDefinition));
    if (record != nullptr && code == VCF_TAG_OBJECT) bytes = Bytes(record, sizeof(ObjectTagRecord));
    this->record(VCF_RTN_BEGIN_TAG, {code, number, record != nullptr ? 1u : 0u}, std::move(bytes));
    if (code == VCF_TAG_STYLE) {
        defining_ = -1;
        if (record == nullptr) return;
        StyleDefinition def;
        std::memcpy(&def, record, sizeof def);
        // defining_ stays -1 for an id beyond the table, so the calls that follow for this style
        // are ignored instead of writing past the array.
        if (def.styleId >= kMaxStyles) return;
        defining_ = static_cast<int32_t>(def.styleId);
        StyleInfo &s = styles_.styles[def.styleId];
        s = StyleInfo{};
        s.defined = true;
        s.kind = def.kind;
        styles_.any = true;
        return;
    }
    if (code == VCF_TAG_OBJECT && !discard_) {
        flushText();
        inAttachment_ = true;
        attachmentText_.clear();
        attachmentUnnamed_ = false;
    }
}

void Converter::endTag(uint32_t code, uint32_t number) {
    record(VCF_RTN_END_TAG, {code, number});
    if (code == VCF_TAG_STYLE) {
        defining_ = -1;
        return;
    }
    if (code != VCF_TAG_OBJECT) return;
    const Announcement a = announcement_;
    announcement_ = Announcement{};
    ++objectNumber_;
    if (discard_ || !inAttachment_) return;
    // Must come before inAttachment_ is cleared, or the last part of the name would end up in the
    // paragraph.
    flushText();
    inAttachment_ = false;
    ObjectInfo object;
    object.number = objectNumber_;
    object.attachment = true;
    object.kind = ObjectKind::Attachment;
    object.labelId = paraLabel_;
    std::string name = attachmentText_;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\n')) name.pop_back();
    object.name = attachmentUnnamed_ && name.empty() ? std::string() : name;
    attachmentText_.clear();
    // An attachment is announced by start and end, not start and length: 100 and 160 mean 60
    // bytes. The comparison keeps the unsigned subtraction from wrapping.
    if (a.closed && a.fact == VCF_OBJINFO_ATTACHMENT && a.end >= a.start) {
        object.offset = a.start;
        object.length = a.end - a.start;   // the bytes from start up to end
        readObject(object, object.offset, object.length);
    } else {
        object.result = -1;
    }
    const auto index = static_cast<uint32_t>(section_.objects.size());
    section_.objects.push_back(std::move(object));
    addRaw(RawRun::Kind::Object, {}, 0, index);
}

void Converter::setTextOption(uint16_t routine, uint32_t a, uint32_t b) { record(routine, {a, b}); }

void Converter::setCharSet(uint32_t code) {
    record(VCF_RTN_SET_CHAR_SET, {code});
    if (discard_) return;
    // The waiting bytes belong to the old set and must be decoded before charset_ changes.
    flushText();
    charset_ = code;
    decoder_.beginBracket();
}

void Converter::newObjectId(uint32_t *id) {
    // Ids start at 1 for each input and advance even for a null pointer or discarded output, so
    // later ids do not depend on either.
    const uint32_t value = nextObjectId_++;
    if (id != nullptr) *id = value;
    record(VCF_RTN_NEW_OBJECT_ID, {id != nullptr ? 1u : 0u, value});
}

// Inserts a fixed label by number. An id with no text appears as, for example, "Label 57", so it
// is not lost without a trace.
void Converter::putStringById(uint32_t id) {
    record(VCF_RTN_PUT_STRING_BY_ID, {id});
    if (discard_) return;
    flushText();
    if (inAttachment_) {
        if (id == VCF_LABEL_UNNAMED_ATTACHMENT) attachmentUnnamed_ = true;
        else attachmentText_ += std::string(LabelText(id));
        return;
    }
    std::string_view text = LabelText(id);
    std::string owned = text.empty() ? Cat("Label ", std::to_string(id)) : std::string(text);
    // The first label in the label style names the paragraph; later ones are ordinary text.
    // putGraphic and endTag read this value for their objects.
    if (charStyle_ == VCF_STYLE_LABEL && paraLabel_ == 0) paraLabel_ = id;
    addRaw(RawRun::Kind::Text, std::move(owned), id);
}

// Collects the facts about an object until the end item closes them; the next putGraphic or object
// endTag takes them. The first fact after a closed announcement starts a new one, so unused facts
// do not mix with it. RANGE 120, 40, then END and a graphic give an object at offset 120 with
// length 40.
void Converter::setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
    record(VCF_RTN_SET_OBJECT_INFO, {item, kind, a, b});
    if (item == VCF_OBJINFO_FACT) {
        if (announcement_.closed) announcement_ = Announcement{};
        if (kind == VCF_OBJINFO_RANGE) {
            announcement_.fact = kind;
            announcement_.start = a;
            announcement_.length = b;
        } else if (kind == VCF_OBJINFO_FORM) {
            announcement_.form = a;
        } else if (kind == VCF_OBJINFO_MEDIA_TYPE) {
            announcement_.mediaStart = a;
            announcement_.mediaLength = b;
        } else if (kind == VCF_OBJINFO_ATTACHMENT) {
            announcement_.fact = kind;
            announcement_.start = a;
            announcement_.end = b;
        }
    } else if (item == VCF_OBJINFO_END) {
        announcement_.closed = true;
    }
}

void Converter::setStyle(uint32_t id) {
    record(VCF_RTN_SET_STYLE, {id});
    if (discard_) return;
    // Runs take the style in force when they are added, so earlier text has to be added before the
    // change.
    flushText();
    if (isParagraphStyle(id)) paraStyle_ = id;
    else charStyle_ = id;
}

void Converter::setFormatAttribute(uint32_t group, uint32_t item, uint32_t value, uint32_t zero) {
    record(VCF_RTN_SET_FORMAT_ATTRIBUTE, {group, item, value, zero});
    if (defining_ < 0 || group != 8) return;
    StyleInfo &s = styles_.styles[defining_];
    if (item == 2) s.bold = value != 0;
    if (item == 3) s.italic = value != 0;
    if (item == 4) s.smallCaps = value != 0;
}

// ---------------------------------------------------------------------------
// Objects

std::string Converter::readMediaType(uint32_t start, uint32_t length) {
    constexpr uint32_t kLongest = 64;   // longer than any media type the viewer knows
    if (input_ == nullptr || input_->Open == nullptr) return {};
    const uint32_t wanted = std::min(length, kLongest);
    VcfRangeParams params{input_, start, wanted};
    StreamIo *range = nullptr;
    if (input_->Open(&range, VCF_OPEN_RANGE, &params, VCF_OPEN_FLAGS) != 0 || range == nullptr) return {};
    std::string text(wanted, '\0');
    uint32_t count = 0;
    if (range->Read(range, reinterpret_cast<uint8_t *>(text.data()), wanted, &count) != 0) count = 0;
    range->Close(range);
    text.resize(std::min(count, wanted));
    return text;
}

// Streams the decoded object through VwDoSpecial, measuring it, keeping its bytes if the sink
// wants them and saving it when an extraction directory is set. Read failures go into
// object.result and file failures into the error list. The file name may need the type, so no file
// is created until 16 bytes have been seen or the stream has ended.
void Converter::readObject(ObjectInfo &object, uint32_t start, uint32_t length) {
    StreamIo *stream = nullptr;
    const int32_t r = entry_.VwDoSpecial(handle_, start, &stream, length, nullptr, 2);
    if (r != 0 || stream == nullptr) {
        object.result = r != 0 ? r : -1;
        return;
    }
    const bool extract = !settings_->extractDir.empty();
    std::string head;      // the first bytes, for the magic number
    std::string held;      // bytes read before the extraction file exists
    int fd = -1;
    bool writeFailed = false;
    // Saved at the moment of failure, because the reads and closes that follow may change errno
    // before the message is made.
    int writeErrno = 0;
    std::string path;
    // Settles the type, even when nothing is extracted, then creates the file. An attachment uses
    // its own name if one is left after SafeFileName; otherwise the name is made from stem, number
    // and extension, such as "contacts-3.jpg".
    auto openFile = [&]() {
        // The media type the file names wins over what the bytes look like.
        if (object.mediaType.empty() || !MagicForMediaType(object.mediaType, &object.magic))
            object.magic = Sniff(head);
        if (!extract) return;
        std::string fileName = object.attachment ? SafeFileName(object.name) : std::string();
        if (fileName.empty())
            fileName = stem_ + "-" + std::to_string(object.number) + "." + object.magic.extension;
        if (!gatePassed_) {
            gatePassed_ = true;
            if (extractGate_) extractGate_();
        }
        fd = CreateUnique(settings_->extractDir, fileName, &path);
        if (fd < 0) {
            result_->errors.push_back(settings_->extractDir + "/" + fileName + ": " + Reason(errno));
            writeFailed = true;
            return;
        }
        object.savedAs = path;
    };
    bool sniffed = false;
    std::vector<uint8_t> buffer(kReadChunk);
    for (;;) {
        uint32_t count = 0;
        const int32_t rr = stream->Read(stream, buffer.data(), kReadChunk, &count);
        if (rr != 0) {
            object.result = rr;
            break;
        }
        if (count == 0) break;
        // With a length of 100 and 90 bytes already read, another 20 would make 110, so reading
        // ends with -2.
        if (count > kReadChunk || object.size + count > length) {
            object.result = -2;   // decoding never makes more bytes than the text had
            break;
        }
        const char *data = reinterpret_cast<const char *>(buffer.data());
        object.size += count;
        if (keepBytes_) object.bytes.append(data, count);
        if (!sniffed) {
            // Reads of 10 and then 20 bytes put 10 and 6 into head, which is then full, while held
            // has all 30 and is written out as soon as the file exists.
            head.append(data, std::min<std::size_t>(count, 16 - head.size()));
            held.append(data, count);
            if (head.size() < 16) continue;
            sniffed = true;
            openFile();
            if (fd >= 0 && !WriteAll(fd, held.data(), held.size())) writeFailed = true, writeErrno = errno;
            held.clear();
            continue;
        }
        // After a failed write nothing more is written, but reading continues so that the object's
        // size and bytes are still complete.
        if (fd >= 0 && !writeFailed && !WriteAll(fd, data, count)) writeFailed = true, writeErrno = errno;
    }
    stream->Close(stream);
    // The stream ended or failed before 16 bytes were there. The type is judged from what came,
    // and with extraction on even an empty object gets its file.
    if (!sniffed) {
        openFile();
        if (fd >= 0 && !WriteAll(fd, held.data(), held.size())) writeFailed = true, writeErrno = errno;
    }
    if (fd >= 0) {
        // Closing can report a write error that was delayed until then. An earlier error takes
        // precedence, so an object gives one message at most; a file that could not be created was
        // reported in openFile.
        if (::close(fd) != 0 && !writeFailed) writeFailed = true, writeErrno = errno;
        if (writeFailed) result_->errors.push_back(path + ": " + Reason(writeErrno));
    }
}

}  // namespace vcfview
