/*
 * Builds the short texts that name objects and styles in the output. The object texts are made
 * from the fields of ObjectInfo, with the caller's stem added for file names, and ObjectText()
 * joins a name or title and the summary into one bracketed line. The functions keep no state, so
 * they can be called in any order.
 */
#include "viewer/formats/format.h"

#include "vcfilter.h"

namespace vcfview {

std::string_view KindTitle(const ObjectInfo &o) {
    switch (o.kind) {
    case ObjectKind::Photo: return "Photo";
    case ObjectKind::Logo: return "Logo";
    case ObjectKind::Sound: return "Sound";
    case ObjectKind::Key: return "Key";
    case ObjectKind::Attachment: return "Attachment";
    case ObjectKind::Other: break;
    }
    return "Object";
}

std::string OfferedName(const ObjectInfo &o, std::string_view stem) {
    std::string name = o.attachment ? SafeFileName(o.name) : std::string();
    // Reached by objects that are not attachments and by attachments left without a usable name.
    // Stem "x", number 1 and no known extension give "x-1.bin".
    if (name.empty()) {
        name.assign(stem);
        name += '-';
        name += std::to_string(o.number);
        name += '.';
        name += o.magic.extension != nullptr ? o.magic.extension : "bin";
    }
    return name;
}

std::string ObjectSummary(const ObjectInfo &o) {
    // With some bytes read before the error, the size is given instead and ", incomplete" follows
    // it.
    if (o.result != 0 && o.size == 0) return "could not be read";
    std::string s = o.magic.description != nullptr ? o.magic.description : "data";
    s += ", ";
    s += std::to_string(o.size);
    s += o.size == 1 ? " byte" : " bytes";
    if (o.result != 0) s += ", incomplete";
    return s;
}

// [Photo: PNG image, 120 bytes; saved as dir/x-1.png]
std::string ObjectText(const ObjectInfo &o) {
    std::string s = "[";
    // The name goes in unaltered, so whoever writes the line has to escape it.
    if (o.attachment && !o.name.empty()) s += o.name;
    else s += KindTitle(o);
    s += ": ";
    s += ObjectSummary(o);
    if (!o.savedAs.empty()) {
        s += "; saved as ";
        s += o.savedAs;
    }
    s += ']';
    return s;
}

std::string StyleName(uint32_t id) {
    switch (id) {
    case VCF_STYLE_LABEL: return "label";
    case VCF_STYLE_VALUE: return "value";
    case VCF_STYLE_COMPONENT_LABEL: return "componentLabel";
    case VCF_STYLE_SUMMARY_A: return "summaryA";
    case VCF_STYLE_SUMMARY_B: return "summaryB";
    case VCF_STYLE_SUMMARY_C: return "summaryC";
    case VCF_STYLE_SUMMARY_D: return "summaryD";
    case VCF_STYLE_STRUCTURED_PARA: return "structured";
    case VCF_STYLE_PROPERTY_PARA: return "property";
    default: return "style" + std::to_string(id);
    }
}

}  // namespace vcfview
