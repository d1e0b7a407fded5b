/*
 * Forwards the plug-in's progress calls to the terminal display and counts them. StartProgress
 * sets the running flag and StopProgress acts only while it is set, so the two counts tell when an
 * operation is over. Status texts and ClearProgress go to the observer alone and leave the display
 * as it is.
 */
#include "host/ide/status_bar.h"

#include "host/ide/utf16.h"

namespace knqp {

HRESULT STDMETHODCALLTYPE StatusBar::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanStatusBar*>(this), IID_IKorvanStatusBar, iid, object);
}

HRESULT STDMETHODCALLTYPE StatusBar::SetStatusText(std::int32_t field, const OLECHAR* text) {
    return Reported(observer_, [&] {
        return "SetStatusText(" + std::to_string(field) + "," + ToUtf8(text) + ")";
    })(S_OK);
}

HRESULT STDMETHODCALLTYPE StatusBar::StartProgress(const OLECHAR* text) {
    // Stored before the report is made, because the report's description reads `label_`.
    label_ = ToUtf8(text);
    Reported reported(observer_, [&] { return "StartProgress(" + label_ + ")"; });
    running_ = true;
    ++starts_;
    progress_.Start(label_);
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE StatusBar::ClearProgress() {
    return Reported(observer_, [] { return std::string("ClearProgress"); })(S_OK);
}

HRESULT STDMETHODCALLTYPE StatusBar::StepProgress() {
    Reported reported(observer_, [] { return std::string("StepProgress"); });
    progress_.Step();
    return reported(S_OK);
}

// The plug-in also stops the progress when it shuts down; only the stop of a running one ends
// an operation.
HRESULT STDMETHODCALLTYPE StatusBar::StopProgress() {
    Reported reported(observer_, [] { return std::string("StopProgress"); });
    // Start, stop, stop thus leaves both counts at 1.
    if (running_) {
        running_ = false;
        ++stops_;
        progress_.Stop();
    }
    return reported(S_OK);
}

}  // namespace knqp
