// Our own interfaces between a host and the plug-in on systems without Win32 user-interface
// services. The plug-in is a separate shared object there, so it cannot reach a host's hooks by
// linking: at SetHost it asks its tool host for IKnPlatformServices and forwards its thread timer,
// message pump, message boxes and property pages to it. The Windows build never asks for it.
#pragma once

#include <cstdint>

#include "platform/com.h"

// Answers of a message box, as on Windows.
constexpr std::int32_t kAnswerCannotShow = 0;  // no desktop: the box could not be shown
constexpr std::int32_t kAnswerOk = 1;
constexpr std::int32_t kAnswerYes = 6;
constexpr std::int32_t kAnswerNo = 7;

// Message-box styles, with the Windows values.
constexpr std::uint32_t kBoxOk = 0x0;
constexpr std::uint32_t kBoxOkCancel = 0x1;
constexpr std::uint32_t kBoxYesNo = 0x4;
constexpr std::uint32_t kBoxIconError = 0x10;
constexpr std::uint32_t kBoxIconWarning = 0x30;
constexpr std::uint32_t kBoxIconInformation = 0x40;
constexpr std::uint32_t kBoxDefaultButton2 = 0x100;

// {5E0D7A41-2C6B-4F1E-9A7D-3B8C1E2F4A01}
constexpr IID IID_IKnTimerCallback =
    KN_GUID(0x5E0D7A41, 0x2C6B, 0x4F1E, 0x9A, 0x7D, 0x3B, 0x8C, 0x1E, 0x2F, 0x4A, 0x01);
// {5E0D7A41-2C6B-4F1E-9A7D-3B8C1E2F4A02}
constexpr IID IID_IKnSettingsPage =
    KN_GUID(0x5E0D7A41, 0x2C6B, 0x4F1E, 0x9A, 0x7D, 0x3B, 0x8C, 0x1E, 0x2F, 0x4A, 0x02);
// {5E0D7A41-2C6B-4F1E-9A7D-3B8C1E2F4A03}
constexpr IID IID_IKnPlatformServices =
    KN_GUID(0x5E0D7A41, 0x2C6B, 0x4F1E, 0x9A, 0x7D, 0x3B, 0x8C, 0x1E, 0x2F, 0x4A, 0x03);

// Called by the host on its own thread when a timer set through IKnPlatformServices expires.
struct IKnTimerCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Tick(std::uint32_t timerId) = 0;

protected:
    ~IKnTimerCallback() = default;
};

// One settings page without a Win32 dialog: the host realises it, operates its controls by the
// identifiers of its dialog template and applies or cancels it, as a property sheet would. On
// POSIX an HPROPSHEETPAGE handed to IKorvanPageAdder::AddPropertyPages is one of these.
struct IKnSettingsPage : IUnknown {
    // The page's title (CoTaskMemAlloc'ed; the caller frees it) and dialog template id.
    virtual HRESULT STDMETHODCALLTYPE GetTitle(OLECHAR** title) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateId(std::int32_t* templateId) = 0;
    // Creates the page's controls and initialises them (dialog initialisation and activation).
    virtual HRESULT STDMETHODCALLTYPE Realise() = 0;
    // Control operations; E_INVALIDARG for an unknown id, E_FAIL for a control that is hidden or
    // disabled (a user could not operate it).
    virtual HRESULT STDMETHODCALLTYPE Click(std::int32_t controlId) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetText(std::int32_t controlId, const OLECHAR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE SelectItem(std::int32_t controlId, std::int32_t index) = 0;
    // Control state: text (CoTaskMemAlloc'ed), check state (0, 1, 2), selected index (-1 none),
    // enabled and shown flags.
    virtual HRESULT STDMETHODCALLTYPE GetText(std::int32_t controlId, OLECHAR** text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCheck(std::int32_t controlId, std::int32_t* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(std::int32_t controlId,
                                                   std::int32_t* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsEnabled(std::int32_t controlId, BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsShown(std::int32_t controlId, BOOL* shown) = 0;
    // Sheet notifications: Apply (OK or Apply pressed), Cancel, Help (button or F1).
    virtual HRESULT STDMETHODCALLTYPE Apply(std::int32_t* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Help() = 0;
    // The sheet is done with the page; afterwards the page is never touched again.
    virtual HRESULT STDMETHODCALLTYPE Destroy() = 0;

protected:
    ~IKnSettingsPage() = default;
};

// Services of a host without Win32 user-interface services, asked for at SetHost.
struct IKnPlatformServices : IUnknown {
    // A one-shot timer on the host's thread; `timerId` receives a non-zero identifier.
    virtual HRESULT STDMETHODCALLTYPE SetTimer(std::uint32_t milliseconds,
                                               IKnTimerCallback* callback,
                                               std::uint32_t* timerId) = 0;
    virtual HRESULT STDMETHODCALLTYPE KillTimer(std::uint32_t timerId) = 0;
    // Runs at most one pending host-thread event (a due timer); `dispatched` says whether one ran.
    // Called only on the host's thread; the worker's waits never call it.
    virtual HRESULT STDMETHODCALLTYPE PumpOne(BOOL* dispatched) = 0;
    // A modal question from any thread: `answer` receives kAnswerYes, kAnswerNo, kAnswerOk or
    // kAnswerCannotShow.
    virtual HRESULT STDMETHODCALLTYPE MessageBox(const OLECHAR* text, const OLECHAR* caption,
                                                 std::uint32_t style, std::int32_t* answer) = 0;
    // Hands a settings page to the host's sheet machinery; `handle` receives the value to pass to
    // IKorvanPageAdder::AddPropertyPages. The host keeps a reference until it calls Destroy.
    virtual HRESULT STDMETHODCALLTYPE CreatePage(IKnSettingsPage* page, void** handle) = 0;
    // From any thread: every pending timer of `callback` falls due now instead of at its time.
    // A worker that has finished calls it so that the host learns of the end at once.
    virtual HRESULT STDMETHODCALLTYPE HurryTimers(IKnTimerCallback* callback) = 0;

protected:
    ~IKnPlatformServices() = default;
};
