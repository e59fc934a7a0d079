/*
 * Guesses which legacy character set an input's undeclared text is in. DetectLegacyCharset runs
 * the module over the input with a LegacyProbe as its host, which gathers runs of bytes holding at
 * least one high byte until a window's worth is read or kept. DetectInSample then gives that
 * sample to uchardet, and CharsetForDetected turns the answer into a name for iconv and one for
 * display. An empty LegacyCharset means no set was settled on, whichever step gave up.
 */
#include "viewer/run/detect.h"

#include "hostkit/session.h"
#include "viewer/host/text_decoder.h"
#include "viewer/text/utf8.h"

#include "vcfilter.h"

#include <uchardet/uchardet.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vcfview {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Whether iconv can read the set.
bool Known(const std::string &iconvName) {
    const iconv_t cd = iconv_open("UTF-8", iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

// The length of `run` without a sequence cut off at its end (a run cut at
// the window's limit).
std::size_t WithoutCutEnd(std::string_view run) {
    // Steps back over at most three bytes to the last lead byte and compares the length it
    // announces with the bytes present. A run ending E2 82 needs 3 and has 2, so both go; one
    // ending E2 82 AC is kept whole.
    for (std::size_t back = 1; back <= 3 && back <= run.size(); ++back) {
        const auto b = static_cast<uint8_t>(run[run.size() - back]);
        if ((b & 0xC0u) == 0x80u) continue;   // a continuation byte
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? run.size() - back : run.size();
    }
    return run.size();
}

// Keeps the runs of default-set text the module passes in property
// paragraphs, up to the end of the paragraph during which it has read past
// the window.
class LegacyProbe final : public hostkit::Host {
public:
    LegacyProbe(TextDecoder &decoder, const PreparedInput &input) : decoder_(decoder), input_(input) {}

    bool done() const { return done_; }
    const LegacySample &sample() const { return sample_; }

    void putChar(uint32_t code) {
        if (!collecting_) return;
        if (code > 0xFF) {
            endRun();   // no byte of the file
            return;
        }
        // The limit counts kept bytes, their separators and the open run. The run stops here at an
        // arbitrary byte, so it is ended as cut: half a UTF-8 sequence would otherwise make valid
        // text count as legacy.
        if (sample_.bytes.size() + run_.size() >= kDetectWindow) {
            endRun(true);
            done_ = true;
            collecting_ = false;
            return;
        }
        run_.push_back(static_cast<char>(code));
        if (code >= 0x80) high_ = true;
    }
    void putSpecialChar(uint32_t) { endRun(); }
    int32_t putBreak(uint32_t kind, uint32_t) {
        endRun();
        inProperty_ = false;
        update();
        // Only a paragraph break can answer 1, so a probe that filled up in mid-paragraph still
        // takes calls until the next one.
        if (kind != VCF_BREAK_PARAGRAPH) return 0;
        if (input_.position() >= kDetectWindow) done_ = true;
        return done_ ? 1 : 0;
    }
    void putGraphic(const GraphicRecord *) { endRun(); }
    void beginTag(uint32_t code, uint32_t, const void *record) {
        if (code == VCF_TAG_STYLE && record != nullptr) {
            StyleDefinition def;
            std::memcpy(&def, record, sizeof def);
            // The module's own definitions replace the preset entries; ids of 64 and above are
            // ignored here and count as no paragraph style in setStyle.
            if (def.styleId < paragraphStyle_.size()) paragraphStyle_[def.styleId] = def.kind == 1;
            return;
        }
        endRun();
    }
    void endTag(uint32_t code, uint32_t) {
        if (code != VCF_TAG_STYLE) endRun();
    }
    void setCharSet(uint32_t code) {
        endRun();
        byDefault_ = code != VCF_CHARSET_UTF8 && decoder_.readsAsDefault(code);
        update();
    }
    void putStringById(uint32_t) { endRun(); }
    void setStyle(uint32_t id) {
        endRun();
        // Text under a paragraph style is a property's; the summary block
        // has none.
        if (id < paragraphStyle_.size() ? paragraphStyle_[id] : false) inProperty_ = true;
        update();
    }

private:
    // Must be called after each change to the flags it combines, since putChar looks at
    // collecting_ alone.
    void update() { collecting_ = !done_ && inProperty_ && byDefault_; }
    void endRun(bool cut = false) {
        // Pure ASCII runs are dropped as they tell nothing about the set. The line break keeps the
        // last byte of one run from pairing with the first of the next. A run "caf" plus E9 adds 1
        // to legacyBytes; with C3 A9 it is valid UTF-8 and adds 0, though its bytes still join the
        // sample.
        if (!run_.empty() && high_) {
            const std::string_view whole = run_;
            const std::string_view run = cut ? whole.substr(0, WithoutCutEnd(whole)) : whole;
            sample_.bytes.append(run);
            sample_.bytes.push_back('\n');
            if (!IsValidUtf8(run))
                sample_.legacyBytes += static_cast<std::size_t>(
                    std::count_if(run.begin(), run.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }));
        }
        run_.clear();
        high_ = false;
    }

    TextDecoder &decoder_;
    const PreparedInput &input_;
    std::array<bool, 64> paragraphStyle_ = MakeParagraphStyles();
    bool inProperty_ = false;
    // Text before the first setCharSet call counts as being in the default set.
    bool byDefault_ = true;
    bool collecting_ = false;
    bool done_ = false;
    std::string run_;
    bool high_ = false;
    LegacySample sample_;

    static std::array<bool, 64> MakeParagraphStyles() {
        std::array<bool, 64> a{};
        a[VCF_STYLE_STRUCTURED_PARA] = a[VCF_STYLE_PROPERTY_PARA] = true;
        return a;
    }
};

}  // namespace

