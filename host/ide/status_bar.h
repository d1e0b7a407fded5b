// The status bar: its progress calls drive the terminal progress display, and the stop of the
// progress marks the end of the running operation.
#pragma once

#include <string>

#include "host/cli/progress_display.h"
#include "host/ide/com_object.h"
#include "host/ide/host_observer.h"
#include "hostapi/host_services.h"

namespace knqp {

class StatusBar final : public IKorvanStatusBar {
public:
    explicit StatusBar(ProgressDisplay& progress) : progress_(progress) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE SetStatusText(std::int32_t field, const OLECHAR* text) override;
    HRESULT STDMETHODCALLTYPE StartProgress(const OLECHAR* text) override;
    HRESULT STDMETHODCALLTYPE ClearProgress() override;
    HRESULT STDMETHODCALLTYPE StepProgress() override;
    HRESULT STDMETHODCALLTYPE StopProgress() override;

    // Counts of progress starts and stops; an operation has ended when they are equal again.
    int Starts() const { return starts_; }
    int Stops() const { return stops_; }
    const std::string& LastProgressText() const { return label_; }
    void Observe(HostObserver* observer) { observer_ = observer; }

private:
    ReferenceCount references_;
    ProgressDisplay& progress_;
    std::string label_;
    bool running_ = false;
    int starts_ = 0;
    int stops_ = 0;
    HostObserver* observer_ = nullptr;
};

}  // namespace knqp
