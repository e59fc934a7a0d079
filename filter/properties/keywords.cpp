#include "properties/keywords.h"

namespace vcf {

Keyword FindPropertyKeyword(std::string_view folded) {
    for (std::size_t i = 0; i < kPropertyKeywords.size(); ++i) {
        if (i == static_cast<std::size_t>(Keyword::CardX)) continue;
        if (kPropertyKeywords[i] == folded) return static_cast<Keyword>(i);
    }
    return Keyword::None;
}

}  // namespace vcf
