// The built plug-in loaded as a host loads it, on KV176-32K, driven through its interfaces only
// against a board on COM1: requests, the host's side of an operation, the settings pages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "hostapi/korvan.h"
#include "tests/interfaces/loaded_module.h"
#include "tests/support/ide_host.h"

namespace soak {

class PluginSession {
  public:
    // Maps COM1 to `port` (the plug-in's settings file beside its private copy says COM1).
    explicit PluginSession(const std::string& port);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // A new object: SetHost, Initialize and the toolbar; false with a reason on failure.
    bool Start(std::string* why);
    // Hands the host a fresh pair of settings pages and realises the one with `templateId`;
    // null when there is none. The page stays open until the host destroys its pages.
    IKnSettingsPage* OpenPage(std::int32_t templateId);
    // Types the program-memory range into the Memory Ranges page and applies it.
    bool SetRange(std::uint32_t start, std::uint32_t end, std::string* why);

    // Forgets the host's records of earlier operations, makes the request and runs the host's
    // side until the plug-in has completed the operation. Returns what the operation wrote to
    // the output tab, or false when it did not end within `limit`.
    bool Run(const std::function<HRESULT(IKorvanProgrammer*)>& request, std::string* text,
             std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Runs the host's side until the operation in progress has been completed.
    bool Finish(std::string* text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    int Completed() { return static_cast<int>(host.log.Matching("ClearProgress").size()); }

    // Shutdown, the toolbar and the references given back, the object released; the module
    // stays loaded. Returns the last Release's count.
    ULONG End();

    testhost::LoadedModule module;
    testhost::IdeHost host;
    knqp::HostToolbar toolbar;
    IKorvanToolPlugin* plugin = nullptr;
    IKorvanProgrammer* programmer = nullptr;
    IKorvanMenuProvider* menu = nullptr;
    IKorvanToolbarProvider* toolbarProvider = nullptr;
    bool ended = false;
};

// The text the host's output tab holds, all its writes together.
inline bool Says(const std::string& text, const char* words) {
    return text.find(words) != std::string::npos;
}

}  // namespace soak
