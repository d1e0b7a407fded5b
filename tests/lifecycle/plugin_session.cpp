/*
 * Drives one plug-in object through its interfaces inside a simulated host. Start creates the
 * object and queries three interfaces from it, Run makes a request through one of them and lets
 * the host work until the log shows the operation's end, and End gives everything back. The host's
 * log is the shared state: completions are counted in it and the returned text is read from it.
 * Start must have succeeded before Run, which hands the programmer pointer on unchecked.
 */
#include "tests/lifecycle/plugin_session.h"

#include <stdlib.h>

#include <fstream>

#include "host/cli/json_result.h"
#include "hostapi/platform_services.h"
#include "resources/page_ids.h"
#include "tests/interfaces/source_device.h"

namespace soak {
namespace {

using testhost::Query;

// Turns each byte into one UTF-16 unit, so only ASCII comes through unchanged; that is enough for
// the hex digits SetRange passes.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A page that fails to tell its template id is skipped. The result is borrowed from the host's
// list and must not be used after DestroyPages.
IKnSettingsPage* PageWithTemplate(testhost::IdeHost& host, std::int32_t templateId) {
    for (IKnSettingsPage* page : host.system.Pages()) {
        std::int32_t id = 0;
        if (SUCCEEDED(page->GetTemplateId(&id)) && id == templateId) return page;
    }
    return nullptr;
}

}  // namespace

PluginSession::PluginSession(const std::string& port)
    : host(testhost::SourceDevice()) {
    // The host member is declared before the toolbar, so the log outlives the toolbar that was
    // given its address.
    toolbar.Observe(&host.log);
    ::setenv("KNBOOT_COM1", port.c_str(), 1);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Start can create the plug-in.
    std::ofstream(module.directory + "/KNBootLdrport.txt") << "0";
}

PluginSession::~PluginSession() {
    // The object must be released while the module is still loaded; the members are destroyed only
    // after this body.
    End();
    host.system.DestroyPages();
    ::unsetenv("KNBOOT_COM1");
}

bool PluginSession::Start(std::string* why) {
    // After End a new object of the same module starts from scratch.
    ended = false;
    // Cleared so that a Start that fails half-way leaves null, not a pointer the previous End has
    // released; End tests for null.
    plugin = nullptr;
    programmer = nullptr;
    menu = nullptr;
    toolbarProvider = nullptr;
    if (module.handle == nullptr) {
        *why = "the module did not load";
        return false;
    }
    plugin = static_cast<IKorvanToolPlugin*>(module.Create(IID_IKorvanToolPlugin));
    if (plugin == nullptr) {
        *why = "no object";
        return false;
    }
    if (FAILED(plugin->SetHost(host.Interface())) ||
        FAILED(plugin->Initialize(0))) {
        *why = "SetHost or Initialize failed";
        return false;
    }
    programmer = Query<IKorvanProgrammer>(plugin, IID_IKorvanProgrammer);
    menu = Query<IKorvanMenuProvider>(plugin, IID_IKorvanMenuProvider);
    toolbarProvider = Query<IKorvanToolbarProvider>(plugin, IID_IKorvanToolbarProvider);
    if (programmer == nullptr || menu == nullptr || toolbarProvider == nullptr) {
        *why = "an interface is missing";
        return false;
    }
    toolbarProvider->CreateToolbar(&toolbar);
    return true;
}

IKnSettingsPage* PluginSession::OpenPage(std::int32_t templateId) {
    auto* provider = Query<IKorvanPropertyPageProvider>(plugin, IID_IKorvanPropertyPageProvider);
    if (provider == nullptr) return nullptr;
    // Old pages go first, or the search below could find one left from an earlier opening.
    host.system.DestroyPages();
    knqp::PageAdder adder(&host.log);
    provider->AddPages(&adder);
    provider->Release();
    IKnSettingsPage* page = PageWithTemplate(host, templateId);
    return page != nullptr && SUCCEEDED(page->Realise()) ? page : nullptr;
}

bool PluginSession::SetRange(std::uint32_t start, std::uint32_t end, std::string* why) {
    auto* provider = Query<IKorvanPropertyPageProvider>(plugin, IID_IKorvanPropertyPageProvider);
    if (provider == nullptr) {
        *why = "no page provider";
        return false;
    }
    host.system.DestroyPages();
    knqp::PageAdder adder(&host.log);
    provider->AddPages(&adder);
    provider->Release();
    IKnSettingsPage* ranges = PageWithTemplate(host, IDD_MEMORY_RANGES);
    if (ranges == nullptr || FAILED(ranges->Realise())) {
        *why = "no Memory Ranges page";
        return false;
    }
    char text[16];
    // A 32-bit value takes at most eight hex digits, so the buffer is ample; 0x7FF becomes "7ff".
    std::snprintf(text, sizeof text, "%x", start);
    std::u16string first = Wide(text);
    std::snprintf(text, sizeof text, "%x", end);
    std::u16string last = Wide(text);
    std::int32_t result = 0;
    if (FAILED(ranges->SetText(IDC_RANGE_START, first.c_str())) ||
        FAILED(ranges->SetText(IDC_RANGE_END, last.c_str())) || FAILED(ranges->Apply(&result))) {
        *why = "the page refused the range";
        return false;
    }
    host.system.DestroyPages();
    return true;
}

bool PluginSession::Run(const std::function<HRESULT(IKorvanProgrammer*)>& request,
                        std::string* text, std::chrono::milliseconds limit) {
    host.log.Clear();
    host.log.ClearWrites();
    // knqp runs one command a process; this host stays up over thousands.
    host.outputWindow.ForgetText();
    knqp::StartThisRun(knqp::Options{});
    if (FAILED(request(programmer))) return false;
    return Finish(text, limit);
}

bool PluginSession::Finish(std::string* text, std::chrono::milliseconds limit) {
    // The wait is for the count to rise above this baseline: with two completions already logged
    // it ends at the third.
    const int before = Completed();
    const bool done = host.system.RunUntil([&] { return Completed() > before; }, limit);
    *text = host.log.Text();
    return done;
}

ULONG PluginSession::End() {
    if (ended || plugin == nullptr) return 0;
    ended = true;
    if (toolbarProvider != nullptr) {
        toolbarProvider->DestroyToolbar(&toolbar);
        toolbarProvider->Release();
    }
    if (menu != nullptr) menu->Release();
    if (programmer != nullptr) programmer->Release();
    // The plug-in's own reference is kept until last, so the object is still there for Shutdown
    // after the other interfaces are released.
    plugin->Shutdown();
    return plugin->Release();
}

}  // namespace soak
