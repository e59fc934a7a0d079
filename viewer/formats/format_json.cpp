// The JSON format: one document, the frame first, then one line per
// section (see viewer/README.md for the schema).  A section's line names how
// the section ended and its title before its paragraphs, so the paragraphs
// of a section are spooled until its end.  Dates, durations and rules get
// their parsed forms beside the runs (unless --raw).
#include "viewer/text/escape.h"
#include "viewer/formats/format.h"
#include "viewer/text/output.h"
#include "viewer/paragraph/paragraph_dates.h"

#include "vcfilter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>

namespace vcfview {
namespace {

template <typename Out>
void AppendObject(Out &j, const ObjectInfo &o) {
    j.append("{\"number\":");
    AppendNumber(j, o.number);
    j.append(",\"kind\":");
    AppendJsonString(j, KindName(o.kind));
    if (o.labelId != 0) {
        j.append(",\"labelId\":");
        AppendNumber(j, o.labelId);
    }
    j.append(",\"type\":");
    AppendJsonString(j, o.magic.mime != nullptr ? o.magic.mime : "application/octet-stream");
    j.append(",\"description\":");
    AppendJsonString(j, o.magic.description != nullptr ? o.magic.description : "data");
    j.append(",\"size\":");
    AppendNumber(j, o.size);
    j.append(",\"offset\":");
    AppendNumber(j, o.offset);
    j.append(",\"length\":");
    AppendNumber(j, o.length);
    j.append(",\"status\":");
    AppendSigned(j, o.result);
    if (o.attachment) {
        j.append(",\"name\":");
        if (o.name.empty()) j.append("null");
        else AppendJsonString(j, o.name);
    }
    if (!o.savedAs.empty()) {
        j.append(",\"savedAs\":");
        AppendJsonString(j, o.savedAs);
    }
    j.push_back('}');
}

std::string_view ValueKindName(dates::ValueKind kind) {
    switch (kind) {
    case dates::ValueKind::DateTime: return "dateTime";
    case dates::ValueKind::CardDate: return "cardDate";
    case dates::ValueKind::DateList: return "dateList";
    case dates::ValueKind::Duration: return "duration";
    case dates::ValueKind::Trigger: return "trigger";
    case dates::ValueKind::Rule: return "rule";
    case dates::ValueKind::None: break;
    }
    return "none";
}

// The parsed forms of a paragraph's dates: "parsed":[...], or nothing when
// none of them reads.
template <typename Out>
void AppendParsed(Out &j, std::span<const DateField> fields) {
    // Most paragraphs hold no date: no rule to set up for them.
    if (fields.empty()) return;
    bool any = false;
    // A rule is large to set up: only for a field that is one.
    std::optional<dates::Rule> rule;
    for (const DateField &f : fields) {
        const bool ruleParts = f.kind == dates::ValueKind::Rule && dates::ParseRule(f.raw, rule.emplace());
        if (!f.rendering.parsed && !ruleParts) continue;
        j.append(any ? "," : ",\"parsed\":[");
        any = true;
        j.push_back('{');
        if (f.labelId != 0) {
            j.append("\"labelId\":");
            AppendNumber(j, f.labelId);
            j.push_back(',');
        }
        j.append("\"kind\":");
        AppendJsonString(j, ValueKindName(f.kind));
        j.append(",\"text\":");
        AppendJsonString(j, f.raw);
        const dates::Rendering &r = f.rendering;
        if (r.parsed) {
            j.append(",\"readable\":");
            AppendJsonString(j, r.readable.View());
        }
        if (!r.iso.Empty()) {
            j.append(",\"iso\":");
            AppendJsonString(j, r.iso.View());
        }
        if (!r.tzid.empty()) {
            j.append(",\"tzid\":");
            AppendJsonString(j, r.tzid);
        }
        if (r.relative) j.append(r.fromEnd ? ",\"related\":\"end\"" : ",\"related\":\"start\"");
        // Whether a moment is a whole day; lengths and rules are neither.
        const bool moment = f.kind == dates::ValueKind::DateTime || f.kind == dates::ValueKind::CardDate ||
                            f.kind == dates::ValueKind::DateList || (f.kind == dates::ValueKind::Trigger && !r.relative);
        if (r.parsed && moment) j.append(r.allDay ? ",\"allDay\":true" : ",\"allDay\":false");
        if (ruleParts) {
            j.append(",\"parts\":[");
            bool first = true;
            dates::ForEachRulePart(*rule, [&](std::string_view name, std::string_view value) {
                j.append(first ? "{\"name\":" : ",{\"name\":");
                first = false;
                AppendJsonString(j, name);
                j.append(",\"value\":");
                AppendJsonString(j, value);
                j.push_back('}');
            });
            j.push_back(']');
        }
        j.push_back('}');
    }
    if (any) j.push_back(']');
}

// The most bytes AppendParsed writes for `fields`, or 0 when there are none
// or a rule is among them (its parts are not counted here).
inline std::size_t ParsedRoom(std::span<const DateField> fields) {
    constexpr std::size_t kKeys = 192;   // keys, kind, number, flags and brackets of one field
    std::size_t n = 0;
    for (const DateField &f : fields) {
        if (f.kind == dates::ValueKind::Rule) return 0;
        const dates::Rendering &r = f.rendering;
        n += kKeys + 6 * (f.raw.size() + r.readable.View().size() + r.iso.View().size() + r.tzid.size());
    }
    return n;
}

// The opening of a run's or a paragraph's object for a style id:
// {"style":"value","styleId":1
class StylePrefixes {
public:
    StylePrefixes() {
        for (uint32_t id = 0; id < kCount; ++id) {
            prefixes_[id] = Make(id);
            textPrefixes_[id] = prefixes_[id];
            textPrefixes_[id] += kTextKey;
            most_ = std::max(most_, textPrefixes_[id].size());
        }
    }
    std::string_view get(uint32_t id, std::string &scratch) const {
        if (id < kCount) return prefixes_[id];
        scratch = Make(id);
        return scratch;
    }
    // The same followed by the key of a text and its opening quote: the
    // most runs need nothing between them.
    std::string_view getWithText(uint32_t id, std::string &scratch) const {
        if (id < kCount) return textPrefixes_[id];
        scratch = Make(id);
        scratch += kTextKey;
        return scratch;
    }
    static constexpr std::string_view kTextKey = ",\"text\":\"";
    // Whether the prefixes of `id` are made beforehand, and the longest.
    static bool known(uint32_t id) { return id < kCount; }
    std::size_t most() const { return most_; }

private:
    static constexpr uint32_t kCount = 64;
    static std::string Make(uint32_t id) {
        std::string s = "{\"style\":";
        AppendJsonString(s, StyleName(id));
        s += ",\"styleId\":";
        AppendNumber(s, id);
        return s;
    }
    std::string prefixes_[kCount];
    std::string textPrefixes_[kCount];
    std::size_t most_ = 0;
};

// The JSON document, or with `lines` (jsonl) one line per input: the same
// File object on one line, closed with the input's status and errors.
class JsonFormat final : public Format {
public:
    JsonFormat(Writer &out, const InputInfo &info, const Presentation &presentation, bool lines)
        : out_(out), info_(info), presentation_(presentation), lines_(lines) {}

