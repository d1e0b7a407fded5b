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
    virtual bool FileExists(const std::string& path) = 0;
    // The folder of the plug-in's DLL, where the zip and the setup program put the help file.
    virtual std::string ModuleDirectory() = 0;
    // A message box: the user asked for help and none can be shown.
    virtual void ShowMessage(const std::string& text) = 0;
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
    // The registered help file, else the one beside the DLL; empty (and said so) when neither
    // is there.
    std::string HelpFile();

    enum class State { NotLoaded, Loaded, Failed };
    HelpViewerSystem& system_;
    State state_ = State::NotLoaded;
    HtmlHelpEntry entry_ = nullptr;
};
