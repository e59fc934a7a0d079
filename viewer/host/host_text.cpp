// vcfview's host: the characters of the module's text, decoded by their
// character set into the paragraph's buffer.
#include "viewer/host/host.h"

#include "viewer/text/utf8.h"

#include <utility>

namespace vcfview {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void ViewerHost::addText(std::string_view text) {
    if (text.empty()) return;
    if (inAttachment_) attachmentText_ += text;
    else para_.addText(text, charStyle_);
}

// The run of byte-set bytes at the end of the buffer, in UTF-8.
void ViewerHost::decodePending() {
    if (!pending_) return;
    pending_ = false;
    TextBuffer &text = para_.text();
    bool convert = pendingHigh_;
    if (byDefault_) {
        switch (decoder_.defaultRule()) {
        case TextDecoder::DefaultRule::Convert: convert = true; break;
        case TextDecoder::DefaultRule::Utf8: break;
        case TextDecoder::DefaultRule::Legacy: break;   // ASCII stays, the rest is converted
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
    scratch_.assign(text.tail(pendingStart_));
    text.resize(pendingStart_);
    decoded_.clear();
    decoder_.decode(charset_, scratch_, decoded_);
    para_.note(decoded_);
    text.append(decoded_);
}

void ViewerHost::flushTextSlow() {
    if (pendingSurrogate_ != 0) {
        pendingSurrogate_ = 0;
        addText(kReplacement);
    }
    decodePending();
    if (!pendingBytes_.empty()) {
        scratch_.clear();
        decoder_.decode(charset_, pendingBytes_, scratch_);
        pendingBytes_.clear();
        addText(scratch_);
    }
}

// What an ASCII control character makes of the paragraph: a tab or a line
// feed is a mark as written, any other makes it unsafe to show as it is.
inline void ViewerHost::noteAsciiByte(uint32_t code) {
    if (code >= 0x20 && code != 0x7F) return;
    if (code == '\t' || code == '\n') para_.rawMarks();
    else para_.unsafe();
}

// A character of the run under way, when it goes into the buffer as it is
// (printable or not, in the character set of the run).
[[gnu::always_inline]] inline bool ViewerHost::appendToRun(uint32_t code) {
    if (code < 0x80) {
        para_.text().push_back(static_cast<char>(code));
        noteAsciiByte(code);
        return true;
    }
    if (charset_ == VCF_CHARSET_UTF8) {
        if (IsCharacterUnit(code)) {
            char t[4];
            para_.text().append(t, EncodeUtf8(code, t));
            if (code < 0xA0 || code == 0x2028 || code == 0x2029) para_.unsafe();
            else para_.notAscii();
            return true;
        }
    } else if (code <= 0xFF) {
        pendingHigh_ = true;
        para_.text().push_back(static_cast<char>(code));
        para_.notAscii();
        return true;
    }
    return false;
}

// A character that did not join the run inline: the first of a run, one
// that is not printable ASCII, or one that met a full buffer.  The common
// cases are here; the rest, and every character while text does not go in
// place, is putCharGeneral.
void ViewerHost::putCharSlow(uint32_t code) {
    if ((runOpen_ || (runTakes(code) && openRun())) && appendToRun(code)) return;
    putCharGeneral(code);
}

// A character while calls are recorded or an attachment's name is under
// way, a UTF-16 unit that is no character of its own, or a code that is no
// byte of a byte set.
void ViewerHost::putCharGeneral(uint32_t code) {
    if (calls_ != nullptr) calls_->putChar(code);
    if (!buildsParagraphs_) return;
    if (charset_ == VCF_CHARSET_UTF8) {
        putUnit(code);
        return;
    }
    if (code > 0xFF) {
        // Not a byte of a byte set: nothing to map it to.
        flushText();
        addText(kReplacement);
        resumeRun();
        return;
    }
    if (inAttachment_) {
        pendingBytes_ += static_cast<char>(code);
        return;
    }
    if (!pending_) startBytes();
    if (code >= 0x80) {
        pendingHigh_ = true;
        para_.notAscii();
    } else {
        noteAsciiByte(code);
    }
    para_.text().push_back(static_cast<char>(code));
    resumeRun();
}

// A UTF-16 unit the general way: a high surrogate waits for its low half;
// a half without the other, and the module's mark for an invalid sequence
// (U+FFFE, U+FFFF), become U+FFFD.
void ViewerHost::putUnit(uint32_t code) {
    if (pending_ || !pendingBytes_.empty()) flushText();
    char t[8];
    std::size_t n = 0;
    if (pendingSurrogate_ != 0) {
        const uint32_t high = std::exchange(pendingSurrogate_, 0);
        if (code >= 0xDC00 && code <= 0xDFFF) {
            addText(std::string_view(t, EncodeUtf8(0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00), t)));
            resumeRun();
            return;
        }
        n = EncodeUtf8(0xFFFD, t);
    }
    if (code >= 0xD800 && code <= 0xDBFF) pendingSurrogate_ = code;
    else n += EncodeUtf8(IsCharacterUnit(code) ? code : 0xFFFD, t + n);
    addText(std::string_view(t, n));
    resumeRun();
}

}  // namespace vcfview
