/*
 * Answers the plug-in's requests for host services from objects held as members, so no request
 * creates one. QueryInterface and the Get methods pick the member that replies, while the output
 * window and the progress display share the one console of ProgramConsole.
 */
#include "tests/wine_sheet/tool_host.h"

#include <cstdio>

#include "host/ide/com_object.h"

namespace sheet {

knqp::Console& ProgramConsole() {
    static knqp::Console console(stdout, stderr, false);
    return console;
}

void EndOutputLine() {
    ProgramConsole().FinishOutLine();
}

std::string Narrow(const OLECHAR* text) {
    if (text == nullptr) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating null: "COM1" gives 5 and is cut to 4 below. A size of 1 is
    // empty text, 0 a failed conversion.
    if (size <= 1) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(size - 1));
    return narrow;
}

ToolHost::~ToolHost() {
    settings_.Forget();
    // Drops the reference taken over by the constructor; GetDeviceDatabase adds none.
    if (database_ != nullptr) database_->Release();
}

HRESULT ToolHost::QueryInterface(REFIID iid, void** object) {
    if (object != nullptr && iid == IID_IKorvanSettingsService) {
        return settings_.QueryInterface(iid, object);
    }
    return knqp::QueryOne(this, IID_IKorvanToolHost, iid, object);
}

// Hands the pointer out without AddRef, so the caller only borrows it. Without a database the
// caller gets null and E_FAIL.
HRESULT ToolHost::GetDeviceDatabase(DeviceDatabase** database) {
    if (database == nullptr) return E_POINTER;
    *database = database_;
    return database_ != nullptr ? S_OK : E_FAIL;
}

HRESULT ToolHost::GetMemoryImage(std::uint32_t, IKorvanMemoryImage** image) {
    if (image != nullptr) *image = nullptr;
    return E_NOTIMPL;
}

HRESULT ToolHost::GetOutputWindow(IKorvanOutputWindow** window) {
    return output_.QueryInterface(IID_IKorvanOutputWindow, reinterpret_cast<void**>(window));
}

HRESULT ToolHost::GetStatusBar(IKorvanStatusBar** statusBar) {
    return status_.QueryInterface(IID_IKorvanStatusBar, reinterpret_cast<void**>(statusBar));
}

}  // namespace sheet
