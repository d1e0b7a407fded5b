#include "pages/communications_page.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "device/programmer_state.h"
#include "hostapi/baud_rates.h"
#include "resources/page_ids.h"
#include "transport/baud_rate.h"

namespace pages {
namespace {

// Group order is the port index: COM 1..COM 4, then "USB".
constexpr int kPortButtons[] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_USB};

constexpr const char* kUsbWarningCaption = "RS232/USB Warning";
constexpr const char* kUsbWarningText =
    "When switching between RS232 and USB communication the programmer\n"
    "will be disabled. Cycle power on the programmer before re-enabling.\n"
    "After powering up the programmer, it may take several seconds before\n"
    "KORVAN will be able to connect to the programmer using USB.";

bool IsPortButton(int id) {
    for (int button : kPortButtons) {
        if (button == id) return true;
    }
    return false;
}

}  // namespace

CommunicationsPage::CommunicationsPage(std::shared_ptr<PageLink> link)
    : SettingsPage(std::move(link)) {
    // So that the first apply of "USB" on a new page always warns.
    if (Linked()) link_->state->usbMode = 0;
}

CommunicationsPage::~CommunicationsPage() { Destroyed(); }

int CommunicationsPage::TemplateId() const {
    return IDD_COMMUNICATIONS;
}

void CommunicationsPage::Initialise(PageControls& controls) {
    controls_ = &controls;
    if (!Linked()) return;
    initialised_ = true;
    ShowPortChoice();
    if (link_->state->busy == 1) DisablePortControls();
    FillBaudList();
}

bool CommunicationsPage::Command(Notification notification, int id) {
    const bool portClicked = notification == Notification::kClicked && IsPortButton(id);
    const bool baudSelected =
        notification == Notification::kSelectionChanged && id == IDC_BAUD_LIST;
    if (!portClicked && !baudSelected) return false;
    if (!Linked()) return true;
    if (portClicked) CheckOnly(id);
    SelectionChanged();
    return true;
}

void CommunicationsPage::Apply() {
    if (!Linked() || link_->state->busy == 1) return;
    ReadPortChoice();
    const bool toUsb = link_->state->comPortIndex == kUsbIndex;
    if ((link_->state->usbMode == 1 && !toUsb) || (link_->state->usbMode == 0 && toUsb)) {
        controls_->ShowNotice(kUsbWarningText, kUsbWarningCaption);
    }
    link_->host->WritePortSetting();
    link_->state->usbMode = toUsb ? 1 : 0;
}

void CommunicationsPage::DisablePortControls() {
    if (!initialised_) return;
    for (int button : kPortButtons) controls_->Enable(button, false);
    controls_->Enable(IDC_BAUD_LIST, false);
}

void CommunicationsPage::EnablePortControls() {
    if (!initialised_) return;
    for (int button : kPortButtons) {
        if (button != IDC_USB) controls_->Enable(button, true);
    }
    controls_->Enable(IDC_BAUD_LIST, true);
}

void CommunicationsPage::ShowPortChoice() {
    for (int index = 0; index < static_cast<int>(std::size(kPortButtons)); ++index) {
        controls_->SetCheck(kPortButtons[index],
                            index == link_->state->comPortIndex ? kChecked : kUnchecked);
    }
}

// A click on an automatic radio button unchecks only the visible, enabled buttons of its group,
// so the hidden "USB" button would stay checked beside the clicked one and win when the choice
// is read back: the user's port would be silently replaced by "USB".
void CommunicationsPage::CheckOnly(int clicked) {
    for (int button : kPortButtons) {
        if (button != clicked) controls_->SetCheck(button, kUnchecked);
    }
}

void CommunicationsPage::ReadPortChoice() {
    link_->state->comPortIndex = -1;
    for (int index = 0; index < static_cast<int>(std::size(kPortButtons)); ++index) {
        if (controls_->GetCheck(kPortButtons[index]) != kUnchecked) link_->state->comPortIndex = index;
    }
}

void CommunicationsPage::FillBaudList() {
    for (const std::int32_t rate : kBaudRates) {
        controls_->AddItem(IDC_BAUD_LIST, std::to_string(rate).c_str(), rate);
    }
    for (int index = 0; index < static_cast<int>(std::size(kBaudRates)); ++index) {
        if (kBaudRates[index] == LineBaudRate()) controls_->SelectItem(IDC_BAUD_LIST, index);
    }
}

// The baud rate takes effect at once and is not undone by Cancel; the port waits for Apply.
void CommunicationsPage::SelectionChanged() {
    controls_->MarkChanged();
    SetLineBaudRate(controls_->GetItemData(IDC_BAUD_LIST, controls_->GetSelection(IDC_BAUD_LIST)));
}

}  // namespace pages
