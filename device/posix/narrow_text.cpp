/*
 * Converts wide names to UTF-8 and finds where such text can be cut.
 */
#include "device/narrow_text.h"

#include "platform/utf8.h"

std::string NarrowFromWide(const OLECHAR* wide) { return platform::Utf16ToUtf8(wide, '?'); }

std::size_t NarrowCutLength(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // Backs up over continuation bytes: 61 C3 A9 cut at 2 gives 1.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}
