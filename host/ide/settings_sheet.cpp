/*
 * Operates the plug-in's settings pages as a user would, by control id: it finds the two pages by
 * title, realises each before touching its controls, clicks boxes, types hex text and reads the
 * results back. ReadSheet only looks, and neither applies nor cancels. TryOneAddressRange and
 * OperateSheet change controls and then finish the sheet with Ok or Cancel, except when they
 * return E_FAIL because a page is missing or cannot be realised. Problems travel as message
 * strings, where an empty string means success.
 */
#include "host/ide/settings_sheet.h"
#include "hostapi/baud_rates.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "host/ide/utf16.h"
#include "hostapi/page_controls.h"

namespace knqp {
namespace {


// Ties an area to its check box and to the words used when the device refuses it.
struct AreaBox {
    Area area;
    std::int32_t id;
    const char* label;
};
// Program memory first: its box enables the address fields.
constexpr AreaBox kAreaBoxes[] = {
    {Area::kProgram, IDC_PROGRAM_MEMORY, "program memory"},
    {Area::kConfig, IDC_CONFIG_BITS, "configuration memory"},
    {Area::kId, IDC_ID_LOCATION, "ID locations"},
    {Area::kEeprom, IDC_EEPROM_DATA, "EEPROM data"},
};

// Lower case without prefix or padding, so 0x1F00 becomes "1f00"; eight digits at most, well
// within the buffer.
std::string HexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The page allocates the text and this side frees it. A failed read gives an empty string, which
// ParseHexText then refuses.
std::string Text(IKnSettingsPage* page, std::int32_t id) {
    OLECHAR* text = nullptr;
    if (FAILED(page->GetText(id, &text))) return {};
    std::string utf8 = ToUtf8(text);
    CoTaskMemFree(text);
    return utf8;
}

bool SetText(IKnSettingsPage* page, std::int32_t id, const std::string& text) {
    // Copied unit by unit into OLECHARs and terminated by hand, because SetText gets a bare
    // pointer without a length.
    std::u16string wide = ToUtf16(text);
    std::vector<OLECHAR> buffer(wide.begin(), wide.end());
    buffer.push_back(0);
    return SUCCEEDED(page->SetText(id, buffer.data()));
}

bool ParseHexText(const std::string& text, std::uint32_t* value) {
    // Without this check empty text would pass as 0, since strtoul would stop right at the
    // terminator.
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
    // The whole text must be consumed: "1fff" gives 8191, while "1fff h" is refused and leaves the
    // value untouched.
    if (*end != '\0') return false;
    *value = static_cast<std::uint32_t>(parsed);
    return true;
}

// A sheet shows its pages by their titles; that is all a host knows of them on every system.
IKnSettingsPage* PageTitled(const std::vector<IKnSettingsPage*>& pages, const char* title) {
    for (IKnSettingsPage* page : pages) {
        OLECHAR* text = nullptr;
        if (FAILED(page->GetTitle(&text))) continue;
        bool found = ToUtf8(text) == title;
        CoTaskMemFree(text);
        if (found) return page;
    }
    return nullptr;
}

// The port button that is checked, in group order: 1..4 for COM1..COM4, 5 for "USB"; 0: none.
int CheckedPort(IKnSettingsPage* page) {
    // Relies on the five buttons having consecutive ids from IDC_COM1, so number 3 is IDC_COM1 +
    // 2. A button that cannot be read counts as unchecked.
    for (int number = 1; number <= 5; ++number) {
        std::int32_t check = 0;
        if (SUCCEEDED(page->GetCheck(IDC_COM1 + number - 1, &check)) && check != 0) return number;
    }
    return 0;
}

std::string ChoosePort(IKnSettingsPage* page, const SheetChoices& choices, int* chosen) {
    if (FAILED(page->Realise())) return "the Communications page could not be shown";
    // Port number 0 means that none was asked for: the button already checked on the page is kept
    // and reported.
    if (choices.portNumber == 0) {
        *chosen = CheckedPort(page);
        if (*chosen == 0) return "the Communications page shows no port; give one with --port";
    } else if (FAILED(page->Click(IDC_COM1 + choices.portNumber - 1))) {
        return "the Communications page refused COM" + std::to_string(choices.portNumber);
    } else {
        *chosen = choices.portNumber;
    }
    // The position in kBaudRates serves as the row in the page's list, so the two must stay in the
    // same order. A rate missing from the table is refused before any row is selected, and the
    // selection is read back because a successful SelectItem alone is not taken as proof.
    const std::int32_t* baud = std::find(std::begin(kBaudRates), std::end(kBaudRates), choices.baud);
    std::int32_t index = static_cast<std::int32_t>(baud - std::begin(kBaudRates));
    std::int32_t selected = -1;
    if (baud == std::end(kBaudRates) || FAILED(page->SelectItem(IDC_BAUD_LIST, index)) ||
        FAILED(page->GetSelection(IDC_BAUD_LIST, &selected)) || selected != index) {
        return "the Communications page refused the baud rate " + std::to_string(choices.baud);
    }
    return {};
}

std::string TypeRange(IKnSettingsPage* page, const SheetChoices& choices,
                      AddressRange* typed) {
    // Read before anything is typed, because the end field supplies the default end: with a
    // default start of 0 and "1fff" in the field, the range becomes 0:1fff. The field must hold a
    // number even when the caller gives a range.
    std::uint32_t programEnd = 0;
    if (!ParseHexText(Text(page, IDC_RANGE_END), &programEnd)) {
        return "the plug-in shows no end of program memory for the range";
    }
    if (choices.range) {
        *typed = *choices.range;
    } else {
        *typed = AddressRange{choices.defaultStart, programEnd};
    }
    if (!SetText(page, IDC_RANGE_START, HexText(typed->start)) ||
        !SetText(page, IDC_RANGE_END, HexText(typed->end))) {
        return "the plug-in did not take the range";
    }
    return {};
}

std::string ChooseAreas(IKnSettingsPage* page, const SheetChoices& choices,
                        const std::string& deviceName, SheetOutcome* outcome,
                        AddressRange* typed) {
    if (FAILED(page->Realise())) return "the plug-in's choice of areas and range could not be shown";
    std::int32_t program = 0;
    page->GetCheck(IDC_PROGRAM_MEMORY, &program);
    // The plug-in's erase starts from the range even when program memory is not chosen, so the
    // range is typed first, while its fields take text.
    BOOL programUsable = 0;
    // Needs a usable box that is checked already or takes the click, since that is what opens the
    // address fields. Otherwise no range is typed and the area loop below still runs.
    if (SUCCEEDED(page->IsEnabled(IDC_PROGRAM_MEMORY, &programUsable)) && programUsable &&
        (program != 0 || SUCCEEDED(page->Click(IDC_PROGRAM_MEMORY)))) {
        std::string problem = TypeRange(page, choices, typed);
        if (!problem.empty()) return problem;
        // With no areas asked for, a second click restores the box that was checked only to type
        // the range. When areas are given, the loop below settles it instead.
        if (program == 0 && !choices.areas) page->Click(IDC_PROGRAM_MEMORY);
    }
    for (const AreaBox& box : kAreaBoxes) {
        if (!choices.areas) break;
        bool want = std::find(choices.areas->begin(), choices.areas->end(), box.area) !=
                    choices.areas->end();
        std::int32_t check = 0;
        if (FAILED(page->GetCheck(box.id, &check))) continue;
        // A click toggles the box, so one already in the wanted state must be left alone.
        if ((check != 0) == want) continue;
        // Only a wanted area that cannot be checked is an error; a box that refuses to be cleared
        // is passed over.
        if (FAILED(page->Click(box.id)) && want) {
            return deviceName + " has no " + box.label + " to select (--areas)";
        }
    }
    // Read again because the clicks above may have changed it; OperateSheet compares the range
    // only when this ends up true.
    page->GetCheck(IDC_PROGRAM_MEMORY, &program);
    outcome->programSelected = program != 0;
    return {};
}

// The area boxes that are checked and usable: a box the device cannot use may still hold a
// stored state, which the plug-in skips.
std::vector<Area> SelectedAreas(IKnSettingsPage* ranges) {
    std::vector<Area> selected;
    for (const AreaBox& box : kAreaBoxes) {
        std::int32_t check = 0;
        BOOL enabled = 0;
        if (SUCCEEDED(ranges->GetCheck(box.id, &check)) && check != 0 &&
            SUCCEEDED(ranges->IsEnabled(box.id, &enabled)) && enabled) {
            selected.push_back(box.area);
        }
    }
    return selected;
}

}  // namespace

// Leaves every control as it was. A page that is missing or cannot be realised leaves its part of
// the state at the defaults.
SheetState ReadSheet(Sheet& sheet) {
    SheetState state;
    IKnSettingsPage* communications = PageTitled(sheet.Pages(), "Communications");
    IKnSettingsPage* ranges = PageTitled(sheet.Pages(), "Memory Ranges");
    if (ranges && SUCCEEDED(ranges->Realise())) {
        state.selected = SelectedAreas(ranges);
        state.programSelected = std::find(state.selected.begin(), state.selected.end(),
                                          Area::kProgram) != state.selected.end();
        // The range counts only together with programSelected, so a field that does not parse
        // clears the flag.
        if (state.programSelected &&
            (!ParseHexText(Text(ranges, IDC_RANGE_START), &state.range.start) ||
             !ParseHexText(Text(ranges, IDC_RANGE_END), &state.range.end))) {
            state.programSelected = false;
        }
    }
    // Last, so that a sheet then shown opens on it, as the IDE's does.
    if (communications && SUCCEEDED(communications->Realise())) {
        state.portNumber = CheckedPort(communications);
        // Starts at -1 and is checked against the table, so a list with no selection, or a row
        // beyond kBaudRates, leaves the default baud.
        std::int32_t index = -1;
        if (SUCCEEDED(communications->GetSelection(IDC_BAUD_LIST, &index)) && index >= 0 &&
            index < static_cast<std::int32_t>(std::size(kBaudRates))) {
            state.baud = kBaudRates[index];
        }
    }
    return state;
}

// Applies a range of a single address, with start and end the same: 0x1000 puts "1000" in both
// fields. S_FALSE means a control refused and the sheet was cancelled; S_OK means only that OK was
// sent, not that the page kept the range.
HRESULT TryOneAddressRange(Sheet& sheet, std::uint32_t start) {
    IKnSettingsPage* ranges = PageTitled(sheet.Pages(), "Memory Ranges");
    if (!ranges || FAILED(ranges->Realise())) return E_FAIL;
    std::int32_t program = 0;
    BOOL usable = 0;
    ranges->GetCheck(IDC_PROGRAM_MEMORY, &program);
    // The order matters: the box is checked before the fields are typed, as they take text only
    // while it is on. The first step that fails skips the rest.
    if (FAILED(ranges->IsEnabled(IDC_PROGRAM_MEMORY, &usable)) || !usable ||
        (program == 0 && FAILED(ranges->Click(IDC_PROGRAM_MEMORY))) ||
        !SetText(ranges, IDC_RANGE_START, HexText(start)) ||
        !SetText(ranges, IDC_RANGE_END, HexText(start))) {
        sheet.Cancel();
        return S_FALSE;
    }
    sheet.Ok();
    return S_OK;
}

HRESULT OperateSheet(Sheet& sheet, const SheetChoices& choices, const std::string& deviceName,
                     SheetOutcome* outcome) {
    IKnSettingsPage* communications = PageTitled(sheet.Pages(), "Communications");
    IKnSettingsPage* ranges = PageTitled(sheet.Pages(), "Memory Ranges");
    if (!communications || !ranges) {
        outcome->problem = "the plug-in offered no settings of port, areas and range";
        return E_FAIL;
    }
    // The areas page is touched only once port and baud are accepted, and any problem from either
    // page cancels the whole sheet, so nothing is applied in part.
    outcome->problem = ChoosePort(communications, choices, &outcome->portNumber);
    AddressRange typed;
    if (outcome->problem.empty()) {
        outcome->problem = ChooseAreas(ranges, choices, deviceName, outcome, &typed);
    }
    if (!outcome->problem.empty()) {
        sheet.Cancel();
        return S_FALSE;
    }
    sheet.Ok();
    outcome->selected = SelectedAreas(ranges);
    // Without program memory there is no range to verify, and outcome->range is left as the caller
    // passed it.
    if (!outcome->programSelected) return S_OK;
    AddressRange shown;
    // Ok() returns no result, so acceptance is judged by reading the fields again: 0:1fff typed
    // but 0:fff shown counts as refused. Comparing numbers rather than text lets the page
    // reformat, as "0000" for "0".
    if (!ParseHexText(Text(ranges, IDC_RANGE_START), &shown.start) ||
        !ParseHexText(Text(ranges, IDC_RANGE_END), &shown.end) || shown.start != typed.start ||
        shown.end != typed.end) {
        outcome->problem = "the range " + HexText(typed.start) + ":" + HexText(typed.end) +
                           " is refused by the plug-in (its reason is above)";
        return S_FALSE;
    }
    outcome->range = typed;
    return S_OK;
}

}  // namespace knqp
