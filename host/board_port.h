// The line to the board: the plug-in knows ports by number only (COM1..COM4), so a device path is
// handed to its transport through the port map (KNBOOT_COM<N>) and COM<N> is selected. One
// implementation per system (host/posix/, host/win32/).
#pragma once

#include <memory>
#include <string>

namespace formats {
struct DeviceRecord;
}

namespace knqp {

class BoardPort {
public:
    virtual ~BoardPort() = default;
    // The COM number to select on the Communications page; 0: leave the page's choice as the
    // plug-in keeps it.
    virtual int PortNumber() const = 0;
    // How a user knows the port: the device path, or what stands for it.
    virtual std::string Describe() const = 0;
    // A line for the hint when nothing answers; empty for the general advice.
    virtual std::string NoAnswerAdvice() const { return {}; }
    // Called once the plug-in has shut down.
    virtual bool Finish(std::string* error) { return true; }
};

// COM<number> as the plug-in numbers it (1..4), described with its mapping if the user set one.
std::unique_ptr<BoardPort> NumberedBoardPort(int number);

// `port` as given with --port: a device path, or COM1..COM4 with the transport's own map.
std::unique_ptr<BoardPort> OpenNamedPort(const std::string& port);

// The port when --port is not given: on POSIX the embedded simulated board serving `device`
// (blank with `reset`), on Windows the port the plug-in keeps. Null with a message.
std::unique_ptr<BoardPort> DefaultBoardPort(const formats::DeviceRecord& device, bool reset,
                                            std::string* error);

}  // namespace knqp