    void begin() override {
        if (lines_) {
            fileKey();
        } else {
            out_ << "\n{\"file\":";
            AppendJsonString(out_, info_.name);
        }
        out_ << ",\"format\":" << (info_.fileId == VCF_FILE_ID_VCALENDAR ? "\"vcalendar\"" : "\"vcard\"")
             << ",\"fileId\":";
        AppendNumber(out_, info_.fileId);
        out_ << ",\"charset\":";
        AppendJsonString(out_, charset_);
        out_ << ",\"charsetDetected\":" << (charsetDetected_ ? "true" : "false");
        out_ << ",\"sections\":[";
    }
    void defaultCharset(std::string_view name, bool detected) override {
        charset_.assign(name);
        charsetDetected_ = detected;
    }
    void sectionStart(uint32_t) override {
        paragraphs_ = 0;
        objectsTaken_ = 0;
    }

    void paragraph(const ParagraphView &p, const SectionView &s) override {
        takeObjects(s);
        Spool &j = spool_;
        // Most paragraphs fit where the spool writes: then the head and the
        // runs go there through a pointer, with one check of room for all.
        const std::span<const DateField> fields =
            presentation_.raw ? std::span<const DateField>() : dates_.analyse(p);
        const std::size_t bound = roomNeeded(p);
        const std::size_t parsedBound = ParsedRoom(fields);
        if (char *at = bound != 0 ? j.room(bound + parsedBound + 1) : nullptr) {
            PointerOut out{at};
            head(out, p);
            runs(out, p);
            if (parsedBound != 0) {
                AppendParsed(out, fields);
                out.push_back('}');
                j.advance(out.at);
                return;
            }
            j.advance(out.at);
        } else {
            head(j, p);
            runs(j, p);
        }
        AppendParsed(j, fields);
        j.push_back('}');
    }

