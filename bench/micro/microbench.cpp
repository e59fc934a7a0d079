// vcf_microbench: throughput of the filter and of two of its stages over
// memory-resident synthetic inputs (vCard 2.1, vCard 3.0, vCalendar 1.0; a
// few MiB each, generated once per process), at reader buffers of 2, 16 and
// 64 KiB (host option 112).
//
//   FullHost   the whole host sequence under the null host
//   ByteReader every byte of the input through ReadByte
//   FirstPass  the collecting pass of every section, nothing rendered
//
// Names are Stage/format/bufferKiB, e.g. FullHost/v30/16; filter them with
// --benchmark_filter.  Throughput is reported as bytes of input per second.
#include "../corpus.h"
#include "hostkit/loader.h"
#include "hostkit/checking_run.h"
#include "hostkit/null_host.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

#include "input/reader.h"
#include "input/tokenizer.h"
#include "module/driver.h"
#include "module/instance.h"
#include "properties/properties.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using vcfcorpus::Format;

constexpr uint64_t kInputBytes = 4u << 20;
constexpr uint64_t kSeed = 1;

struct FormatCase {
    const char *name;
    Format format;
};
constexpr std::array<FormatCase, 3> kFormats = {{{"v21", Format::V21}, {"v30", Format::V30}, {"vcal", Format::VCal}}};
constexpr std::array<uint32_t, 3> kBufferKib = {2, 16, 64};

// The input of a format, generated on first use and kept for the process.
const std::string &Input(Format format) {
    static std::array<std::string, 3> inputs;
    std::string &text = inputs[static_cast<std::size_t>(format)];
    if (text.empty()) text = vcfcorpus::generate(format, kInputBytes, kSeed);
    return text;
}

const hostkit::EntryPoints &Entry() {
    static const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    return entry;
}

// A read-only stream over the input, kept for the process.
hostkit::MemoryStream MemoryOver(const std::string &input) {
    hostkit::StreamOptions options;
    options.with64 = true;
    options.keepLogs = false;
    return hostkit::MemoryStream(hostkit::MemoryStream::View{input.data(), input.size()}, options);
}

hostkit::SessionSetup SetupFor(const std::string &input, uint32_t bufferKib, bool open = true) {
    hostkit::SessionSetup setup;
    setup.fileId = hostkit::FileIdOf(input);
    setup.bufferKib = bufferKib;
    setup.open = open;
    return setup;
}

// Bytes of input per second, and the sections of one pass when counted.
void Report(benchmark::State &state, const std::string &input, long long sections = -1) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
    if (sections >= 0) state.counters["sections"] = static_cast<double>(sections);
}

// The whole host sequence once per iteration: alloc, local up, routines,
// open, then per section VwStreamSection, VwStreamTell and VwStreamRead
// until PutBreak 3 or 2; local down, free.
void FullHost(benchmark::State &state, Format format, uint32_t bufferKib) {
    const std::string &input = Input(format);
    const hostkit::SessionSetup setup = SetupFor(input, bufferKib);
    long long sections = 0;
    for (auto _ : state) {
        hostkit::MemoryStream stream = MemoryOver(input);
        hostkit::NullHost host;
        hostkit::Session session(Entry(), stream.io(), host, setup);
        if (!session.opened()) return state.SkipWithError("the filter did not open the input");
        sections = hostkit::ReadToEnd(session);
        if (sections < 0) return state.SkipWithError("a section did not end");
    }
    Report(state, input, sections);
}

// The reader alone: every byte through ReadByte, as the tokenizer and the
// value readers take them, over a reader made by VwLocalUp.
void ByteReader(benchmark::State &state, Format format, uint32_t bufferKib) {
    const std::string &input = Input(format);
    const hostkit::SessionSetup setup = SetupFor(input, bufferKib, false);
    for (auto _ : state) {
        hostkit::MemoryStream stream = MemoryOver(input);
        hostkit::NullHost host;
        hostkit::Session session(Entry(), stream.io(), host, setup);
        if (!session.readerCreated()) return state.SkipWithError("no reader");
        ::ByteReader *reader = session.handle();
        uint64_t bytes = 0;
        uint64_t sum = 0;
        for (uint32_t b = vcf::ReadByte(reader); b != vcf::kEndMarker; b = vcf::ReadByte(reader)) {
            sum += b;
            ++bytes;
        }
        benchmark::DoNotOptimize(sum);
        if (bytes != input.size()) return state.SkipWithError("the reader lost bytes");
    }
    Report(state, input);
}

// The collecting pass of the section that starts at the reader; true when
// another section follows.
//
// VwStreamRead cannot be stopped after its collecting pass: the summary block
// and the rendering pass follow within the same call, and the switch between
// the passes is internal to the read driver.  So this repeats the driver's
// token loop while renderPass is 0: NextToken and RunMachineStep until END
// sets endOfCard or the input ends.  To reach the next section without
// rendering, it then resets the line state as the driver does between the
// passes and calls the END handler, which passes over the rest of the END
// line, leaves the reader on the next BEGIN and emits PutBreak 3 (or sets
// endOfInput), exactly where the rendering pass would leave the reader.
bool CollectSection(FilterInstance *inst) {
    vcf::SaveAreaHead &s = vcf::S(inst);
    vcf::WorkingState &w = vcf::W(inst);
    char token[vcf::kTokenCapacity];
    vcf::TokenKind kind = vcf::NextToken(token, vcf::kTokenCapacity, inst);
    while (kind != vcf::TokenKind::EndOfInput) {
        vcf::RunMachineStep(kind, token, inst);
        if (w.endOfCard != 0) break;
        kind = vcf::NextToken(token, vcf::kTokenCapacity, inst);
    }
    if (w.endOfCard == 0) return false;
    s.parseState = vcf::ParseState::Name;
    s.hasPendingChar = vcf::Pending::None;
    vcf::ResetPropertyState(inst);
    w.endOfCard = 0;
    vcf::HandleEnd(inst);
    return w.endOfCard != 0;
}

// The first pass alone over every section, with the host's section setup
// (VwStreamSection, VwStreamTell) around each.
void FirstPass(benchmark::State &state, Format format, uint32_t bufferKib) {
    const std::string &input = Input(format);
    const hostkit::SessionSetup setup = SetupFor(input, bufferKib);
    long long sections = 0;
    for (auto _ : state) {
        hostkit::MemoryStream stream = MemoryOver(input);
        hostkit::NullHost host;
        hostkit::Session session(Entry(), stream.io(), host, setup);
        if (!session.opened()) return state.SkipWithError("the filter did not open the input");
        sections = 0;
        bool more = true;
        while (more) {
            session.startSection();
            more = CollectSection(session.instance());
            ++sections;
        }
        if (vcf::ReaderPosition(session.handle()) < input.size()) return state.SkipWithError("the pass stopped early");
    }
    Report(state, input, sections);
}

using Stage = void (*)(benchmark::State &, Format, uint32_t);

void RegisterAll() {
    const std::array<std::pair<const char *, Stage>, 3> stages = {
        {{"FullHost", FullHost}, {"ByteReader", ByteReader}, {"FirstPass", FirstPass}}};
    for (const auto &[stageName, stage] : stages)
        for (const FormatCase &f : kFormats)
            for (const uint32_t kib : kBufferKib) {
                const std::string name = std::string(stageName) + "/" + f.name + "/" + std::to_string(kib);
                benchmark::RegisterBenchmark(name.c_str(), stage, f.format, kib)->Unit(benchmark::kMillisecond);
            }
}

}  // namespace

int main(int argc, char **argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const FormatCase &f : kFormats) Input(f.format);  // generated before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
