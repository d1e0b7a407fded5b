#include "platform/wide_text.h"

#include "platform/utf8.h"

namespace platform {

// UTF-8 in; a malformed byte becomes U+FFFD so that nothing is lost silently in between.
WideText::WideText(const char* narrow) : text(Utf8ToUtf16(narrow, u'\uFFFD')) {}

}  // namespace platform
