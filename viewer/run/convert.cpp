#include "viewer/run/convert.h"

#include "hostkit/relay.h"
#include "hostkit/session.h"
#include "viewer/run/detect.h"


#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vcfview {
namespace {

// Why the module refused an input: it reads only what begins as one of these.
constexpr const char *kNotRecognised =
    "no BEGIN:VCARD, BEGIN:VCALENDAR or BEGIN:VEVENT/VTODO/VJOURNAL/VFREEBUSY/VTIMEZONE line at the start";

// Counts what the module has read, for the progress bar.
class Ticker {
public:
    Ticker(const PreparedInput &input, Progress *progress) : input_(input), progress_(progress) {}
    void section() {
        if (progress_ == nullptr) return;
        const uint64_t pos = input_.position();
        if (pos > last_) progress_->bytes += pos - last_;
        last_ = std::max(last_, pos);
        ++progress_->sections;
    }

private:
    const PreparedInput &input_;
    Progress *progress_;
    uint64_t last_ = 0;
};

// What the transport reads of the objects for the format and --extract.
hostkit::RelaySettings RelaySettingsFor(const Format &format, const ConvertSettings &settings) {
    using Bytes = hostkit::RelaySettings::ObjectBytes;
    const bool extract = !settings.extractDir.empty();
    hostkit::RelaySettings r;
    r.stopEvery = settings.pageSize;
    if (format.objectNeed() == ObjectNeed::Bytes || extract) r.objectBytes = Bytes::All;
    else if (format.objectNeed() != ObjectNeed::None) r.objectBytes = Bytes::Head;
    return r;
}

// The sections of one accepted input, read through the transport: in order
// to the end, or (--section) an indexing pass with the output discarded
// that keeps the point at the start of each wanted section, then each
// wanted section from its point.
class SectionReader {
public:
    SectionReader(const ConvertJob &job, hostkit::Session &session, hostkit::RelayHost &relay, ConvertResult &result)
        : job_(job), session_(session), relay_(relay), result_(result), tick_(*job.input, job.progress) {}

    // Every section in order; false when one did not end.
    bool inOrder() {
        for (uint32_t index = 1;; ++index) {
            const Read r = readOne(index, nullptr, nullptr);
            ++result_.sections;
            tick_.section();
            if (!r.ended || r.atEnd) return r.ended;
        }
    }

    // The sections asked for, in the order asked.
    void asked(const std::vector<uint32_t> &sections) {
        std::map<uint32_t, hostkit::Session::Point> points;
        uint32_t count = 0;
        if (!index(sections, points, count)) return;
        for (const uint32_t wanted : sections) {
            const auto it = points.find(wanted);
            if (it == points.end()) {
                report("no section " + std::to_string(wanted) + " (it has " + std::to_string(count) + ")");
                continue;
            }
            const Read r = readOne(wanted, &it->second, nullptr);
            if (!r.restored) continue;
            ++result_.sections;
            if (!r.ended) {
                stuck();
                return;
            }
        }
    }

    // A section that did not end.
    void stuck() { report("the module stopped before the end of a section"); }

private:
    struct Read {
        bool restored = true;   // the point was returned to
        bool ended = true;      // the section ended
        bool atEnd = false;     // ... at the end of the input
    };

    // One section: its start, from `at` when given (else where the last
    // ended; the point is kept in *save when asked), VwStreamRead until it
    // ends, and its end.
    Read readOne(uint32_t index, const hostkit::Session::Point *at, hostkit::Session::Point *save) {
        Read r;
        relay_.step(static_cast<uint32_t>(HostStep::SectionStart), index);
        if (at != nullptr) {
            if (session_.restore(*at) != 0) {
                report("cannot return to section " + std::to_string(index));
                r.restored = false;
                return r;
            }
        } else {
            session_.startSection();
            if (save != nullptr) *save = session_.save();
        }
        r.ended = session_.readSection();
        r.atEnd = relay_.sectionEnd() == VCF_BREAK_END_INPUT;
        relay_.step(static_cast<uint32_t>(HostStep::SectionEnd));
        return r;
    }