LegacyCharset CharsetForDetected(std::string_view u) {
    LegacyCharset c;
    if (u.empty() || u == "ASCII" || u == "UTF-8" || StartsWith(u, "UTF-") || StartsWith(u, "X-ISO-10646") ||
        StartsWith(u, "ISO-2022") || u == "HZ-GB-2312")
        return c;
    struct Form {
        std::string_view detected, iconv, name;
    };
    // Each set as its writers use it (as the named sets are read).
    static constexpr std::array<Form, 6> kForms = {{
        {"ISO-8859-1", "CP1252", "windows-1252"},
        {"WINDOWS-1252", "CP1252", "windows-1252"},
        {"SHIFT_JIS", "CP932", "Shift_JIS"},
        {"BIG5", "CP950", "Big5"},
        {"EUC-KR", "CP949", "EUC-KR"},
        {"GB2312", "CP936", "GB2312"},
    }};
    for (const Form &f : kForms) {
        if (u == f.detected) {
            c.iconvName = f.iconv;
            c.name = f.name;
            return c;
        }
    }
    // Names outside the table serve as they are, provided iconv can open them: WINDOWS-1251 is
    // shown as windows-1251.
    c.iconvName = u;
    c.name = u;
    if (StartsWith(u, "WINDOWS-")) c.name = "windows-" + std::string(u.substr(8));
    if (!Known(c.iconvName)) return LegacyCharset{};
    return c;
}

bool NamesNonLatinSet(std::string_view u) {
    static constexpr std::array<std::string_view, 20> kNonLatin = {
        "ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8",   "WINDOWS-1251", "WINDOWS-1253", "WINDOWS-1255",
        "WINDOWS-1256", "KOI8-R",   "KOI8-U",     "IBM855",       "IBM866",       "MAC-CYRILLIC", "TIS-620",
        "SHIFT_JIS",  "EUC-JP",     "EUC-KR",     "BIG5",         "GB18030",      "EUC-TW",
    };
    if (StartsWith(u, "ISO-2022-")) return true;
    return std::find(kNonLatin.begin(), kNonLatin.end(), u) != kNonLatin.end();
}

LegacyCharset DetectInSample(const LegacySample &sample) {
    // Below the smaller of the two minimums no answer could be accepted, so uchardet is not
    // started.
    if (sample.legacyBytes < std::min(kMinLegacyBytes, kMinNonLatinBytes)) return {};
    uchardet_t ud = uchardet_new();
    if (ud == nullptr) return {};
    LegacyCharset found;
    if (uchardet_handle_data(ud, sample.bytes.data(), sample.bytes.size()) == 0) {
        uchardet_data_end(ud);
        const char *name = uchardet_get_charset(ud);
        // This views memory owned by the detector, so it must be mapped before uchardet_delete.
        const std::string_view answer = name != nullptr ? name : "";
        // A Latin set needs the longer sample: a few accented letters read
        // as one Latin set as well as another.
        if (sample.legacyBytes >= kMinLegacyBytes || NamesNonLatinSet(answer)) found = CharsetForDetected(answer);
    }
    uchardet_delete(ud);
    return found;
}

LegacyCharset DetectLegacyCharset(const hostkit::EntryPoints &entry, const PreparedInput &input,
                                  TextDecoder &decoder) {
    LegacyProbe probe(decoder, input);
    hostkit::SessionSetup setup;
    setup.fileId = input.fileId();
    uint8_t streamInfo[64] = {};
    setup.streamInfo = streamInfo;
    {
        hostkit::Session session(entry, input.io(), probe, setup);
        if (!session.opened()) return {};
        while (!probe.done()) {
            session.startSection();
            uint32_t idle = 0;
            while (probe.sectionEnd() == 0 && !probe.done()) {
                session.read(false);
                // Counts reads, over the whole section, that bring neither its end nor a stop
                // answer. The third gives up, so a module that makes no headway cannot hold the
                // loop; what was gathered is still used.
                if (probe.sectionEnd() == 0 && !probe.stopAnswered() && ++idle > 2) break;
            }
            // Goes on only after an ordinary section end; end of input, a full probe or a stalled
            // module all finish the scan.
            if (probe.sectionEnd() != VCF_BREAK_SECTION) break;
        }
        session.close();
    }
    return DetectInSample(probe.sample());
}

}  // namespace vcfview
