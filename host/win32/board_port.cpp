// Ports on Windows: COM1..COM4 as the plug-in numbers them. There is no simulated board here;
// without --port the Communications page keeps the port the plug-in has stored.
#include "host/board_port.h"

#include <cctype>
#include <cstdlib>

namespace knqp {
namespace {

class NumberedPort final : public BoardPort {
  public:
    explicit NumberedPort(int number) : number_(number) {}
    int PortNumber() const override { return number_; }
    std::string Describe() const override {
        std::string name = "COM" + std::to_string(number_);
        // The plug-in's transport takes another port for COM<N> from KNBOOT_COM<N>.
        const char* mapped = std::getenv(("KNBOOT_" + name).c_str());
        return mapped ? name + " (" + mapped + ")" : name;
    }

  private:
    int number_;
};

class KeptPort final : public BoardPort {
  public:
    int PortNumber() const override { return 0; }
    std::string Describe() const override { return "the port the plug-in keeps"; }
};

}  // namespace

std::unique_ptr<BoardPort> OpenNamedPort(const std::string& port) {
    // The command line lets only COM1..COM4 through.
    return std::make_unique<NumberedPort>(port.back() - '0');
}

std::unique_ptr<BoardPort> DefaultBoardPort(const formats::DeviceRecord&, bool, std::string*) {
    return std::make_unique<KeptPort>();
}

}  // namespace knqp