    // The indexing pass, to the last section asked for; false when a
    // section did not end.
    bool index(const std::vector<uint32_t> &sections, std::map<uint32_t, hostkit::Session::Point> &points,
               uint32_t &count) {
        // The numbers asked for in order, each once, met one after the
        // other as the pass goes (however many are asked for).
        std::vector<uint32_t> wanted = sections;
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        auto next = wanted.begin();
        relay_.step(static_cast<uint32_t>(HostStep::Discard), 1);
        bool ok = true;
        for (uint32_t index = 1; index <= wanted.back(); ++index) {
            hostkit::Session::Point *save = nullptr;
            if (next != wanted.end() && *next == index) {
                save = &points[index];
                ++next;
            }
            const Read r = readOne(index, nullptr, save);
            count = index;
            tick_.section();
            if (!r.ended) {
                stuck();
                ok = false;
                break;
            }
            if (r.atEnd) break;
        }
        relay_.step(static_cast<uint32_t>(HostStep::Discard), 0);
        return ok;
    }

    // A message of the driver's, after everything the host said before it.
    void report(const std::string &reason) {
        relay_.flush();
        result_.errors.push_back(job_.info->name + ": " + reason);
    }

    const ConvertJob &job_;
    hostkit::Session &session_;
    hostkit::RelayHost &relay_;
    ConvertResult &result_;
    Ticker tick_;
};

ConvertResult ConvertOnce(const ConvertJob &job) {
    ConvertResult result;
    const InputInfo &info = *job.info;
    const ConvertSettings &settings = *job.settings;
    const std::string &name = info.name;
    Format &format = *job.format;

    ViewerHost host(*job.decoder, format, settings, info);
    host.setExtractGate(job.extractGate);
    host.reportTo(result.errors);
    // Reading the sections in order, the module and the host each run on a
    // thread of their own; --section goes back and forth on one thread.
    hostkit::Transport<ViewerHost> transport(host, RelaySettingsFor(format, settings), settings.sections.empty());
    host.attach(transport.objects());
    uint8_t streamInfo[64] = {};
    hostkit::SessionSetup setup;
    setup.fileId = job.input->fileId();
    setup.streamInfo = streamInfo;
    hostkit::Session session(*job.entry, job.input->io(), transport.relay(), setup);
    // Objects are read back on the module's thread.
    hostkit::SessionObjects objects(session);
    transport.relay().attach(objects);
    if (!session.allocated()) {
        result.errors.push_back(name + ": the module could not allocate an instance");
        return result;
    }
    if (!session.readerCreated()) {
        result.errors.push_back(name + ": the module could not set up its reader");
        return result;
    }
    const int32_t open = session.openResult();
    if (open == VCF_OPEN_NOT_RECOGNISED) {
        result.errors.push_back(name + ": " + kNotRecognised);
    } else if (open != 0) {
        result.errors.push_back(name + ": the module refused the file (result " + std::to_string(open) + ")");
    } else {
        result.accepted = true;
        format.begin();
        SectionReader reader(job, session, transport.relay(), result);
        const bool ended = settings.sections.empty() ? reader.inOrder() : (reader.asked(settings.sections), true);
        transport.finish();
        // Reported after everything the host's thread said.
        if (!ended) reader.stuck();
        format.end();
        const std::string_view lost = format.failure();
        if (!lost.empty()) result.errors.push_back(name + ": " + std::string(lost));
    }
    session.close();
    // An input with a BEGIN line and no property before its END (or the end
    // of the input) is converted, but says so.
    if (result.accepted && result.sections != 0 && !host.sawProperty())
        result.notices.push_back(name + ": no properties");
    result.ok = result.accepted && result.errors.empty();
    return result;
}

}  // namespace

ConvertResult Convert(const ConvertJob &job) {
    TextDecoder &decoder = *job.decoder;
    decoder.setForceUtf8(job.input->utf8Default());
    decoder.setDetected({});
    if (decoder.detects() && job.input->mayHoldLegacyText()) {
        const LegacyCharset found = DetectLegacyCharset(*job.entry, *job.input, decoder);
        if (found) decoder.setDetected(found.iconvName, found.name);
    }
    job.format->defaultCharset(decoder.defaultName(), decoder.detected());
    if (job.format->wantsFirstRun()) {
        // The first run: the same conversion with nothing written, read
        // back or extracted.
        ConvertSettings quiet = *job.settings;
        quiet.extractDir.clear();
        quiet.pageSize = 0;
        ConvertJob first = job;
        first.settings = &quiet;
        first.progress = nullptr;
        first.extractGate = {};
        job.format->setFirstRun(true);
        ConvertResult counted = ConvertOnce(first);
        job.format->setFirstRun(false);
        if (!counted.accepted) return counted;
    }
    return ConvertOnce(job);
}

}  // namespace vcfview
