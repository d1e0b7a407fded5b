/*
 * Converts wide names to the system code page and finds where such text can be cut.
 */
#include "device/narrow_text.h"

std::string NarrowFromWide(const OLECHAR* wide) {
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The length includes the terminator: 1 means empty text, 0 a failed call.
    if (length <= 1) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

std::size_t NarrowCutLength(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // Walks from the start because a trail byte can have the value of a lead byte.
    std::size_t end = 0;
    while (end < limit) {
        const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[end])) != 0;
        // With a limit of 2, a single byte followed by a pair is cut at 1.
        if (lead && end + 2 > limit) break;
        end += lead ? 2 : 1;
    }
    return end;
}
