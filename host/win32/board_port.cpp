// Ports on Windows: COM1..COM4 as the plug-in numbers them. There is no simulated board here;
// without --port the Communications page keeps the port the plug-in has stored (KeptBoardPort).
#include "host/cli/board_port.h"

namespace knqp {

std::unique_ptr<BoardPort> OpenNamedPort(const std::string& port) {
    // The command line lets only COM1..COM4 through.
    return NumberedBoardPort(port.back() - '0');
}

// The Windows transport keeps no report.
void StartPortReport() {}

PortReport TakePortReport() {
    return {};
}

}  // namespace knqp
