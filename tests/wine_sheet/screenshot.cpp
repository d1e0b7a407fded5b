#include "tests/wine_sheet/screenshot.h"

#include <cstdio>

namespace sheet {
namespace {

constexpr char kRequestFile[] = "\\shot.request";
constexpr char kFailedFile[] = "\\shot.failed";  // left by a taker that could not take it
constexpr DWORD kTakeMilliseconds = 20000;
constexpr DWORD kPaintMilliseconds = 300;

}  // namespace

bool RequestScreenshot(const std::string& directory, const std::string& name, HWND window,
                       const std::function<void(DWORD)>& pump) {
    // Without a window manager only the client area is on screen: no caption, no frame.
    RECT client;
    POINT origin = {0, 0};
    if (window == nullptr || !GetClientRect(window, &client) || !ClientToScreen(window, &origin)) {
        return false;
    }
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pump(kPaintMilliseconds);

    const std::string request = directory + kRequestFile;
    const std::string failed = directory + kFailedFile;
    DeleteFileA(failed.c_str());
    const std::string partial = request + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) return false;
    std::fprintf(file, "%s %ld %ld %ld %ld\n", name.c_str(), origin.x, origin.y, client.right,
                 client.bottom);
    std::fclose(file);
    // Whole or not at all for the reader.
    if (!MoveFileExA(partial.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;

    const DWORD start = GetTickCount();
    while (GetFileAttributesA(request.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start >= kTakeMilliseconds) {
            DeleteFileA(request.c_str());
            return false;
        }
        pump(50);
    }
    return GetFileAttributesA(failed.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace sheet
