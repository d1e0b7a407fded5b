#include "platform/file.h"

#include <cwchar>
#include <string>

#include "platform/utf8.h"

namespace platform {

std::FILE* OpenFile(const char* path, const char* mode) {
    const std::u16string widePath = Utf8ToUtf16(path, u'\uFFFD');
    const std::u16string wideMode = Utf8ToUtf16(mode, u'?');
    return ::_wfopen(reinterpret_cast<const wchar_t*>(widePath.c_str()),
                     reinterpret_cast<const wchar_t*>(wideMode.c_str()));
}

}  // namespace platform
