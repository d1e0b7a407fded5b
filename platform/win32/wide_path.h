// The plug-in's paths are UTF-8 on Windows too; the system is asked with the wide calls.
#pragma once

#include <string>

#include "platform/utf8.h"

namespace platform {

inline std::wstring WidePath(const std::string& utf8) {
    const std::u16string wide = Utf8ToUtf16(utf8.c_str(), u'\uFFFD');
    return std::wstring(wide.begin(), wide.end());
}

inline std::string Utf8Path(const wchar_t* wide) {
    return Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide), '?');
}

}  // namespace platform