    void sectionEnd(const SectionView &s) override {
        if (lines_) out_ << (count_++ == 0 ? "" : ",") << "{\"index\":";
        else out_ << (count_++ == 0 ? "\n" : ",\n") << "{\"index\":";
        AppendNumber(out_, s.index);
        out_ << ",\"end\":" << (s.endOfInput ? "\"input\"" : "\"section\"") << ",\"title\":";
        AppendJsonString(out_, s.title);
        out_ << ",\"paragraphs\":[";
        if (!spool_.moveTo(out_) && failure_.empty()) failure_ = spool_.error();
        out_ << "],\"objects\":[";
        takeObjects(s);
        if (!objects_.moveTo(out_) && failure_.empty()) failure_ = objects_.error();
        out_ << "]}";
    }

    void end() override { out_ << (lines_ ? "]" : "\n]"); }
    std::string_view failure() const override { return failure_; }

    // Every input has its entry, one that was refused or could not be read
    // too; in json the entry of an input converted without a word has no
    // status.
    void finish(const InputOutcome &outcome) override {
        if (!outcome.accepted) {
            if (lines_) {
                fileKey();
            } else {
                out_ << "\n{\"file\":";
                AppendJsonString(out_, info_.name);
            }
            out_ << ",\"sections\":[]";
        }
        if (!lines_ && outcome.accepted && !outcome.failed && outcome.messages.empty()) {
            out_ << "}";
            return;
        }
        out_ << ",\"status\":" << (outcome.failed ? "1" : "0");
        if (!outcome.messages.empty()) {
            out_ << ",\"errors\":[";
            for (std::size_t i = 0; i < outcome.messages.size(); ++i) {
                if (i > 0) out_.push_back(',');
                AppendJsonString(out_, outcome.messages[i]);
            }
            out_.push_back(']');
        }
        out_ << (lines_ ? "}\n" : "}");
    }

private:
    // The section's objects that the host has announced since the last
    // look, into their spool: the host does not keep them.
    void takeObjects(const SectionView &s) {
        for (uint32_t i = std::max(objectsTaken_, s.objectBase); i < s.objectCount(); ++i) {
            if (i > 0) objects_.push_back(',');
            AppendObject(objects_, *s.object(i));
        }
        objectsTaken_ = std::max(objectsTaken_, s.objectCount());
    }

    // Writes through a pointer into room made sure of beforehand.
    struct PointerOut {
        char *at;
        void push_back(char c) { *at++ = c; }
        void append(const char *data, std::size_t size) {
            CopyBytes(at, data, size);
            at += size;
        }
        void append(std::string_view text) { append(text.data(), text.size()); }
    };

    // The most bytes head() and runs() write for `p` (with the slack of
    // PutJsonSafeText's word stores), or 0 when a style id has no prefix
    // made beforehand.
    std::size_t roomNeeded(const ParagraphView &p) const {
        constexpr std::size_t kNumber = 10;   // the digits of a 32-bit id
        if (p.paraStyle != ParagraphView::kNoStyle && !styles_.known(p.paraStyle)) return 0;
        const std::size_t perByte = p.safe ? 2 : 6;   // "\n", or "\u0001" for one byte
        std::size_t n = 1 + styles_.most() + 16 + 12 + kNumber + 9 + 1;
        for (const RunView &r : p.runs()) {
            if (!styles_.known(r.style)) return 0;
            n += 1 + styles_.most() + 12 + kNumber + StylePrefixes::kTextKey.size() + perByte * r.text.size() +
                 2 + 8;
        }
        return n;
    }

    template <typename Out>
    void head(Out &j, const ParagraphView &p) {
        if (paragraphs_++ > 0) j.push_back(',');
        if (p.paraStyle == ParagraphView::kNoStyle) j.append("{\"style\":null,\"styleId\":null");
        else j.append(styles_.get(p.paraStyle, scratch_));
        j.append(p.summary ? ",\"summary\":true" : ",\"summary\":false");
        if (p.labelId != 0) {
            j.append(",\"labelId\":");
            AppendNumber(j, p.labelId);
        }
        j.append(",\"runs\":[");
    }

