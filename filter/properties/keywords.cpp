#include "properties/keywords.h"

#include <array>

namespace vcf {

Keyword FindPropertyKeyword(std::string_view folded) {
    // A text holding a NUL is no keyword.
    if (folded.find('\0') != std::string_view::npos) return Keyword::None;
    if (folded.size() > kKeyBytes) return LongPropertyKeywordOf(folded.data(), folded.size());
    TextKey key = KeyOf(folded.substr(0, folded.size() < kKeyBytes ? folded.size() : kKeyBytes));
    key.length = static_cast<uint32_t>(folded.size());
    return PropertyKeywordOf(key);
}

namespace {

// The heads of every long name: a name that starts with none of them is
// passed over without folding the rest of it.
constexpr std::array<std::string_view, 4> kLongHeads = {"x-phonetic-", "x-evolution-", "x-kaddressbook-x-",
                                                        "x-messaging/"};
static_assert([] {
    for (const LongKeyword &k : kLongPropertyKeywords) {
        bool headed = false;
        for (std::string_view head : kLongHeads) headed = headed || k.text.starts_with(head);
        if (!headed) return false;
    }
    // Their third letters tell them apart.
    for (std::size_t i = 0; i < kLongHeads.size(); ++i)
        for (std::size_t j = i + 1; j < kLongHeads.size(); ++j)
            if (kLongHeads[i][2] == kLongHeads[j][2]) return false;
    return kLongHeads[3] == kMessagingHead;
}());

}  // namespace

Keyword LongPropertyKeywordOf(const char *text, std::size_t length) {
    // Every long name starts with "x-" and one of the heads.
    if (length <= kKeyBytes || length >= kTextSize || (text[0] != 'x' && text[0] != 'X') || text[1] != '-')
        return Keyword::None;
    char folded[kTextSize];
    auto fold = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const char c = text[i];
            folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
    };
    // The head by its third letter, then the whole of it.
    const char third = static_cast<char>(text[2] | 0x20);
    std::string_view head;
    for (std::string_view h : kLongHeads)
        if (h[2] == third) head = h;
    if (head.empty()) return Keyword::None;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = text[i];
        folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (folded[i] != head[i]) return Keyword::None;
    }
    fold(head.size(), length);
    const std::string_view name(folded, length);
    for (const LongKeyword &k : kLongPropertyKeywords)
        if (k.text == name) return k.keyword;
    // X-messaging/<service>-All with a service of at least one character.
    if (name.size() > kMessagingHead.size() + kMessagingTail.size() && name.starts_with(kMessagingHead) &&
        name.ends_with(kMessagingTail))
        return Keyword::XMessaging;
    return Keyword::None;
}

}  // namespace vcf
