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
        if (mapped) return name + " (" + mapped + ")";
#ifdef _WIN32
        return name;
#else
        // The transport's own choice without a map.
        return number_ >= 1 && number_ <= 4 ? name + " (/dev/ttyS" +
                                                  std::to_string(number_ - 1) + ")"
                                            : name;
#endif
    }

private:
    int number_;
};

}  // namespace

std::unique_ptr<BoardPort> NumberedBoardPort(int number) {
    return std::make_unique<NumberedPort>(number);
}

}  // namespace knqp
