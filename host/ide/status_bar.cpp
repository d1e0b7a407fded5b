#include "host/ide/status_bar.h"

#include "host/ide/utf16.h"

namespace knqp {

HRESULT STDMETHODCALLTYPE StatusBar::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanStatusBar*>(this), IID_IKorvanStatusBar, iid, object);
}

HRESULT STDMETHODCALLTYPE StatusBar::SetStatusText(std::int32_t, const OLECHAR*) { return S_OK; }

HRESULT STDMETHODCALLTYPE StatusBar::StartProgress(const OLECHAR* text) {
    label_ = ToUtf8(text);
    running_ = true;
    ++starts_;
    progress_.Start(label_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StatusBar::ClearProgress() { return S_OK; }

HRESULT STDMETHODCALLTYPE StatusBar::StepProgress() {
    progress_.Step();
    return S_OK;
}

// The plug-in also stops the progress when it shuts down; only the stop of a running one ends
// an operation.
HRESULT STDMETHODCALLTYPE StatusBar::StopProgress() {
    if (running_) {
        running_ = false;
        ++stops_;
        progress_.Stop();
    }
    return S_OK;
}

}  // namespace knqp
