/*
 * Converts zero-terminated text between UTF-8 and UTF-16, one code point at a time through a
 * char32_t. Bad input does not stop a conversion: the caller's replacement is added and reading
 * goes on with the next unit not yet consumed. Null gives an empty string.
 */
#include "platform/utf8.h"

namespace platform {

std::u16string Utf8ToUtf16(const char* text, char16_t replacement) {
    std::u16string wide;
    if (text == nullptr) return wide;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char lead = *p++;
        // Number of continuation bytes the lead calls for; -1 marks a byte that cannot lead, 0x80
        // to 0xBF or 0xF8 and up.
        const int extra = lead < 0x80 ? 0
                          : lead >= 0xF8 ? -1
                          : lead >= 0xF0 ? 3
                          : lead >= 0xE0 ? 2
                          : lead >= 0xC0 ? 1
                                         : -1;
        char32_t c = extra == 0   ? lead
                     : extra == 1 ? lead & 0x1Fu
                     : extra == 2 ? lead & 0x0Fu
                                  : lead & 0x07u;
        bool valid = extra >= 0;
        for (int k = 0; valid && k < extra; ++k, ++p) {
            // A continuation byte is missing: the byte that is there starts afresh.
            valid = (*p & 0xC0) == 0x80;
            if (valid) c = (c << 6) | (*p & 0x3Fu);
        }
        if (!valid || c > 0x10FFFF) {
            // The loop's ++p also ran for the byte that failed the test, so step back to it. E2 82
            // 41 gives one replacement and then 'A'; a terminator found there still ends the outer
            // loop.
            if (!valid && extra > 0) --p;
            wide += replacement;
        } else if (c >= 0x10000) {
            // U+1F600 leaves 0xF600: the high bits 0x3D give D83D, the low ten bits 0x200 give
            // DE00.
            c -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (c >> 10));
            wide += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    return wide;
}

std::string Utf16ToUtf8(const char16_t* text, char replacement) {
    std::string narrow;
    if (text == nullptr) return narrow;
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t c = *p;
        // Reading p[1] stays inside the text: *p is not the terminator, so p[1] is at worst.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00u);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            narrow += replacement;
            continue;
        }
        if (c < 0x80) {
            narrow += static_cast<char>(c);
        } else if (c < 0x800) {
            narrow += static_cast<char>(0xC0 | (c >> 6));
            narrow += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            narrow += static_cast<char>(0xE0 | (c >> 12));
            narrow += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            narrow += static_cast<char>(0xF0 | (c >> 18));
            narrow += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            narrow += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return narrow;
}

}  // namespace platform
