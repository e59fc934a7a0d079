#include "input/reader.h"
#include "input/tokenizer.h"
#include "module/driver.h"
#include "properties/properties.h"

namespace vcf {

void OnPropertyValue(const char *, Instance *inst) {
    SaveAreaHead &s = S(inst);
    WorkingState &w = W(inst);
    s.valuePos = s.tokenPos;
    const Keyword name = w.propertyKeyword == 0 ? Keyword::None : static_cast<Keyword>(w.propertyKeyword - 1);
    if (s.renderPass == 0) {
        if (w.fileId == VCF_FILE_ID_VCALENDAR) {
            // BEGIN and END say which component the next lines belong to;
            // the pass ends where the entry does.
            if (name == Keyword::Begin) {
                if (CollectBegin(inst)) w.endOfCard = 1;
            } else if (name == Keyword::End) {
                if (CollectEnd(inst)) w.endOfCard = 1;
            } else {
                RecordCalendarProperty(name, inst);
            }
        } else if (w.fileId == VCF_FILE_ID_VCARD) {
            CollectCardLine(name, inst);
        } else if (name == Keyword::End) {
            w.endOfCard = 1;   // the value is left unread: the pass ends here
        }
    } else {
        if (w.groupStart != kNoPosition && w.fileId == VCF_FILE_ID_VCARD) {
            // A line of an item group: the group's X-ABLabel line shows
            // nothing when the group's other lines show its label; those
            // look it up.
            if (name == Keyword::XAbLabel) {
                if (LabelLineShown(inst)) {
                    SkipValue(inst);
                    ResetPropertyState(inst);
                    return;
                }
            } else if (name > Keyword::End && name != Keyword::Agent) {
                FindGroupLabel(inst);
            }
        }
        RenderProperty(RowFor(name, w.fileId, s.versionCode), inst);
    }
    ResetPropertyState(inst);
}

}  // namespace vcf
