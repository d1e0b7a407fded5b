// Ports on Windows: COM1..COM4 as the plug-in numbers them. There is no simulated board here;
// without --port the Communications page keeps the port the plug-in has stored.
#include "host/board_port.h"

namespace knqp {
namespace {

class KeptPort final : public BoardPort {
  public:
    int PortNumber() const override { return 0; }
    std::string Describe() const override { return "the port the plug-in keeps"; }
};

}  // namespace

std::unique_ptr<BoardPort> OpenNamedPort(const std::string& port) {
    // The command line lets only COM1..COM4 through.
    return NumberedBoardPort(port.back() - '0');
}

std::unique_ptr<BoardPort> DefaultBoardPort(const formats::DeviceRecord&, bool, std::string*) {
    return std::make_unique<KeptPort>();
}

}  // namespace knqp
