// The read driver: two passes over each section, and the recording of and
// return to input positions.
//
// A section is in one of three states, by (renderPass, passCount):
//   (0, 0) collecting   -> summary block -> (1, 1) rendering -> (1, 2) finished
// A stop asked for by the host (PutBreak answered 1) takes effect in one kind
// of place only: after a whole action of the token loop, or once the summary
// block is done.  Either way the per-line state has been reset, so a point
// saved there resumes cleanly.
#include "host/routines.h"
#include "input/reader.h"
#include "input/tokenizer.h"
#include "module/driver.h"
#include "module/export.h"
#include "properties/properties.h"
#include "render/render.h"

using namespace vcf;

namespace {

uint64_t SavedPosition(Instance *inst) {
    const SaveAreaHead &s = S(inst);
    return (static_cast<uint64_t>(s.savedPositionHigh) << 32) | s.savedPosition;
}

// Between the passes: the summary block, then back to the section start.
void SwitchToRenderingPass(Instance *inst) {
    SaveAreaHead &s = S(inst);
    WorkingState &w = W(inst);
    EmitSummaryBlock(inst);
    s.renderPass = 1;
    w.endOfCard = 0;
    uint64_t start = SavedPosition(inst);
    if (start != 0) --start;
    RepositionReader(w.reader, start);
    s.parseState = ParseState::Name;
    s.hasPendingChar = Pending::None;
    s.tokenPos = 0;
    // The summary block's parameters, TYPE flags and CHARSET must not
    // reach the first line of the rendering pass.
    ResetPropertyState(inst);
    ResetCharset(inst);
    // The rendering pass reads the section's components again from where
    // the section started.
    C(inst).nesting = C(inst).sectionStart;
    HeadingOfOpenEntry(inst);
}

}  // namespace

VCF_EXPORT int32_t VwStreamRead(ByteReader *, FilterInstance *instance) {
    if (instance == nullptr) return 0;
    Instance *inst = instance;
    SaveAreaHead &s = S(inst);
    WorkingState &w = W(inst);
    w.endOfInput = 0;
    w.endOfCard = 0;
    w.stopRequested = 0;
    if (w.reader == nullptr) {
        ResolveHostRoutines(inst);   // never opened: no VwStreamOpen resolved them
        PutBreak(inst, VCF_BREAK_END_INPUT);
        return 0;
    }
    char token[kTokenCapacity];
    while (s.passCount < 2) {
        if (RunTokenLoop(token, inst) == TokenLoopEnd::Stop) return 0;
        if (s.renderPass != 0) {
            ++s.passCount;
        } else {
            SwitchToRenderingPass(inst);
            ++s.passCount;
            if (w.stopRequested != 0) return 0;
        }
    }
    if (w.endOfCard == 0) PutBreak(inst, VCF_BREAK_END_INPUT);
    return 0;
}

VCF_EXPORT int32_t VwStreamTell(ByteReader *, FilterInstance *instance) {
    if (instance == nullptr || W(instance).reader == nullptr) return 0;
    const uint64_t position = ReaderPosition(W(instance).reader);
    S(instance).savedPosition = Low32(position);
    S(instance).savedPositionHigh = static_cast<uint32_t>(position >> 32);
    return 0;
}

VCF_EXPORT int32_t VwStreamSeek(ByteReader *, FilterInstance *instance) {
    if (instance == nullptr || W(instance).reader == nullptr) return -1;
    return RepositionReader(W(instance).reader, SavedPosition(instance)) == 0 ? 0 : -1;
}
