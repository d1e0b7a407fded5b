#include "host/board_port.h"

#include <cctype>
#include <cstdlib>

#include "host/embedded_board.h"

namespace knqp {
namespace {

// The port the path goes to; the others keep whatever map the user's environment gives them.
constexpr int kPathPort = 1;

class PathPort final : public BoardPort {
public:
    explicit PathPort(std::string path) : path_(std::move(path)) {
        setenv("KNBOOT_COM1", path_.c_str(), 1);
    }
    int PortNumber() const override { return kPathPort; }
    std::string Describe() const override { return path_; }

private:
    std::string path_;
};

}  // namespace

std::unique_ptr<BoardPort> OpenNamedPort(const std::string& port) {
    if (port.size() == 4 && std::tolower(static_cast<unsigned char>(port[0])) == 'c' &&
        std::tolower(static_cast<unsigned char>(port[1])) == 'o' &&
        std::tolower(static_cast<unsigned char>(port[2])) == 'm' && port[3] >= '1' &&
        port[3] <= '4') {
        return NumberedBoardPort(port[3] - '0');
    }
    return std::make_unique<PathPort>(port);
}

std::unique_ptr<BoardPort> DefaultBoardPort(const formats::DeviceRecord& device, bool reset,
                                            std::string* error) {
    return StartEmbeddedBoard(device, reset, error);
}

}  // namespace knqp
