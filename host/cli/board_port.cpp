#include "host/cli/board_port.h"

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

class KeptPort final : public BoardPort {
public:
    int PortNumber() const override { return 0; }
    bool Kept() const override { return true; }
    std::string Describe() const override { return "the port the plug-in keeps"; }
};

}  // namespace

std::unique_ptr<BoardPort> NumberedBoardPort(int number) {
    return std::make_unique<NumberedPort>(number);
}

std::unique_ptr<BoardPort> KeptBoardPort() {
    return std::make_unique<KeptPort>();
}

std::string DescribeComPort(int number) {
    std::string name = "COM" + std::to_string(number);
    std::string usb = number == 5 ? ", the plug-in's USB choice" : "";
    const char* mapped = std::getenv(("KNBOOT_" + name).c_str());
#ifdef _WIN32
    if (!mapped) return number == 5 ? name + " (the plug-in's USB choice)" : name;
#else
    // The transport's own map when the environment gives none.
    static const char* const kDefaults[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                            "/dev/ttyS3", "/dev/ttyUSB0"};
    if ((!mapped || !*mapped) && number >= 1 && number <= 5) mapped = kDefaults[number - 1];
#endif
    return mapped && *mapped ? name + " (" + mapped + usb + ")" : name;
}

}  // namespace knqp
