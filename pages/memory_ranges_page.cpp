/*
 * Lets the user choose the memory areas and the program address range kept in the shared
 * ProgrammerState. Initialise loads the state into the controls and disables what the device
 * lacks, Command keeps dependent controls in step while the user edits, and Apply writes the
 * choices back. The range goes through ApplyRange, which stores both addresses together or
 * neither. These entry points test Linked() before they use link_, and Apply does nothing while
 * busy is 1.
 */
#include "pages/memory_ranges_page.h"

#include <cstdio>
#include <initializer_list>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "pages/hex_address.h"
#include "resources/page_ids.h"

namespace pages {
namespace {

// An address field holds at most this many characters for the range check.
constexpr std::size_t kAddressTextSize = 30;

// Ties a check box to its state field through a member pointer, so loading, storing and click
// recognition share one table and cannot drift apart.
struct AreaBox {
    int id;
    std::int32_t ProgrammerState::*field;
};
// Load and store order of the check boxes.
constexpr AreaBox kAreaBoxes[] = {
    {IDC_PROGRAM_MEMORY, &ProgrammerState::programSelected},
    {IDC_CONFIG_BITS, &ProgrammerState::configSelected},
    {IDC_ID_LOCATION, &ProgrammerState::idSelected},
    {IDC_EEPROM_DATA, &ProgrammerState::eepromSelected},
    {IDC_CALIBRATION_MEMORY, &ProgrammerState::calibrationSelected},
    {IDC_TEST_MEMORY, &ProgrammerState::testSelected},
    {IDC_ERASE_ALL, &ProgrammerState::eraseAllBeforeProgram},
    {IDC_PRESERVE_EEPROM, &ProgrammerState::preserveEeprom},
};

bool IsAreaBox(int id) {
    for (const AreaBox& box : kAreaBoxes) {
        if (box.id == id) return true;
    }
    return false;
}

}  // namespace

MemoryRangesPage::MemoryRangesPage(std::shared_ptr<PageLink> link)
    : SettingsPage(std::move(link)) {}

MemoryRangesPage::~MemoryRangesPage() {
    Destroyed();
}

int MemoryRangesPage::TemplateId() const {
    return IDD_MEMORY_RANGES;
}

void MemoryRangesPage::Initialise(PageControls& controls) {
    controls_ = &controls;
    if (!Linked()) return;
    const DeviceInfo& info = *link_->state->deviceInfo;
    for (const AreaBox& box : kAreaBoxes) {
        // This is a reference, so an out-of-range value is corrected in the shared state as well
        // as on screen: a stored 5 becomes 0 even if the user never applies.
        std::int32_t& value = link_->state->*box.field;
        if (value < 0 || value > 2) value = 0;
        controls_->SetCheck(box.id, value);
    }
    if (link_->state->programUnavailable == 1) controls_->Enable(IDC_PROGRAM_MEMORY, false);
    if (info.idEnd == 0 || link_->family->HasIdMemory() == 0) {
        controls_->Enable(IDC_ID_LOCATION, false);
    }
    if (info.eepromEnd == 0) {
        controls_->Enable(IDC_EEPROM_DATA, false);
        controls_->Enable(IDC_PRESERVE_EEPROM, false);
    }
    if (info.calibrationAddress == 0) controls_->Enable(IDC_CALIBRATION_MEMORY, false);
    // Setting an edit field's text makes ControlModel call Command, which enables the address
    // controls from the program memory box alone. The boxes must therefore be loaded before this,
    // and the call below that also looks at programUnavailable must come after it.
    ShowAddress(IDC_RANGE_START, link_->state->rangeStart);
    ShowAddress(IDC_RANGE_END, link_->state->rangeEnd);
    EnableAddressControls(link_->state->programSelected != 0 && link_->state->programUnavailable == 0);
    // Hidden boxes keep their check state, and Apply still stores it.
    if (link_->family->EraseOptionsAvailable() == 0) {
        controls_->Hide(IDC_ERASE_ALL);
        controls_->Hide(IDC_PRESERVE_EEPROM);
    }
    // This comes last because the steps above may have enabled the address controls again.
    if (link_->state->busy == 1) DisableRangesControls();
}

bool MemoryRangesPage::Command(Notification notification, int id) {
    const bool clicked =
        notification == Notification::kClicked && (IsAreaBox(id) || id == IDC_RESET_ADDRESSES);
    const bool typed = notification == Notification::kTextChanged &&
                       (id == IDC_RANGE_START || id == IDC_RANGE_END);
    if (!clicked && !typed) return false;
    // The notification is still claimed as this page's own, though there is no state to act on.
    if (!Linked()) return true;

    controls_->MarkChanged();
    if (clicked && id == IDC_RESET_ADDRESSES) {
        // Setting the two fields can re-enter Command as a text change. That inner call is not a
        // click, so it does not reset again.
        controls_->SetText(IDC_RANGE_START, "0");
        ShowAddress(IDC_RANGE_END, link_->state->deviceInfo->programEnd);
    }
    // The hidden calibration choice follows program memory on devices with a calibration word.
    if (id == IDC_PROGRAM_MEMORY && link_->state->deviceInfo->calibrationAddress != 0) {
        controls_->SetCheck(IDC_CALIBRATION_MEMORY, controls_->GetCheck(IDC_PROGRAM_MEMORY));
    }
    // The same coupling in the other direction. ControlModel::SetCheck does not inform the page,
    // so the two copies do not trigger each other.
    if (id == IDC_CALIBRATION_MEMORY) {
        controls_->SetCheck(IDC_PROGRAM_MEMORY, controls_->GetCheck(IDC_CALIBRATION_MEMORY));
    }
    EnableAddressControls(controls_->GetCheck(IDC_PROGRAM_MEMORY) != kUnchecked);
    return true;
}

void MemoryRangesPage::Apply() {
    if (!Linked() || link_->state->busy == 1) return;
    // The area choices are stored whatever the range check says.
    for (const AreaBox& box : kAreaBoxes) link_->state->*box.field = controls_->GetCheck(box.id);
    ApplyRange();
}

void MemoryRangesPage::ApplyRange() {
    const DeviceInfo& info = *link_->state->deviceInfo;
    char startText[kAddressTextSize];
    char endText[kAddressTextSize];
    controls_->GetText(IDC_RANGE_START, startText, sizeof startText);
    controls_->GetText(IDC_RANGE_END, endText, sizeof endText);
    std::int32_t start = 0;
    std::int32_t end = 0;
    // Both texts are parsed before anything is judged, so each unreadable field is known and only
    // those are put back. With "zz" and "1ff" the start is restored and the typed end stays.
    const bool startRead = ParseHexAddress(startText, &start);
    const bool endRead = ParseHexAddress(endText, &end);

    char message[100] = "";
    bool restoreStart = false;
    bool restoreEnd = false;
    // A device description always has an alignment of at least 1; never divide by less.
    const std::int32_t alignment = info.rangeAlignment > 1 ? info.rangeAlignment : 1;
    // The tests run in order and the first one that matches decides. The end address is inclusive,
    // so with an alignment of 4 the range 100 to 1FF is aligned: 100 leaves 0 and 1FF leaves 3.
    if (!startRead || !endRead) {
        std::snprintf(message, sizeof message, "\nAddresses must be hexadecimal numbers\n");
        restoreStart = !startRead;
        restoreEnd = !endRead;
    } else if (end < start) {
        // Equal addresses do not come here. The comparison is signed, so a typed end of FFFFFFFF
        // counts as -1 and is below a start of 0.
        std::snprintf(message, sizeof message,
                      "\nEnd address must be greater than start address\n");
        restoreStart = restoreEnd = true;
    } else if (start < info.programStart) {
        std::snprintf(message, sizeof message, "\nStart Address must not be less than %x\n",
                      static_cast<unsigned>(info.programStart));
        restoreStart = true;
    } else if (end > info.programEnd) {
        std::snprintf(message, sizeof message, "\nEnd Address must not be greater than %x\n",
                      static_cast<unsigned>(info.programEnd));
        restoreEnd = true;
    } else if (start % alignment == 0 && end % alignment == alignment - 1) {
        // aligned: accepted below
    } else if (link_->state->programUnavailable == 1) {
        // With program memory unavailable an unaligned range is dropped without a message; the
        // state and the typed text both stay as they are.
        return;
    } else if (start % alignment == 0 && end == info.programEnd) {
        // A range that runs to the last program address needs no aligned end.
    } else {
        std::snprintf(message, sizeof message,
                      "\nAddresses must be aligned on a(n) %d byte boundary\n",
                      static_cast<int>(alignment));
        restoreStart = restoreEnd = true;
    }

    // An empty message is the only sign of acceptance, so a branch that rejects the range has to
    // write one.
    if (message[0] == '\0') {
        link_->state->rangeStart = start;
        link_->state->rangeEnd = end;
        return;
    }
    // The state still holds the last accepted range, as nothing has been written on this path.
    // With ControlModel the restored text reaches Command as a change, which marks the page
    // changed again.
    if (restoreStart) ShowAddress(IDC_RANGE_START, link_->state->rangeStart);
    if (restoreEnd) ShowAddress(IDC_RANGE_END, link_->state->rangeEnd);
    link_->host->OutputMessage(message);
}

// Needs the controls pointer that Initialise sets. The controls skipped by the tests below are
// ones Initialise has already disabled because the device lacks that memory.
void MemoryRangesPage::DisableRangesControls() {
    const DeviceInfo& info = *link_->state->deviceInfo;
    for (int id : {IDC_RANGE_START, IDC_RANGE_END, IDC_RESET_ADDRESSES, IDC_PROGRAM_MEMORY,
                   IDC_CONFIG_BITS}) {
        controls_->Enable(id, false);
    }
    if (info.eepromEnd != 0) {
        controls_->Enable(IDC_EEPROM_DATA, false);
        controls_->Enable(IDC_PRESERVE_EEPROM, false);
    }
    if (info.idEnd != 0) controls_->Enable(IDC_ID_LOCATION, false);
    if (info.calibrationAddress != 0) controls_->Enable(IDC_CALIBRATION_MEMORY, false);
}

void MemoryRangesPage::EnableAddressControls(bool enabled) {
    for (int id : {IDC_RANGE_START, IDC_RANGE_END, IDC_RESET_ADDRESSES}) {
        controls_->Enable(id, enabled);
    }
}

void MemoryRangesPage::ShowAddress(int id, std::int32_t address) {
    char text[16];
    // Eight digits at most, without a prefix, in a form ParseHexAddress reads back to the same
    // value: -1 is shown as ffffffff and parsed as -1 again.
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(address));
    controls_->SetText(id, text);
}

}  // namespace pages
