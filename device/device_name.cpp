#include "device/device_name.h"

#include <string>

namespace {

#ifdef _WIN32

std::string Narrow(const OLECHAR* wide) {
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

#else

std::string Narrow(const OLECHAR* wide) {
    std::string text;
    for (const OLECHAR* p = wide; *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = U'?';
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

#endif

// Length of the longest prefix of at most `limit` bytes that ends on a character boundary.
std::size_t CutLength(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
#ifdef _WIN32
    std::size_t end = 0;
    while (end < limit) {
        const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[end])) != 0;
        if (lead && end + 2 > limit) break;
        end += lead ? 2 : 1;
    }
    return end;
#else
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
#endif
}

}  // namespace

void CopyNarrowName(const OLECHAR* wide, char* narrow, std::size_t size) {
    if (size == 0) return;
    const std::string text = Narrow(wide);
    const std::size_t length = CutLength(text, size - 1);
    text.copy(narrow, length);
    narrow[length] = '\0';
}
