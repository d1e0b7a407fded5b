// UTF-8, the narrow text off Windows and knqp's own, to and from the UTF-16 of the interfaces.
#pragma once

#include <string>

namespace platform {

// A byte that neither starts nor continues a sequence, or a cut sequence, becomes `replacement`.
std::u16string Utf8ToUtf16(const char* text, char16_t replacement);
// A surrogate without its partner becomes `replacement`. Null gives an empty text.
std::string Utf16ToUtf8(const char16_t* text, char replacement);

}  // namespace platform
