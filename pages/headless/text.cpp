/*
 * Converts text unit by unit between the host's wide strings and narrow ones, keeping Latin-1
 * values unchanged. A null wide text becomes an empty string.
 */
#include "pages/headless/text.h"

namespace pages {

std::string NarrowText(const OLECHAR* text) {
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) {
        const auto unit = static_cast<unsigned>(*text);
        narrow.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
    }
    return narrow;
}

OLECHAR* AllocWideText(const std::string& text) {
    auto* wide = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (wide == nullptr) return nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Going through unsigned char keeps E9 as 00E9; a signed char would be extended to FFE9.
        wide[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
    }
    wide[text.size()] = 0;
    return wide;
}

}  // namespace pages
