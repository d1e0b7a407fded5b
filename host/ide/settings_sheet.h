// Operates the plug-in's own settings pages as a user at the sheet would: the port and baud rate
// on the Communications page, the areas and the range on the Memory Ranges page, then OK. Every
// check and message of the pages applies; what they refuse is reported back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/ide/host_system.h"

namespace knqp {

struct SheetChoices {
    int portNumber = 1;  // COM1..COM4; 0: the port the page shows stays chosen
    int baud = 9600;
    std::optional<std::vector<Area>> areas;  // none: the device's defaults stay
    std::optional<AddressRange> range;  // none: from `defaultStart` to the end of program memory
    std::uint32_t defaultStart = 0;
};

struct SheetOutcome {
    std::string problem;  // a usage problem; empty when every choice was taken
    int portNumber = 0;   // the port in force: 1..4, or 5 for the "USB" choice
    std::vector<Area> selected;  // the areas in force
    bool programSelected = false;
    AddressRange range;  // the program-memory range in force
};

// What the pages show: the port, the baud rate, the areas and the program-memory range.
struct SheetState {
    int portNumber = 0;  // 1..4, 5 for the "USB" choice; 0: no port checked
    int baud = 0;        // 0: no rate selected
    std::vector<Area> selected;
    bool programSelected = false;
    AddressRange range;  // the fields' range, when program memory is selected
};

// Reads both pages without changing anything and leaves the Communications page in front.
SheetState ReadSheet(Sheet& sheet);

// Types a one-address range at `start` on the Memory Ranges page and applies it, so that the
// page's own alignment rule is applied; the output tab then says what it refused. Cancels
// instead where the device has no program memory to choose.
HRESULT TryOneAddressRange(Sheet& sheet, std::uint32_t start);

// Runs inside the settings service's ShowSettings with the sheet it made.
HRESULT OperateSheet(Sheet& sheet, const SheetChoices& choices, const std::string& deviceName,
                     SheetOutcome* outcome);

}  // namespace knqp
