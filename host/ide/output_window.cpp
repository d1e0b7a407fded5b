#include "host/ide/output_window.h"

#include "host/cli/json_result.h"
#include "host/ide/utf16.h"

namespace knqp {

HRESULT STDMETHODCALLTYPE OutputWindow::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanOutputWindow*>(this), IID_IKorvanOutputWindow, iid, object);
}

HRESULT STDMETHODCALLTYPE OutputWindow::CreateTab(std::int32_t* id, const OLECHAR*,
                                                  std::int32_t) {
    if (!id) return E_POINTER;
    *id = ++tabs_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutputWindow::DeleteTab(std::int32_t) { return S_OK; }

HRESULT STDMETHODCALLTYPE OutputWindow::WriteText(std::int32_t, const OLECHAR* text,
                                                  std::int32_t, std::int32_t, std::int32_t,
                                                  std::int32_t) {
    std::string utf8 = ToUtf8(text);
    text_ += utf8;
    NoteText(utf8);
    console_.PluginText(utf8);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutputWindow::CloseTab(std::int32_t) { return S_OK; }
HRESULT STDMETHODCALLTYPE OutputWindow::ActivateTab(std::int32_t) { return S_OK; }

}  // namespace knqp
