#include "device/device_name.h"

#include <string>

#include "platform/utf8.h"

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

std::string Narrow(const OLECHAR* wide) { return platform::Utf16ToUtf8(wide, '?'); }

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
