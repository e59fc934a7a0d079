#include "properties/keywords.h"

namespace vcf {

Keyword FindPropertyKeyword(std::string_view folded) {
    // A text holding a NUL is no keyword.
    if (folded.find('\0') != std::string_view::npos) return Keyword::None;
    TextKey key = KeyOf(folded.substr(0, folded.size() < kKeyBytes ? folded.size() : kKeyBytes));
    key.length = static_cast<uint32_t>(folded.size());
    return PropertyKeywordOf(key);
}

}  // namespace vcf
