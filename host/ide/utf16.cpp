#include "host/ide/utf16.h"

#include <cstring>

#include "platform/utf8.h"

namespace knqp {

// OLECHAR is a UTF-16 unit on every system (wchar_t on Windows, char16_t elsewhere).
static_assert(sizeof(OLECHAR) == sizeof(char16_t));

std::string ToUtf8(const OLECHAR* text) {
    return platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), '?');
}

std::u16string ToUtf16(const std::string& text) {
    return platform::Utf8ToUtf16(text.c_str(), u'?');
}

OLECHAR* AllocTaskText(const std::string& text) {
    std::u16string wide = ToUtf16(text);
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!copy) return nullptr;
    std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return copy;
}

}  // namespace knqp
