/*
 * Receives the plug-in's calls on its output tabs. Each call is described to the observer first,
 * if one is installed, and then returns either the observer's answer or the method's own result.
 * Text is the only content kept: tabs exist as numbers handed out, so writing, closing or deleting
 * never checks an id.
 */
#include "host/ide/output_window.h"

#include "host/cli/json_result.h"
#include "host/ide/utf16.h"

namespace knqp {

HRESULT STDMETHODCALLTYPE OutputWindow::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanOutputWindow*>(this), IID_IKorvanOutputWindow, iid, object);
}

HRESULT STDMETHODCALLTYPE OutputWindow::CreateTab(std::int32_t* id, const OLECHAR* name,
                                                  std::int32_t flags) {
    // Built ahead of the null check, so the observer also sees a call that fails with E_POINTER,
    // which its answer cannot replace.
    Reported reported(observer_, [&] {
        return "CreateTab(" + ToUtf8(name) + "," + std::to_string(flags) + ")";
    });
    if (!id) return E_POINTER;
    *id = ++tabs_;
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE OutputWindow::DeleteTab(std::int32_t id) {
    return Reported(observer_, [&] { return "DeleteTab(" + std::to_string(id) + ")"; })(S_OK);
}

HRESULT STDMETHODCALLTYPE OutputWindow::WriteText(std::int32_t id, const OLECHAR* text,
                                                  std::int32_t colour, std::int32_t background,
                                                  std::int32_t style, std::int32_t flags) {
    std::string utf8 = ToUtf8(text);
    Reported reported(
        observer_,
        [&] {
            return "WriteText(" + std::to_string(id) + "," + std::to_string(colour) + "," +
                   std::to_string(background) + "," + std::to_string(style) + "," +
                   std::to_string(flags) + ")";
        },
        utf8);
    // Kept even while held, so positions in Text() stay valid whether or not the text is shown.
    text_ += utf8;
    if (!held_) {
        NoteText(utf8);
        console_.PluginText(utf8);
    }
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE OutputWindow::CloseTab(std::int32_t id) {
    return Reported(observer_, [&] { return "CloseTab(" + std::to_string(id) + ")"; })(S_OK);
}

HRESULT STDMETHODCALLTYPE OutputWindow::ActivateTab(std::int32_t id) {
    return Reported(observer_, [&] { return "ActivateTab(" + std::to_string(id) + ")"; })(S_OK);
}

}  // namespace knqp
