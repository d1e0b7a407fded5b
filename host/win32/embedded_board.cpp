// Windows has no embedded board, and its command line offers no --sim.
#include "host/cli/embedded_board.h"

namespace knqp {

std::unique_ptr<BoardPort> StartEmbeddedBoard(const formats::DeviceRecord&, bool,
                                              std::string* error) {
    *error = "there is no embedded simulated board on Windows";
    return nullptr;
}

}  // namespace knqp
