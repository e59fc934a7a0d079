// The trace format: every output routine call the module makes, one per
// line, in the recording host's readable form (a run of printable PutChar
// calls is one "chars" line of at most 4096 characters); and the --list
// lines: number and name of every card or entry.
#include "hostkit/recorder.h"
#include "viewer/text/escape.h"
#include "viewer/formats/format.h"

#include "vcfilter.h"

namespace vcfview {
namespace {

// Acts as its own call sink: calls() hands this object to the host, which then reports each
// routine here. While chars_ is not zero, a "chars" line is open and lacks its closing quote, so
// whatever writes another line must call closeChars() first.
class TraceFormat final : public Format, public CallSink {
public:
    TraceFormat(Writer &out, const InputInfo &info) : out_(out), info_(info) {}
    ObjectNeed objectNeed() const override { return ObjectNeed::None; }
    bool wantsParagraphs() const override { return false; }
    CallSink *calls() override { return this; }

    void begin() override {
        out_ << "# file ";
        AppendPrintable(out_, info_.name, true);
        out_ << " (file ID ";
        AppendNumber(out_, info_.fileId);
        out_ << ")\n";
    }
    void sectionStart(uint32_t index) override {
        closeChars();
        out_ << "# section ";
        AppendNumber(out_, index);
        out_.push_back('\n');
    }
    void paragraph(const ParagraphView &, const SectionView &) override {}
    void sectionEnd(const SectionView &) override { closeChars(); }
    void end() override { closeChars(); }

    void putChar(uint32_t code) override {
        if (!hostkit::IsPrintableCode(code)) {
            // The span needs a 64-bit value that is still there while call() runs, so the 32-bit
            // code is widened into the member codeArg_ and the span points at that.
            call(VCF_RTN_PUT_CHAR, std::span<const uint64_t>(&(codeArg_ = code), 1), {});
            return;
        }
        if (chars_ == 0) out_ << "chars \"";
        const char c = static_cast<char>(code);
        // The added backslash is not counted in chars_, so the limit is on characters of the text
        // and a line with many quotes comes out longer.
        if (c == '"' || c == '\\') out_.push_back('\\');
        out_.push_back(c);
        // Very long values are cut into lines of this many characters.
        if (++chars_ == kCharsPerLine) closeChars();
    }
    void call(uint16_t routine, std::span<const uint64_t> args, std::span<const uint8_t> record) override {
        closeChars();
        line_.clear();
        hostkit::AppendEventLine(line_, routine, args, record);
        line_ += '\n';
        out_.append(line_);
    }

private:
    static constexpr std::size_t kCharsPerLine = 4096;
    // Does nothing when no line is open, so callers need not check first. Resetting chars_ is what
    // makes the next character open a new line.
    void closeChars() {
        if (chars_ == 0) return;
        out_ << "\"\n";
        chars_ = 0;
    }

    Writer &out_;
    const InputInfo info_;
    std::size_t chars_ = 0;
    std::string line_;
    uint64_t codeArg_ = 0;
};

class TraceDocument final : public Document {
public:
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<TraceFormat>(out, info);
    }
    const char *extension() const override { return "trace"; }
};

// Writes its one line at the section's end, because the title is gathered from the paragraphs that
// come before it. For index 3 and title "Ann" that line is 3, a tab, then Ann.
class ListFormat final : public Format {
public:
    ListFormat(Writer &out, const InputInfo &info) : out_(out), info_(info) {}
    ObjectNeed objectNeed() const override { return ObjectNeed::None; }

    void paragraph(const ParagraphView &, const SectionView &) override {}
    void sectionEnd(const SectionView &s) override {
        // With more than one input the numbers alone would be ambiguous, so the input's name and a
        // tab go in front.
        if (info_.several) {
            AppendPrintable(out_, info_.name, true);
            out_.push_back('\t');
        }
        line_.clear();
        line_ += std::to_string(s.index);
        line_ += '\t';
        if (s.title.empty()) line_ += "(no name)";
        else line_ += s.title;
        line_ += '\n';
        AppendPrintable(out_, line_);
    }

private:
    Writer &out_;
    const InputInfo info_;
    std::string line_;
};

class ListDocument final : public Document {
public:
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<ListFormat>(out, info);
    }
    const char *extension() const override { return "list"; }
};

}  // namespace

std::unique_ptr<Document> MakeTraceDocument() { return std::make_unique<TraceDocument>(); }
std::unique_ptr<Document> MakeListDocument() { return std::make_unique<ListDocument>(); }

}  // namespace vcfview
