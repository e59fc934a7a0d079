// The session driver and the reading of announced objects.
#include "hostkit/session.h"

#include <algorithm>

namespace hostkit {
namespace {

constexpr uint32_t kFactRange = VCF_OBJINFO_RANGE;
constexpr uint32_t kFactForm = VCF_OBJINFO_FORM;
constexpr uint32_t kFactAttachment = VCF_OBJINFO_ATTACHMENT;
constexpr uint32_t kObjectForm = 2;
constexpr uint32_t kChunk = 4096;

// Walks the Recorder's events as they arrive: notices the break that ends
// the section and collects object announcements.
struct EventScanner {
    std::size_t next = 0;
    uint32_t sectionEnd = 0;      // 3 or 2 once seen
    bool inObject = false;
    ObjectAnnouncement pending;

    void scan(const std::vector<Event> &events, std::size_t section, std::vector<ObjectAnnouncement> &found) {
        next = std::min(next, events.size());   // a hook may have truncated
        for (; next < events.size(); ++next) {
            const Event &e = events[next];
            if (e.routine == VCF_RTN_PUT_BREAK && !e.args.empty() &&
                (e.args[0] == VCF_BREAK_SECTION || e.args[0] == VCF_BREAK_END_INPUT) && sectionEnd == 0) {
                sectionEnd = static_cast<uint32_t>(e.args[0]);
            }
            if (e.routine != VCF_RTN_SET_OBJECT_INFO || e.args.size() < 4) continue;
            const auto item = static_cast<uint32_t>(e.args[0]);
            const auto kind = static_cast<uint32_t>(e.args[1]);
            const auto a = static_cast<uint32_t>(e.args[2]);
            const auto b = static_cast<uint32_t>(e.args[3]);
            if (item == VCF_OBJINFO_FACT) {
                if (kind == kFactRange) {
                    pending.fact = kFactRange;
                    pending.start = a;
                    pending.length = b;
                    inObject = true;
                } else if (kind == kFactAttachment) {
                    pending.fact = kFactAttachment;
                    pending.start = a;
                    pending.end = b;
                    pending.length = b >= a ? b - a : 0;
                    inObject = true;
                } else if (kind == kFactForm) {
                    pending.form = a;
                } else if (kind == VCF_OBJINFO_MEDIA_TYPE) {
                    pending.mediaStart = a;
                    pending.mediaLength = b;
                }
            } else if (item == VCF_OBJINFO_END) {
                if (inObject) {
                    pending.section = section;
                    pending.eventIndex = next;
                    found.push_back(pending);
                }
                pending = ObjectAnnouncement{};
                inObject = false;
            }
        }
    }
};

}  // namespace

SavedPoint SessionContext::save() const {
    SavedPoint point;
    point.area.resize(VCF_SAVE_AREA_SIZE);
    std::vector<uint8_t> live(VCF_SAVE_AREA_SIZE);
    entry.VwGetData(live.data(), instance);
    entry.VwStreamTell(handle, instance);
    entry.VwGetData(point.area.data(), instance);
    entry.VwSetData(live.data(), instance);   // the Tell changed only the live save area
    return point;
}

int32_t SessionContext::restore(const SavedPoint &point) const {
    if (point.area.size() != VCF_SAVE_AREA_SIZE) return -1;
    entry.VwSetData(point.area.data(), instance);
    return entry.VwStreamSeek(handle, instance);
}

int32_t SessionContext::read() const { return entry.VwStreamRead(handle, instance); }

SessionResult RunSession(const EntryPoints &entry, StreamIo *stream, Recorder &recorder,
                         const SessionOptions &options) {
    SessionResult result;
    if (!entry.complete()) return result;

    // The session's policy answers while it runs; the Recorder's own after.
    struct PolicyRestore {
        Recorder &recorder;
        Recorder::BreakPolicy own;
        ~PolicyRestore() { recorder.setBreakPolicy(std::move(own)); }
    } restorePolicy{recorder, recorder.breakPolicy()};
    if (options.stopAtEveryParagraph || options.breakPolicy) {
        recorder.setBreakPolicy([inner = options.breakPolicy, stopAll = options.stopAtEveryParagraph](
                                    uint32_t kind, std::size_t index) -> int32_t {
            if (stopAll && kind == VCF_BREAK_PARAGRAPH) return 1;
            return inner ? inner(kind, index) : 0;
        });
    }

    FilterInstance *instance = entry.VwAllocProc();
    if (instance == nullptr) return result;
    result.allocated = true;

    ByteReader *handle = nullptr;
    entry.VwLocalUp(stream, &handle, instance);
    result.readerCreated = handle != nullptr;
    if (options.onlyRoutines) {
        recorder.registerRoutines(entry.VwSetSoRtn, instance, *options.onlyRoutines);
    } else {
        recorder.registerRoutines(entry.VwSetSoRtn, instance);
    }
    const auto [word1, word2] = recorder.userWords();
    entry.VwSetUser(word1, word2, instance);

    result.openResult = entry.VwStreamOpen(handle, options.fileId, nullptr, result.streamInfo.data(), instance);

    SessionContext ctx{entry, handle, instance, recorder};
    auto handleObjects = [&](std::vector<ObjectAnnouncement> &found) {
        for (const ObjectAnnouncement &a : found) {
            result.announcements.push_back(a);
            if (options.readObjects && a.fact == kFactRange) {
                ObjectData data;
                data.announcement = a;
                data.bytes = ReadObject(entry, handle, a.start, a.length, &data.result);
                result.objects.push_back(std::move(data));
            }
            if (options.onObject) options.onObject(ctx, a);
        }
        found.clear();
    };

    if (result.openResult == 0) {
        while (!result.reachedEnd) {
            if (result.sections >= options.maxSections) {
                result.hitLimit = true;
                break;
            }
            SectionRange range;
            range.begin = recorder.events().size();
            ctx.section = result.sections;
            ctx.readCalls = 0;
            EventScanner scanner;
            scanner.next = range.begin;
            std::vector<ObjectAnnouncement> found;

            entry.VwStreamSection(handle, instance);
            entry.VwStreamTell(handle, instance);
            ++result.sections;
            for (;;) {
                if (ctx.readCalls >= options.maxReadCallsPerSection) {
                    result.hitLimit = true;
                    break;
                }
                entry.VwStreamRead(handle, instance);
                ++ctx.readCalls;
                ++result.readCalls;
                scanner.scan(recorder.events(), ctx.section, found);
                handleObjects(found);
                if (scanner.sectionEnd != 0) break;
                if (options.betweenReads) {
                    options.betweenReads(ctx);
                    scanner.scan(recorder.events(), ctx.section, found);
                    handleObjects(found);
                    if (scanner.sectionEnd != 0) break;
                }
            }
            range.end = recorder.events().size();
            result.sectionRanges.push_back(range);
            if (scanner.sectionEnd == VCF_BREAK_END_INPUT) result.reachedEnd = true;
            if (result.hitLimit) break;
        }
    }

    if (handle != nullptr) entry.VwLocalDown(handle, &result.returnedStream);
    entry.VwFreeProc(instance);
    result.events = recorder.events();
    return result;
}

std::vector<uint8_t> ReadObject(const EntryPoints &entry, ByteReader *handle, uint32_t start, uint32_t length,
                                int32_t *result) {
    std::vector<uint8_t> bytes;
    int32_t status = -1;
    StreamIo *object = nullptr;
    if (entry.VwDoSpecial != nullptr) status = entry.VwDoSpecial(handle, start, &object, length, nullptr, kObjectForm);
    if (status == 0 && object == nullptr) status = -1;
    if (status == 0) {
        uint8_t buffer[kChunk];
        for (;;) {
            uint32_t count = 0;
            const int32_t r = object->Read != nullptr ? object->Read(object, buffer, kChunk, &count) : -1;
            if (r != 0) {
                status = r;
                break;
            }
            if (count == 0) break;
            // Decoding never makes more bytes than the text had.
            if (count > kChunk || bytes.size() + count > length) {
                status = -2;
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
        if (object->Close != nullptr) object->Close(object);
    }
    if (result != nullptr) *result = status;
    return bytes;
}

}  // namespace hostkit