    template <typename Out>
    void runs(Out &j, const ParagraphView &p) {
        bool first = true;
        for (const RunView &r : p.runs()) {
            if (!first) j.push_back(',');
            first = false;
            if (r.kind == RunView::Kind::Object) {
                j.append(styles_.get(r.style, scratch_));
                j.append(",\"object\":");
                AppendNumber(j, r.object);
            } else {
                if constexpr (std::is_same_v<Out, PointerOut>) {
                    if (r.labelId != 0 && p.safe) {
                        j.append(labelRun(r));
                        j.push_back('"');
                        j.push_back('}');
                        continue;
                    }
                }
                if (r.labelId != 0) {
                    j.append(styles_.get(r.style, scratch_));
                    j.append(",\"labelId\":");
                    AppendNumber(j, r.labelId);
                    j.append(StylePrefixes::kTextKey);
                } else {
                    j.append(styles_.getWithText(r.style, scratch_));
                }
                if constexpr (std::is_same_v<Out, PointerOut>) {
                    if (p.safe) j.at = PutJsonSafeText(j.at, r.text);
                    else AppendJsonText(j, r.text);
                } else if (p.safe) AppendJsonSafeText(j, r.text);
                else AppendJsonText(j, r.text);
                j.push_back('"');
            }
            j.push_back('}');
        }
        j.push_back(']');
    }

    // A label run of safe text up to its closing quote, kept by its id and
    // style: labels repeat the same few texts.
    struct LabelRun {
        uint32_t labelId = 0;
        uint32_t style = 0;
        std::string text;
        std::string json;
    };
    std::string_view labelRun(const RunView &r) {
        LabelRun &e = labelRuns_[(r.labelId * 31u + r.style) % labelRuns_.size()];
        if (e.labelId != r.labelId || e.style != r.style || e.text != r.text) {
            e.labelId = r.labelId;
            e.style = r.style;
            e.text.assign(r.text);
            e.json.assign(styles_.get(r.style, scratch_));
            e.json += ",\"labelId\":";
            AppendNumber(e.json, r.labelId);
            e.json += StylePrefixes::kTextKey;
            AppendJsonSafeText(e.json, r.text);
        }
        return e.json;
    }

    // jsonl: the name, and when it is not UTF-8 also its bytes as they stand
    // (with the escapes of the status file), which a JSON string cannot hold.
    void fileKey() {
        out_ << "{\"file\":";
        AppendJsonString(out_, info_.name);
        if (!IsValidUtf8(info_.name)) {
            out_ << ",\"fileEscaped\":";
            AppendJsonString(out_, CEscaped(info_.name));
        }
    }

    Writer &out_;
    const InputInfo info_;
    const Presentation presentation_;
    ParagraphDates dates_;
    Spool spool_;
    Spool objects_;               // the section's objects
    uint32_t objectsTaken_ = 0;   // ... that are in it
    std::string failure_;         // why a spool lost what it held
    StylePrefixes styles_;
    std::string scratch_;
    std::array<LabelRun, 256> labelRuns_;
    std::size_t paragraphs_ = 0;
    std::size_t count_ = 0;
    std::string charset_ = "auto";   // the set of text without a CHARSET
    bool charsetDetected_ = false;
    bool lines_ = false;
};

class JsonDocument final : public Document {
public:
    explicit JsonDocument(const Presentation &presentation) : presentation_(presentation) {}
    std::string head(const std::string &) const override { return "{\"vcfview\":1,\"files\":["; }
    std::string separator() const override { return ","; }
    std::string tail() const override { return "\n]}\n"; }
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<JsonFormat>(out, info, presentation_, false);
    }
    const char *extension() const override { return "json"; }
    bool recordsEveryInput() const override { return true; }

private:
    const Presentation presentation_;
};

// jsonl: no frame; every input's line ends in a line feed.
class JsonLinesDocument final : public Document {
public:
    explicit JsonLinesDocument(const Presentation &presentation) : presentation_(presentation) {}
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<JsonFormat>(out, info, presentation_, true);
    }
    const char *extension() const override { return "jsonl"; }
    bool recordsEveryInput() const override { return true; }

private:
    const Presentation presentation_;
};

}  // namespace

std::unique_ptr<Document> MakeJsonDocument(const Presentation &presentation) {
    return std::make_unique<JsonDocument>(presentation);
}
std::unique_ptr<Document> MakeJsonLinesDocument(const Presentation &presentation) {
    return std::make_unique<JsonLinesDocument>(presentation);
}

}  // namespace vcfview
