// The output window: every text the plug-in writes to its tab goes to standard output as written,
// and is kept so that knqp can tell how an operation ended.
#pragma once

#include <string>

#include "host/cli/console.h"
#include "host/ide/com_object.h"
#include "host/ide/host_observer.h"
#include "hostapi/host_services.h"

namespace knqp {

class OutputWindow final : public IKorvanOutputWindow {
public:
    explicit OutputWindow(Console& console) : console_(console) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE CreateTab(std::int32_t* id, const OLECHAR* name,
                                        std::int32_t flags) override;
    HRESULT STDMETHODCALLTYPE DeleteTab(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE WriteText(std::int32_t id, const OLECHAR* text, std::int32_t colour,
                                        std::int32_t background, std::int32_t style,
                                        std::int32_t flags) override;
    HRESULT STDMETHODCALLTYPE CloseTab(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE ActivateTab(std::int32_t id) override;

    // Everything written so far; callers keep a position to look at one operation's texts.
    const std::string& Text() const { return text_; }
    // Lets go of the texts kept, for a host that stays up over many operations.
    void ForgetText() { text_.clear(); }
    void Observe(HostObserver* observer) { observer_ = observer; }
    // While held, texts are kept in Text() but neither shown nor recorded.
    void Hold(bool held) { held_ = held; }

private:
    ReferenceCount references_;
    Console& console_;
    std::string text_;
    std::int32_t tabs_ = 0;
    HostObserver* observer_ = nullptr;
    bool held_ = false;
};

}  // namespace knqp
