// The host: drives the module over one input and builds the document model
// from its output calls.
//
// One Converter per thread, with one module instance that serves its inputs
// one after another.  For each input:
//   VwLocalUp, VwSetSoRtn for the 17 routines, VwSetUser, VwStreamOpen,
//   then per section VwStreamSection, VwStreamTell and VwStreamRead until
//   the section's PutBreak 3 or 2, then VwLocalDown.
// Every section is handed to the Sink when it ends, so memory holds one
// section at a time.  Objects are read back through VwDoSpecial as soon as
// they are announced.
#pragma once

#include "hostkit/loader.h"
#include "hostkit/recorder.h"
#include "viewer/input.h"
#include "viewer/model.h"
#include "viewer/options.h"
#include "viewer/text_decoder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vcfview {

// Where the sections of one input go.
class Sink {
public:
    virtual ~Sink() = default;
    // Every output routine call, in order (only when wantsEvents()).
    virtual bool wantsEvents() const { return false; }
    virtual void event(const hostkit::Event &) {}
    // Keep the decoded bytes of objects in ObjectInfo::bytes.
    virtual bool wantsObjectBytes() const { return false; }
    // The input was accepted by the module; sections follow.
    virtual void begin() {}
    // Section `index` starts (before its first output call).
    virtual void sectionStart(uint32_t /*index*/) {}
    virtual void section(const Section &section, const StyleSheet &styles) = 0;
    // Called once when all requested sections are done (not for a refused
    // input).
    virtual void end() {}
};

struct ConvertSettings {
    uint32_t pageSize = 0;             // answer 1 to every K-th paragraph break
    std::vector<uint32_t> sections;    // only these, through the index
    std::string extractDir;            // write objects here
};

struct Progress {
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> sections{0};
};

struct ConvertResult {
    bool ok = false;                   // no error at all
    bool accepted = false;             // the module accepted the input
    std::vector<std::string> errors;   // "reason" texts, one per line
    uint32_t sections = 0;
};

class Converter {
public:
    Converter(const hostkit::EntryPoints &entry, const std::string &charset);
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // False when the decoder could not be set up (message in *error).
    bool ready(std::string *error) const;

    // Called once per input before its first object file is created
    // (--extract).  Inputs converted at once wait there for the inputs
    // before them, so that clashing names are numbered in input order.
    void setExtractGate(std::function<void()> gate) { extractGate_ = std::move(gate); }

    // `name` is the input's name in messages; objects are named after it.
    ConvertResult convert(PreparedInput &input, const std::string &name, const ConvertSettings &settings, Sink &sink,
                          Progress *progress);

    // The output routines, called by the module through their trampolines.
    void putChar(uint32_t code);
    void putSpecialChar(uint32_t code);
    void setCharHeight(uint32_t height);
    void setTabStop(const TabStopRecord *stop);
    int32_t putBreak(uint32_t kind, uint32_t zero);
    void startSection(uint32_t a, uint32_t b, uint32_t c);
    void putGraphic(const GraphicRecord *record);
    void beginTag(uint32_t code, uint32_t number, const void *record);
    void endTag(uint32_t code, uint32_t number);
    void setTextOption(uint16_t routine, uint32_t a, uint32_t b);
    void setCharSet(uint32_t code);
    void newObjectId(uint32_t *id);
    void putStringById(uint32_t id);
    void setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b);
    void setStyle(uint32_t id);
    void setFormatAttribute(uint32_t group, uint32_t item, uint32_t value, uint32_t zero);

    uint64_t checkWord() const { return check_; }

private:
    struct Announcement {
        uint32_t fact = 0;
        uint32_t start = 0;
        uint32_t length = 0;
        uint32_t end = 0;
        uint32_t form = 0;
        uint32_t mediaStart = 0;    // fact VCF_OBJINFO_MEDIA_TYPE, length 0 when absent
        uint32_t mediaLength = 0;
        bool closed = false;
    };

    // Builds the event only when the sink wants events: every host call
    // passes through here.
    void record(uint16_t routine, std::initializer_list<uint64_t> args, std::vector<uint8_t> bytes = {});
    void flushText();
    void addRaw(RawRun::Kind kind, std::string_view text = {}, uint32_t labelId = 0, uint32_t object = 0);
    // Decoded text of the current character run (or of the attachment's name).
    void addText(std::string_view text);
    void endParagraph();
    void resetSection(uint32_t index);
    bool readSection();
    void deliverSection();
    void readObject(ObjectInfo &object, uint32_t start, uint32_t length);
    // The input bytes of an announced media type (at most 64), or "".
    std::string readMediaType(uint32_t start, uint32_t length);
    bool isParagraphStyle(uint32_t id) const;

    const hostkit::EntryPoints &entry_;
    FilterInstance *inst_ = nullptr;
    TextDecoder decoder_;
    bool decoderReady_ = false;
    std::string decoderError_;
    uint64_t check_ = 0;

    // Per input.
    ByteReader *handle_ = nullptr;
    StreamIo *input_ = nullptr;     // the stream the module reads
    Sink *sink_ = nullptr;
    const ConvertSettings *settings_ = nullptr;
    std::string stem_;
    std::function<void()> extractGate_;
    bool gatePassed_ = false;       // extractGate_ was called for this input
    ConvertResult *result_ = nullptr;
    bool discard_ = false;          // the index pass: output is not kept
    bool events_ = false;           // the sink wants every call
    bool keepBytes_ = false;
    StyleSheet styles_;
    int32_t defining_ = -1;         // style being defined, or -1
    uint32_t nextObjectId_ = 1;
    uint32_t objectNumber_ = 0;     // objects of this input so far
    uint64_t paragraphBreaks_ = 0;
    bool stopAsked_ = false;        // the last PutBreak answered 1

    // Per section.
    Section section_;
    bool sectionEnded_ = false;
    uint32_t charStyle_ = 0;
    uint32_t charset_ = VCF_CHARSET_DEFAULT;
    std::string pendingBytes_;      // default or windows-1251 bytes not yet decoded
    std::string decoded_;           // their UTF-8, reused
    uint32_t pendingSurrogate_ = 0;
    std::vector<RawRun> raw_;       // the paragraph being built
    uint32_t paraStyle_ = Paragraph::kNoStyle;
    uint32_t paraLabel_ = 0;
    bool inAttachment_ = false;
    std::string attachmentText_;
    bool attachmentUnnamed_ = false;
    Announcement announcement_;
};

}  // namespace vcfview
