/*
 * Decides whether the options ask for a gang and turns them into its list of boards. PlanBoards
 * compares ports by what PortIdentity says of their mapped paths, so two spellings of one device
 * are caught before a worker is started.
 */
#include "host/gang/boards.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "host/cli/exit_status.h"
#include "host/gang/system.h"

namespace knqp {
namespace {

// COM1..COM4 name the plug-in's own ports; the transport maps them to devices.
std::string MappedPath(const std::string& port) {
    if (port.size() != 4 || (port[0] != 'c' && port[0] != 'C') ||
        (port[1] != 'o' && port[1] != 'O') || (port[2] != 'm' && port[2] != 'M')) {
        return port;
    }
    // "com2" looks up KNBOOT_COM2; unset or empty, it becomes "COM2", so that "com2" and "COM2"
    // still compare equal.
    const char* mapped = std::getenv(("KNBOOT_COM" + port.substr(3)).c_str());
    return mapped && mapped[0] ? mapped : "COM" + port.substr(3);
}

}  // namespace

bool IsGangRun(const Options& o) {
    // A worker is started with the gang's own arguments, so without the gangWorker test it would
    // count as a gang itself.
    return o.gangWorker.empty() && o.command != Command::kDevices &&
           (o.ports.size() > 1 || o.simBoards > 0);
}

std::vector<GangBoard> PlanBoards(const Options& o) {
    if (o.command == Command::kRead) {
        throw UsageError("read takes one board at a time, since every board would write " + o.file +
                         "; give one --port");
    }
    std::vector<GangBoard> boards;
    if (o.simBoards > 0) {
        for (int k = 1; k <= o.simBoards; ++k) boards.push_back({"sim-" + std::to_string(k), {}});
        return boards;
    }
    std::map<std::string, std::string> seen;
    for (const std::string& port : o.ports) {
        // Keyed by identity, with the port as first given as the value, for the message about a
        // second one.
        auto [place, fresh] = seen.emplace(PortIdentity(MappedPath(port)), port);
        if (!fresh) {
            std::string names = place->second == port
                                    ? port + " is given twice"
                                    : port + " and " + place->second + " are the same port";
            throw UsageError(names + "; each board needs a port of its own");
        }
        boards.push_back({port, port});
    }
    return boards;
}

}  // namespace knqp
