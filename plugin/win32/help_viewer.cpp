#include "plugin/win32/help_viewer.h"

#include "platform/ui.h"
#include "platform/win32/wide_path.h"

namespace {

constexpr UINT kHelpContextCommand = 0x000F;  // show the page of a context number
constexpr WORD kHtmlHelpOrdinal = 14;         // the viewer's narrow-text entry
constexpr char kViewerFile[] = "hhctrl.ocx";
constexpr char kViewerClassKey[] = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
constexpr char kHelpKey[] = "Software\\Delvoria\\KORVAN IDE\\Help\\Programmers";
constexpr char kHelpValue[] = "Vantrel Quick Programmer";
constexpr char kHelpFileName[] = "KNBootloader.chm";

// Only a full path is loaded as it stands: a bare or relative name would be searched for along a
// path that others can write to.
bool IsFullPath(const std::string& path) {
    // "C:\x" passes, while "C:x" does not, because it depends on the current directory of the
    // drive.
    const bool drive = path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() > 2 && path[0] == '\\' && path[1] == '\\';
    return drive || share;
}

// A string value of at most `capacity` bytes with its zero; empty when missing or longer.
std::string ReadString(HKEY root, const char* path, const char* name, DWORD capacity) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    std::string buffer(capacity + 1, '\0');
    DWORD type = 0;
    DWORD size = capacity;
    const LONG status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
    // The size is in bytes and normally counts the ending zero, but registry data may lack one or
    // hold several. The text is therefore cut to the size first and then at the first zero, if
    // there is one.
    buffer.resize(size < capacity ? size : capacity);
    const std::size_t zero = buffer.find('\0');
    if (zero != std::string::npos) buffer.resize(zero);
    if (type == REG_EXPAND_SZ) {
        char expanded[MAX_PATH + 1];
        const DWORD length = ExpandEnvironmentStringsA(buffer.c_str(), expanded, sizeof expanded);
        // The returned length includes the ending zero. A length above the buffer size means that
        // the text did not fit, and a cut path is not used.
        if (length == 0 || length > sizeof expanded) return std::string();
        return expanded;
    }
    return buffer;
}

// The help value, read wide so that a folder in any script comes through, as UTF-8; at most
// `capacity` characters with its zero, empty when missing or longer.
std::string ReadPathValue(HKEY root, const char* path, const char* name, DWORD capacity) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, platform::WidePath(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    std::wstring buffer(capacity + 1, L'\0');
    DWORD type = 0;
    DWORD size = capacity * sizeof(wchar_t);
    const LONG status = RegQueryValueExW(key, platform::WidePath(name).c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(&buffer[0]), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
    buffer.resize(size / sizeof(wchar_t));
    const std::size_t zero = buffer.find(L'\0');
    if (zero != std::wstring::npos) buffer.resize(zero);
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH + 1];
        const DWORD length = ExpandEnvironmentStringsW(buffer.c_str(), expanded, MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH + 1) return std::string();
        return platform::Utf8Path(expanded);
    }
    return platform::Utf8Path(buffer.c_str());
}

class Win32HelpViewer final : public HelpViewerSystem {
  public:
    std::string HelpFilePath() override {
        return ReadPathValue(HKEY_LOCAL_MACHINE, kHelpKey, kHelpValue, 512);
    }

    bool FileExists(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(platform::WidePath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::string ModuleDirectory() override {
        char name[3 * MAX_PATH + 1] = {};
        if (!platform::ModuleFileName(name, sizeof name)) return std::string();
        std::string path(name);
        const std::size_t slash = path.find_last_of('\\');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }

    void ShowMessage(const std::string& text) override {
        MessageBoxW(nullptr, platform::WidePath(text).c_str(), L"Vantrel Quick Programmer Help",
                    MB_OK | MB_ICONINFORMATION);
    }

    std::string RegisteredViewer() override {
        // A null value name reads the default value of the key.
        return ReadString(HKEY_CLASSES_ROOT, kViewerClassKey, nullptr, MAX_PATH);
    }

    std::string SystemDirectory() override {
        char buffer[MAX_PATH + 1];
        const UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
        // On success the length leaves out the zero; for a buffer that is too small it is the size
        // needed, which is above MAX_PATH and so refused.
        if (length == 0 || length > MAX_PATH) return std::string();
        return std::string(buffer, length);
    }

    HMODULE LoadLibraryAt(const std::string& path) override {
        // With this flag the library's own dependencies are searched for from its directory, which
        // is only defined for a full path; Load checks that first.
        return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }

    FARPROC Entry(HMODULE library, WORD ordinal) override {
        return GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
    }
};

}  // namespace

HelpViewerSystem& SystemHelpViewer() {
    static Win32HelpViewer system;
    return system;
}

// The system directory is tried when the registered path is missing, not full or fails to load,
// but not when the registered library loads and lacks the entry. The library stays loaded because
// entry_ points into it.
bool HelpViewer::Load() {
    HMODULE library = nullptr;
    const std::string registered = system_.RegisteredViewer();
    if (IsFullPath(registered)) library = system_.LoadLibraryAt(registered);
    if (library == nullptr) {
        const std::string directory = system_.SystemDirectory();
        if (IsFullPath(directory)) library = system_.LoadLibraryAt(directory + "\\" + kViewerFile);
    }
    if (library == nullptr) return false;
    entry_ = reinterpret_cast<HtmlHelpEntry>(
        reinterpret_cast<void*>(system_.Entry(library, kHtmlHelpOrdinal)));
    return entry_ != nullptr;
}

std::string HelpViewer::HelpFile() {
    const std::string registered = system_.HelpFilePath();
    if (!registered.empty() && system_.FileExists(registered)) return registered;
    // A zip unpacked anywhere, or a registration that names another folder: the file is
    // beside the DLL.
    const std::string directory = system_.ModuleDirectory();
    const std::string beside = directory + "\\" + kHelpFileName;
    if (!directory.empty() && system_.FileExists(beside)) return beside;
    system_.ShowMessage(std::string("The help file ") + kHelpFileName + " was not found: " +
                        (registered.empty() ? std::string("no help file is registered")
                                            : "the registered " + registered + " is not there") +
                        ", and there is none in " + directory + ", the folder of KNBootloader.dll.");
    return std::string();
}

HWND HelpViewer::Show(std::int32_t contextId) {
    if (state_ == State::NotLoaded) state_ = Load() ? State::Loaded : State::Failed;
    if (state_ != State::Loaded) return nullptr;
    const std::string file = HelpFile();
    if (file.empty()) return nullptr;
    // The viewer's narrow entry takes the system's code page; a name it cannot spell is given
    // by the file's short name.
    std::wstring wide = platform::WidePath(file);
    char narrow[3 * MAX_PATH + 1] = {};
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, narrow, sizeof narrow, nullptr,
                            &lossy) == 0) {
        lossy = TRUE;
    }
    if (lossy) {
        wchar_t brief[MAX_PATH + 1] = {};
        const DWORD length = GetShortPathNameW(wide.c_str(), brief, MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH) return nullptr;
        lossy = FALSE;
        if (WideCharToMultiByte(CP_ACP, 0, brief, -1, narrow, sizeof narrow, nullptr, &lossy) ==
                0 ||
            lossy) {
            return nullptr;
        }
    }
    return entry_(nullptr, narrow, kHelpContextCommand, static_cast<DWORD_PTR>(contextId));
}
