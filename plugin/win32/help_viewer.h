// The HTML help viewer, loaded on the first help request. A failed load is remembered: no later
// request tries again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

using HtmlHelpEntry = HWND(WINAPI*)(HWND owner, LPCSTR file, UINT command, DWORD_PTR data);

// What the viewer asks of the system; tests replace it.
class HelpViewerSystem {
  public:
    virtual ~HelpViewerSystem() = default;
    // The host's help registry value; empty when the key or the value is missing.
    virtual std::string HelpFilePath() = 0;
    // The library registered for the viewer's class; empty when there is none.
    virtual std::string RegisteredViewer() = 0;
    virtual std::string SystemDirectory() = 0;
    // Loads the library at a full path; null when it cannot.
    virtual HMODULE LoadLibraryAt(const std::string& path) = 0;
    virtual FARPROC Entry(HMODULE library, WORD ordinal) = 0;
};

HelpViewerSystem& SystemHelpViewer();

class HelpViewer {
  public:
    explicit HelpViewer(HelpViewerSystem& system) : system_(system) {}
    // The viewer's window, or null when nothing is shown.
    HWND Show(std::int32_t contextId);

  private:
    bool Load();

    enum class State { NotLoaded, Loaded, Failed };
    HelpViewerSystem& system_;
    State state_ = State::NotLoaded;
    HtmlHelpEntry entry_ = nullptr;
};
