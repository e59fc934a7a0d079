/*
 * Replays raw runs into a ParagraphBuilder in their order, finishes the paragraph and copies out
 * the runs it made, so the separator rules live in the builder alone.
 */
#include "viewer/paragraph/model.h"

#include "viewer/paragraph/paragraph.h"

namespace vcfview {

std::vector<Run> FinishRuns(const std::vector<RawRun> &raw) {
    ParagraphBuilder builder;
    for (const RawRun &r : raw) {
        switch (r.kind) {
        case RawRun::Kind::Text: builder.addText(r.text, r.style, r.labelId); break;
        case RawRun::Kind::Tab: builder.addMark(Piece::Kind::Tab, r.style); break;
        case RawRun::Kind::Break: builder.addMark(Piece::Kind::Break, r.style); break;
        case RawRun::Kind::Separator: builder.addMark(Piece::Kind::Separator, r.style); break;
        case RawRun::Kind::Object: builder.addObject(r.style, r.object); break;
        }
    }
    std::vector<Run> runs;
    // Must come before runs() is asked, since what is wanted is the finished paragraph.
    builder.finish();
    for (const RunView &v : builder.runs()) {
        Run run;
        run.kind = v.kind == RunView::Kind::Object ? Run::Kind::Object : Run::Kind::Text;
        run.style = v.style;
        run.labelId = v.labelId;
        // The copy gives the result its own text, independent of the builder, which ends with this
        // function.
        run.text = std::string(v.text);
        run.object = v.object;
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace vcfview
