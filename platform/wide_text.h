// Narrow text of the plug-in (the system code page on Windows, UTF-8 elsewhere) as the UTF-16
// text that host interfaces take, owned for the length of one call.
#pragma once

#include <string>

#include "platform/com.h"

namespace platform {

class WideText {
public:
    explicit WideText(const char* narrow);
    const OLECHAR* get() const { return text.c_str(); }

private:
    std::basic_string<OLECHAR> text;
};

}  // namespace platform
