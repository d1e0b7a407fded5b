#include "platform/wide_text.h"

namespace platform {

// UTF-8 in; a malformed byte becomes U+FFFD so that nothing is lost silently in between.
WideText::WideText(const char* narrow) {
    if (narrow == nullptr) return;
    const auto* p = reinterpret_cast<const unsigned char*>(narrow);
    while (*p != 0) {
        char32_t c = *p;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;
        }
        ++p;
        for (int i = 0; i < extra; ++i) {
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        if (c >= 0x10000 && c < 0x110000) {
            c -= 0x10000;
            text += static_cast<OLECHAR>(0xD800 + (c >> 10));
            text += static_cast<OLECHAR>(0xDC00 + (c & 0x3FF));
        } else {
            text += static_cast<OLECHAR>(c < 0x110000 ? c : 0xFFFD);
        }
    }
}

}  // namespace platform
