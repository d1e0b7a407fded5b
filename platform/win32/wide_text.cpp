/*
 * Converts in two passes, one to measure and one to fill.
 */
#include "platform/wide_text.h"

namespace platform {

WideText::WideText(const char* narrow) {
    if (narrow == nullptr) return;
    const int length = ::MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (length <= 1) return;
    text.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_ACP, 0, narrow, -1, text.data(), length);
    // The count includes the terminator: "abc" gives 4, cut to 3.
    text.resize(static_cast<std::size_t>(length - 1));
}

}  // namespace platform
