#include "pages/page_templates.h"

#include <iterator>

#include "resources/page_ids.h"

namespace pages {
namespace {

using K = ControlKind;

constexpr ControlSpec kCommunications[] = {
    {IDC_COM1, K::kRadioButton, "COM 1", true}, {IDC_COM2, K::kRadioButton, "COM 2", true},
    {IDC_COM3, K::kRadioButton, "COM 3", true}, {IDC_COM4, K::kRadioButton, "COM 4", true},
    {IDC_USB, K::kRadioButton, "USB", false},   {IDC_BAUD_LIST, K::kComboBox, "", true},
};

constexpr ControlSpec kMemoryRanges[] = {
    {IDC_RANGE_START, K::kEdit, "", true},
    {IDC_RANGE_END, K::kEdit, "", true},
    {IDC_PROGRAM_MEMORY, K::kCheckBox, "Program Memory", true},
    {IDC_CONFIG_BITS, K::kCheckBox, "Configuration Bits", true},
    {IDC_ID_LOCATION, K::kCheckBox, "ID Location", true},
    {IDC_EEPROM_DATA, K::kCheckBox, "EEPROM Data", true},
    {IDC_CALIBRATION_MEMORY, K::kCheckBox, "Calibration Memory", false},
    {IDC_TEST_MEMORY, K::kCheckBox, "Test Memory", false},
    {IDC_START_HEX, K::kStatic, "hex", true},
    {IDC_END_HEX, K::kStatic, "hex", true},
    {IDC_ERASE_ALL, K::kCheckBox, "Erase All Before Program", false},
    {IDC_RESET_ADDRESSES, K::kPushButton, "Reset Addresses", true},
    {IDC_PRESERVE_EEPROM, K::kCheckBox, "Preserve EEPROM on Program", false},
};

}  // namespace

PageTemplate FindPageTemplate(int templateId) {
    switch (templateId) {
        case IDD_COMMUNICATIONS:
            return {kCommunications, std::size(kCommunications)};
        case IDD_MEMORY_RANGES:
            return {kMemoryRanges, std::size(kMemoryRanges)};
        default:
            return {nullptr, 0};
    }
}

}  // namespace pages
