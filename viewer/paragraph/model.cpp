#include "viewer/paragraph/model.h"

#include "viewer/paragraph/paragraph.h"

namespace vcfview {

std::vector<OwnedRun> FinishRuns(const std::vector<OwnedPiece> &raw) {
    ParagraphBuilder builder;
    for (const OwnedPiece &r : raw) {
        switch (r.kind) {
        case OwnedPiece::Kind::Text: builder.addText(r.text, r.style, r.labelId); break;
        case OwnedPiece::Kind::Tab: builder.addMark(Piece::Kind::Tab, r.style); break;
        case OwnedPiece::Kind::Break: builder.addMark(Piece::Kind::Break, r.style); break;
        case OwnedPiece::Kind::Separator: builder.addMark(Piece::Kind::Separator, r.style); break;
        case OwnedPiece::Kind::Object: builder.addObject(r.style, r.object); break;
        }
    }
    std::vector<OwnedRun> runs;
    builder.finish();
    for (const Run &v : builder.runs()) {
        OwnedRun run;
        run.kind = v.kind == Run::Kind::Object ? OwnedRun::Kind::Object : OwnedRun::Kind::Text;
        run.style = v.style;
        run.labelId = v.labelId;
        run.text = std::string(v.text);
        run.object = v.object;
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace vcfview
