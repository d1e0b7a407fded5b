/*
 * Operates the plug-in's settings pages as a user would: picks the port and baud rate on one, the
 * memory areas and address range on the other, then applies both or cancels both. The helpers
 * return an empty string for success and otherwise the problem to report. Since a page may refuse
 * a value without failing the call, the baud rate and the range are read back and compared. The
 * outcome is filled in along the way, so `problem` must be checked before the rest is used.
 */
#include "host/settings_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/utf16.h"
#include "resources/page_ids.h"

namespace knqp {
namespace {

// A rate's position here is used as its item index in the page's list, so the order must match
// that list: 9600 selects item 1.
constexpr int kBaudList[] = {4800, 9600, 19200, 56000, 57600};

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

std::string HexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The page allocates the text and this side frees it. A failed read gives an empty string, which
// ParseHexText then rejects.
std::string Text(IKnSettingsPage* page, std::int32_t id) {
    OLECHAR* text = nullptr;
    if (FAILED(page->GetText(id, &text))) return {};
    std::string utf8 = ToUtf8(text);
    CoTaskMemFree(text);
    return utf8;
}

bool SetText(IKnSettingsPage* page, std::int32_t id, const std::string& text) {
    std::u16string wide = ToUtf16(text);
    // Copied into a buffer of OLECHAR with its own terminator, because SetText takes a
    // zero-terminated string.
    std::vector<OLECHAR> buffer(wide.begin(), wide.end());
    buffer.push_back(0);
    return SUCCEEDED(page->SetText(id, buffer.data()));
}

bool ParseHexText(const std::string& text, std::uint32_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
    // The whole text must be hexadecimal: "1fff" gives 8191, while "12g" stops at the g and fails.
    if (*end != '\0') return false;
    *value = static_cast<std::uint32_t>(parsed);
    return true;
}

IKnSettingsPage* PageWithTemplate(const std::vector<IKnSettingsPage*>& pages, int templateId) {
    for (IKnSettingsPage* page : pages) {
        std::int32_t id = 0;
        // A page that cannot tell its template is passed over; the first match wins.
        if (SUCCEEDED(page->GetTemplateId(&id)) && id == templateId) return page;
    }
    return nullptr;
}

std::string ChoosePort(IKnSettingsPage* page, const SheetChoices& choices) {
    if (FAILED(page->Realise())) return "the Communications page could not be shown";
    // Relies on the port buttons having consecutive ids: port 3 clicks IDC_COM1 + 2.
    if (FAILED(page->Click(IDC_COM1 + choices.portNumber - 1))) {
        return "the Communications page refused COM" + std::to_string(choices.portNumber);
    }
    const int* baud = std::find(std::begin(kBaudList), std::end(kBaudList), choices.baud);
    std::int32_t index = static_cast<std::int32_t>(baud - std::begin(kBaudList));
    std::int32_t selected = -1;
    // The end test must come first: for an unlisted rate the index is one past the last item, and
    // the page is not asked to select it.
    if (baud == std::end(kBaudList) || FAILED(page->SelectItem(IDC_BAUD_LIST, index)) ||
        FAILED(page->GetSelection(IDC_BAUD_LIST, &selected)) || selected != index) {
        return "the Communications page refused the baud rate " + std::to_string(choices.baud);
    }
    return {};
}

std::string ChooseAreas(IKnSettingsPage* page, const SheetChoices& choices,
                        const std::string& deviceName, SheetOutcome* outcome,
                        AddressRange* typed) {
    if (FAILED(page->Realise())) return "the Memory Ranges page could not be shown";
    for (const AreaBox& box : kAreaBoxes) {
        // Without a choice of areas, the boxes keep the state the page gave them.
        if (!choices.areas) break;
        bool want = std::find(choices.areas->begin(), choices.areas->end(), box.area) !=
                    choices.areas->end();
        std::int32_t check = 0;
        if (FAILED(page->GetCheck(box.id, &check))) continue;
        // A click toggles the box, so it is sent only when the state differs from the wanted one.
        if ((check != 0) == want) continue;
        // A refused click is an error only for an area that was asked for; one that cannot be
        // cleared is left as it is.
        if (FAILED(page->Click(box.id)) && want) {
            return deviceName + " has no " + box.label + " to select (--areas)";
        }
    }
    // Read again after the clicks, as the stored state may be what counts. Without program memory
    // there is no range to enter and `typed` stays untouched.
    std::int32_t program = 0;
    page->GetCheck(IDC_PROGRAM_MEMORY, &program);
    outcome->programSelected = program != 0;
    if (!outcome->programSelected) return {};
    std::uint32_t programEnd = 0;
    // The end field must be read before SetText overwrites it, because it supplies the default
    // end. With a default start of 0x200 and "1fff" shown, the range becomes 200:1fff. An
    // unreadable end is an error even when a range was given.
    if (!ParseHexText(Text(page, IDC_RANGE_END), &programEnd)) {
        return "the Memory Ranges page shows no end of program memory";
    }
    if (choices.range) {
        *typed = *choices.range;
    } else {
        *typed = AddressRange{choices.defaultStart, programEnd};
    }
    if (!SetText(page, IDC_RANGE_START, HexText(typed->start)) ||
        !SetText(page, IDC_RANGE_END, HexText(typed->end))) {
        return "the Memory Ranges page did not take the range";
    }
    return {};
}

}  // namespace

// Returns E_FAIL when either page is missing, S_FALSE when a choice was refused, and S_OK
// otherwise; `problem` explains the first two.
HRESULT OperateSheet(const std::vector<IKnSettingsPage*>& pages, const SheetChoices& choices,
                     const std::string& deviceName, SheetOutcome* outcome) {
    IKnSettingsPage* communications = PageWithTemplate(pages, IDD_COMMUNICATIONS);
    IKnSettingsPage* ranges = PageWithTemplate(pages, IDD_MEMORY_RANGES);
    if (!communications || !ranges) {
        outcome->problem = "the plug-in offered no Communications and Memory Ranges pages";
        return E_FAIL;
    }
    outcome->problem = ChoosePort(communications, choices);
    AddressRange typed;
    if (outcome->problem.empty()) {
        outcome->problem = ChooseAreas(ranges, choices, deviceName, outcome, &typed);
    }
    if (!outcome->problem.empty()) {
        // Both pages are cancelled even if only the first was operated, so neither applies a
        // partial choice.
        communications->Cancel();
        ranges->Cancel();
        return S_FALSE;
    }
    // OK applies every page of the sheet, in order.
    std::int32_t result = 0;
    // The results of Apply are not examined; a refused range is detected from the fields further
    // down.
    communications->Apply(&result);
    ranges->Apply(&result);
    for (const AreaBox& box : kAreaBoxes) {
        std::int32_t check = 0;
        BOOL enabled = 0;
        // A box the device cannot use may still hold a stored state; the plug-in skips it.
        if (SUCCEEDED(ranges->GetCheck(box.id, &check)) && check != 0 &&
            SUCCEEDED(ranges->IsEnabled(box.id, &enabled)) && enabled) {
            // Collected after Apply in table order, from the boxes that are both checked and
            // enabled, so it can differ from the areas requested.
            outcome->selected.push_back(box.area);
        }
    }
    if (!outcome->programSelected) return S_OK;
    AddressRange shown;
    // A field that is unreadable or no longer holds the typed value counts as a refusal. By then
    // both pages have been applied and `selected` is filled, but `range` is not set.
    if (!ParseHexText(Text(ranges, IDC_RANGE_START), &shown.start) ||
        !ParseHexText(Text(ranges, IDC_RANGE_END), &shown.end) || shown.start != typed.start ||
        shown.end != typed.end) {
        outcome->problem = "the Memory Ranges page refused the range " + HexText(typed.start) +
                           ":" + HexText(typed.end) + " (its reason is above)";
        return S_FALSE;
    }
    outcome->range = typed;
    return S_OK;
}

}  // namespace knqp
