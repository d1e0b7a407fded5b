#include "host/board_port.h"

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

}  // namespace

std::unique_ptr<BoardPort> NumberedBoardPort(int number) {
    return std::make_unique<NumberedPort>(number);
}

}  // namespace knqp
