/*
 * Supplies the modelled flash times that apply once timing is on and an option names no other
 * value.
 */
#include "sim/board_options.h"

namespace sim {

FlashLatencies DefaultFlashLatencies() {
    using std::chrono::milliseconds;
    FlashLatencies latencies;
    latencies.eraseRow = milliseconds(2);
    latencies.programBlock = milliseconds(1);
    latencies.eepromByte = milliseconds(4);
    latencies.configByte = milliseconds(4);
    return latencies;
}

}  // namespace sim
