// What a simulated board is told at its start.
#pragma once

#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/firmware.h"
#include "sim/line_pacer.h"

namespace sim {

// Modelled flash times used when flash timing is on: a 64-address row erase 2 ms, an 8-byte
// program block 1 ms, an EEPROM byte 4 ms, a configuration byte 4 ms.
FlashLatencies DefaultFlashLatencies();

struct BoardOptions {
    FirmwareVersion version;
    LineTiming line;       // baud emulation and adapter latency; off by default
    FlashLatencies flash;  // all zero: flash takes no time
    // Writes and erases acknowledged with the request's header instead of the command alone.
    bool echoAcknowledgement = false;
    std::vector<Fault> faults;
    std::string logPath;    // the traffic log; empty for none
    std::string statePath;  // memories kept from one run to the next; empty for none
    std::string linkPath;   // a symbolic link to the serving side; empty for none
};

}  // namespace sim
