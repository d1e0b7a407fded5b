// Screenshots are taken outside Wine (sheet.sh); the program asks for one with a request file
// beside it, holding the name and the screen rectangle, and waits until the file is gone.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace sheet {

// `pump` keeps the window painted while the picture is taken. False when nobody took it in time.
bool RequestScreenshot(const std::string& directory, const std::string& name, HWND window,
                       const std::function<void(DWORD)>& pump);

}  // namespace sheet
