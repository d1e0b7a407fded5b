/*
 * Runs simulated boards inside this process and keeps a state file for each. Start takes a board's
 * lock, clears its state if asked and then starts it, so the file is not touched before the lock
 * is held. PortPath and Silence look boards up by an index from 0, so index 0 is "sim-1". Finish
 * stops the boards and empties the list, so both lookups return an empty string after it, and
 * Silence has to be asked before.
 */
#include "host/gang/sim_boards.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "host/cli/embedded_board.h"
#include "sim/board.h"
#include "sim/device_layout.h"

namespace knqp {
namespace {

// Relies on the embedded path ending in ".state": for board 3, "dir/X.state" loses its last six
// characters and becomes "dir/X-3.state". Board 1 keeps the path unchanged.
std::string StatePath(const std::string& deviceName, int board) {
    std::string path = EmbeddedStatePath(deviceName);
    if (path.empty() || board == 1) return path;
    const std::string suffix = ".state";
    return path.substr(0, path.size() - suffix.size()) + "-" + std::to_string(board) + suffix;
}

}  // namespace

struct SimBoards::Served {
    std::string name;
    std::unique_ptr<BoardLock> lock;  // released after the board has stopped
    std::unique_ptr<sim::Board> board;

    // Covers boards that Finish did not stop, such as those already running when a later one
    // failed to start. An exception must not leave a destructor, so a failed stop is dropped here.
    ~Served() {
        if (board && board->Running()) {
            try {
                board->Stop();
            } catch (const std::exception&) {
            }
        }
        board.reset();
    }
};

SimBoards::SimBoards() = default;
SimBoards::~SimBoards() = default;

bool SimBoards::Start(const formats::DeviceRecord& device, int count, bool reset,
                      std::string* error) {
    // On failure, boards started earlier in the loop stay in boards_ and are stopped when this
    // object is destroyed.
    for (int k = 1; k <= count; ++k) {
        std::string path = StatePath(device.name, k);
        if (path.empty()) {
            *error = "no place for the simulated boards' state: set HOME or XDG_STATE_HOME";
            return false;
        }
        std::error_code failed;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
        auto served = std::make_unique<Served>();
        served->name = "sim-" + std::to_string(k);
        // The same lock as a single knqp's embedded board: one programmer per board.
        bool busy = false;
        served->lock = BoardLock::Take(path, &busy, error);
        if (!served->lock) {
            if (busy) {
                *error = "the simulated " + device.name + " board " + served->name + " (" + path +
                         ") is in use by another knqp; try again when it is done";
            }
            return false;
        }
        // Done under the lock, so the state of a board in use elsewhere is not deleted. A file
        // that does not exist is already as good as reset.
        if (reset && unlink(path.c_str()) != 0 && errno != ENOENT) {
            *error = "cannot remove " + path + ": " + std::strerror(errno);
            return false;
        }
        sim::BoardOptions options;
        options.statePath = path;
        try {
            served->board = std::make_unique<sim::Board>(sim::LayoutFromRecord(device), options);
            served->board->Start();
        } catch (const std::exception& e) {
            *error = "the simulated board " + served->name + " cannot start: " + e.what() +
                     (reset ? "" : " (--sim-reset starts from blank boards)");
            return false;
        }
        boards_.push_back(std::move(served));
    }
    return true;
}

std::string SimBoards::PortPath(std::size_t board) const {
    return board < boards_.size() ? boards_[board]->board->PortPath() : std::string();
}

std::string SimBoards::Silence(std::size_t board) const {
    if (board >= boards_.size()) return {};
    const sim::Board& b = *boards_[board]->board;
    if (b.Answering() && !b.BootloaderErased()) return {};
    return "its bootloader was erased (by an erase or program from address 0); --sim-reset "
           "starts from blank boards";
}

bool SimBoards::Finish(std::string* error) {
    bool saved = true;
    // One board's failure does not keep the others from being stopped; the message names the first
    // that failed.
    for (auto& served : boards_) {
        try {
            served->board->Stop();
        } catch (const std::exception& e) {
            if (saved)
                *error = "the simulated board " + served->name +
                         " could not keep its memories: " + e.what();
            saved = false;
        }
    }
    boards_.clear();
    return saved;
}

}  // namespace knqp
