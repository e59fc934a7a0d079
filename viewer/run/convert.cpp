#include "viewer/run/convert.h"

#include "hostkit/session.h"
#include "viewer/run/detect.h"

#include "viewer/host/relay.h"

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

// Runs the host on a thread of its own, fed by a CallRelay, for as long as
// it lives; joins it when it goes.
class HostThread {
public:
    HostThread(ViewerHost &host, Format &format) : host_(host), format_(format) {
        try {
            thread_ = std::thread([this] { failure_ = Replay(channel_, host_, format_); });
        } catch (const std::system_error &) {
            // No thread to be had: the host takes the calls itself.
        }
    }
    ~HostThread() {
        if (!thread_.joinable()) return;
        channel_.close();
        thread_.join();
    }
    bool running() const { return thread_.joinable(); }
    RelayChannel &channel() { return channel_; }
    // Waits until every call handed over is replayed; rethrows what the host
    // threw.
    void join() {
        if (!thread_.joinable()) return;
        channel_.close();
        thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    ViewerHost &host_;
    Format &format_;
    RelayChannel channel_;
    std::thread thread_;
    std::exception_ptr failure_;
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
    uint8_t streamInfo[64] = {};
    hostkit::SessionSetup setup;
    setup.fileId = job.input->fileId();
    setup.streamInfo = streamInfo;
    // Reading the sections in order, the module and the host each run on a
    // thread of their own; --section goes back and forth in one thread.
    std::optional<HostThread> hostThread;
    if (settings.sections.empty()) hostThread.emplace(host, format);
    const bool relayed = hostThread && hostThread->running();
    RelaySettings relaySettings;
    relaySettings.pageSize = settings.pageSize;
    relaySettings.readsObjects = format.objectNeed() != ObjectNeed::None || !settings.extractDir.empty();
    relaySettings.allBytes = format.objectNeed() == ObjectNeed::Bytes || !settings.extractDir.empty();
    std::optional<CallRelay> relay;
    std::optional<hostkit::Session> sessionHolder;
    if (relayed) {
        relay.emplace(hostThread->channel(), relaySettings);
        sessionHolder.emplace(*job.entry, job.input->io(), *relay, setup);
    } else {
        sessionHolder.emplace(*job.entry, job.input->io(), host, setup);
    }
    hostkit::Session &session = *sessionHolder;
    // Objects are read back on the module's thread: by the relay, or by the
    // host itself.
    SessionObjects sessionObjects(session);
    if (relayed) relay->attach(sessionObjects);
    else host.attach(sessionObjects);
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
        Ticker tick(*job.input, job.progress);
        auto stuck = [&]() { result.errors.push_back(name + ": the module stopped before the end of a section"); };
        if (relayed) {
            bool ok = true;
            for (uint32_t index = 1;; ++index) {
                relay->resetSection(index);
                session.startSection();
                ok = session.readSection();
                const bool atEnd = relay->sectionEnd() == VCF_BREAK_END_INPUT;
                relay->deliverSection();
                ++result.sections;
                tick.section();
                if (!ok || atEnd) break;
            }
            relay->finish();
            hostThread->join();
            if (!ok) stuck();
        } else if (settings.sections.empty()) {
            for (uint32_t index = 1;; ++index) {
                host.resetSection(index);
                format.sectionStart(index);
                session.startSection();
                const bool ok = session.readSection();
                const bool atEnd = host.sectionEnd() == VCF_BREAK_END_INPUT;
                host.deliverSection();
                ++result.sections;
                tick.section();
                if (!ok) {
                    stuck();
                    break;
                }
                if (atEnd) break;
            }
        } else {
            // The index: one pass with the output discarded, keeping the
            // point (and the host's own counters) at the start of each
            // wanted section.
            std::map<uint32_t, hostkit::Session::Point> points;
            // The numbers asked for in order, each once, met one after the
            // other as the pass goes (however many are asked for).
            std::vector<uint32_t> wanted = settings.sections;
            std::sort(wanted.begin(), wanted.end());
            wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
            auto nextWanted = wanted.begin();
            const uint32_t last = wanted.back();
            uint32_t count = 0;
            host.setDiscard(true);
            bool indexOk = true;
            for (uint32_t index = 1; index <= last; ++index) {
                host.resetSection(index);
                session.startSection();
                if (nextWanted != wanted.end() && *nextWanted == index) {
                    points.emplace(index, session.save());
                    ++nextWanted;
                }
                const bool ok = session.readSection();
                count = index;
                tick.section();
                if (!ok) {
                    stuck();
                    indexOk = false;
                    break;
                }
                if (host.sectionEnd() == VCF_BREAK_END_INPUT) break;
            }
            host.setDiscard(false);
            for (const uint32_t wanted : settings.sections) {
                if (!indexOk) break;
                const auto it = points.find(wanted);
                if (it == points.end()) {
                    result.errors.push_back(name + ": no section " + std::to_string(wanted) + " (it has " +
                                            std::to_string(count) + ")");
                    continue;
                }
                host.resetSection(wanted);
                format.sectionStart(wanted);
                if (session.restore(it->second) != 0) {
                    result.errors.push_back(name + ": cannot return to section " + std::to_string(wanted));
                    continue;
                }
                const bool ok = session.readSection();
                host.deliverSection();
                ++result.sections;
                if (!ok) {
                    stuck();
                    break;
                }
            }
        }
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
