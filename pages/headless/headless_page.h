// A settings page without a Win32 dialog, handed to the host as an IKnSettingsPage: the host
// realises it, operates its controls by their template ids and applies, cancels or destroys it
// as a property sheet would. A control that is hidden or disabled refuses the user's operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "hostapi/platform_services.h"
#include "pages/headless/control_model.h"
#include "pages/settings_page.h"

namespace pages {

class HeadlessPage final : public IKnSettingsPage {
public:
    // Starts with one reference, the caller's. `services` answers the page's notices.
    HeadlessPage(IKnPlatformServices* services, std::unique_ptr<SettingsPage> page);
    HeadlessPage(const HeadlessPage&) = delete;
    HeadlessPage& operator=(const HeadlessPage&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTitle(OLECHAR** title) override;
    HRESULT STDMETHODCALLTYPE GetTemplateId(std::int32_t* templateId) override;
    HRESULT STDMETHODCALLTYPE Realise() override;
    HRESULT STDMETHODCALLTYPE Click(std::int32_t controlId) override;
    HRESULT STDMETHODCALLTYPE SetText(std::int32_t controlId, const OLECHAR* text) override;
    HRESULT STDMETHODCALLTYPE SelectItem(std::int32_t controlId, std::int32_t index) override;
    HRESULT STDMETHODCALLTYPE GetText(std::int32_t controlId, OLECHAR** text) override;
    HRESULT STDMETHODCALLTYPE GetCheck(std::int32_t controlId, std::int32_t* state) override;
    HRESULT STDMETHODCALLTYPE GetSelection(std::int32_t controlId, std::int32_t* index) override;
    HRESULT STDMETHODCALLTYPE IsEnabled(std::int32_t controlId, BOOL* enabled) override;
    HRESULT STDMETHODCALLTYPE IsShown(std::int32_t controlId, BOOL* shown) override;
    HRESULT STDMETHODCALLTYPE Apply(std::int32_t* result) override;
    HRESULT STDMETHODCALLTYPE Cancel() override;
    HRESULT STDMETHODCALLTYPE Help() override;
    HRESULT STDMETHODCALLTYPE Destroy() override;

private:
    ~HeadlessPage();

    // The control `id` of the realised page; E_UNEXPECTED before Realise or after Destroy,
    // E_INVALIDARG for an id the template does not have.
    HRESULT Find(std::int32_t id, ControlModel::Control** control);
    // As Find, and the user can operate it: E_FAIL when hidden or disabled, E_INVALIDARG when
    // it is not of `kind`.
    HRESULT FindOperable(std::int32_t id, ControlKind kind, ControlModel::Control** control);

    std::atomic<ULONG> references_{1};
    std::unique_ptr<SettingsPage> page_;  // null once the sheet has released the page
    ControlModel controls_;
    bool realised_ = false;
};

}  // namespace pages
