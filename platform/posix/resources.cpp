// The module's resources, compiled in from the same resource files as the Windows build.
#include <cstdint>
#include <cstring>

#include "platform/ui.h"

namespace platform {
namespace {

struct StringResource {
    unsigned id;
    const char* text;
};

#include "resource_data.inc"  // kStrings[], kBitmap210[]

}  // namespace

int LoadResourceString(unsigned id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    for (const StringResource& entry : kStrings) {
        if (entry.id != id) continue;
        const std::size_t limit = static_cast<std::size_t>(size - 1);
        std::size_t length = std::strlen(entry.text);
        if (length > limit) length = limit;
        std::memcpy(buffer, entry.text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    return 0;
}

HBITMAP LoadResourceBitmap(unsigned id) {
    if (id != 210) return nullptr;
    return const_cast<std::uint8_t*>(kBitmap210);
}

void FreeResourceBitmap(HBITMAP) {}

}  // namespace platform
