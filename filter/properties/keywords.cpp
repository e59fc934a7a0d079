#include "properties/keywords.h"

namespace vcf {
namespace {

constexpr std::size_t kHashSlots = 256;
constexpr uint8_t kEmptySlot = 0xFF;

constexpr std::size_t Hash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h % kHashSlots;
}

// Open addressing over the property keywords (the "x-" row left out): one
// hash and usually one comparison per content line.
constexpr std::array<uint8_t, kHashSlots> kKeywordSlots = [] {
    std::array<uint8_t, kHashSlots> slots{};
    slots.fill(kEmptySlot);
    for (std::size_t i = 0; i < kPropertyKeywords.size(); ++i) {
        if (i == static_cast<std::size_t>(Keyword::CardX)) continue;
        std::size_t h = Hash(kPropertyKeywords[i]);
        while (slots[h] != kEmptySlot) h = (h + 1) % kHashSlots;
        slots[h] = static_cast<uint8_t>(i);
    }
    return slots;
}();

}  // namespace

Keyword FindPropertyKeyword(std::string_view folded) {
    for (std::size_t h = Hash(folded);; h = (h + 1) % kHashSlots) {
        const uint8_t i = kKeywordSlots[h];
        if (i == kEmptySlot) return Keyword::None;
        if (kPropertyKeywords[i] == folded) return static_cast<Keyword>(i);
    }
}

}  // namespace vcf
