// Windows has no simulated board, and its command line offers no --sim-boards.
#include "host/gang/sim_boards.h"

namespace knqp {

struct SimBoards::Served {};

SimBoards::SimBoards() = default;
SimBoards::~SimBoards() = default;

bool SimBoards::Start(const formats::DeviceRecord&, int, bool, std::string* error) {
    *error = "there are no simulated boards on Windows";
    return false;
}

std::string SimBoards::PortPath(std::size_t) const {
    return {};
}

std::string SimBoards::Silence(std::size_t) const {
    return {};
}

bool SimBoards::Finish(std::string*) {
    return true;
}

}  // namespace knqp
