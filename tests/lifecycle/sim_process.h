// knqp-sim as a child process serving KV176-32K on a pseudo-terminal, so that the test process
// holds nothing of the board: its descriptors, threads and memory are the host's and the
// plug-in's alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace soak {

class SimProcess {
  public:
    // `arguments` are added to the command (faults, --load ...). Throws when it does not start.
    explicit SimProcess(const std::vector<std::string>& arguments = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& Port() const { return port; }
    // Packets with a right checksum the board has received so far, from its traffic log.
    int PacketsReceived() const;
    // Stops the board and returns its memories by hex address.
    std::map<std::uint32_t, std::uint8_t> Stop();

  private:
    std::string directory, port, log, dump;
    pid_t pid = -1;
    int output = -1;
};

}  // namespace soak
