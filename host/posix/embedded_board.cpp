/*
 * Runs a simulated board inside the process and offers it as a port like a real one.
 * StartEmbeddedBoard finds the state file, takes a lock beside it, removes the state if a reset is
 * wanted, and then starts the board, which owns the lock from there on. Bind publishes the board's
 * pseudo-terminal through the environment, and Finish stops the board and reports whether its
 * memories were kept. The lock gives one process at a time the use of a state file.
 */
#include "host/cli/embedded_board.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "sim/board.h"
#include "sim/device_layout.h"

namespace knqp {
namespace {

// XDG_STATE_HOME counts only as an absolute path; otherwise HOME is used. An empty result means
// there is no place for the state, which StartEmbeddedBoard reports as an error.
std::string StateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/knqp";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.local/state/knqp";
    return {};
}

// Turns a device name into one plain file name, so that a slash in it cannot lead to another
// folder: "KV/1" becomes "KV_1.state". An empty name or one with a leading dot gets an underscore
// in front, which also keeps the file from being hidden.
std::string FileName(const std::string& deviceName) {
    std::string name;
    for (char c : deviceName) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    if (name.empty() || name[0] == '.') name.insert(0, "_");
    return name + ".state";
}

class EmbeddedBoard final : public BoardPort {
public:
    EmbeddedBoard(const formats::DeviceRecord& device, sim::BoardOptions options,
                  std::unique_ptr<BoardLock> lock)
        : name_(device.name), lock_(std::move(lock)),
          board_(sim::LayoutFromRecord(device), options) {}
    // Covers the paths on which Finish was not called. An exception leaving a destructor would end
    // the program, so a failure to stop is dropped here; Finish is the call that reports it.
    ~EmbeddedBoard() override {
        if (board_.Running()) {
            try {
                board_.Stop();
            } catch (const std::exception&) {
            }
        }
    }

    void Start() { board_.Start(); }
    // Its pseudo-terminal is made for this run and served under the number the plug-in keeps.
    int PortNumber() const override { return 0; }
    // The port's path is known only once the board has started, so Start has to come before Bind.
    void Bind(int chosen) override {
        setenv(("KNBOOT_COM" + std::to_string(chosen)).c_str(), board_.PortPath().c_str(), 1);
    }
    std::string Describe() const override { return "the embedded simulated " + name_ + " board"; }
    // An empty text means the board still answers with its bootloader in place, so the cause of
    // the silence lies elsewhere.
    std::string NoAnswerAdvice() const override {
        if (board_.Answering() && !board_.BootloaderErased()) return {};
        return "Its bootloader was erased (by an erase or program from address 0), so it no "
               "longer answers; --sim-reset starts again from a blank board.";
    }
    bool Finish(std::string* error) override {
        try {
            board_.Stop();
            return true;
        } catch (const std::exception& e) {
            *error = std::string("the embedded board could not keep its memories: ") + e.what();
            return false;
        }
    }

private:
    std::string name_;
    // Members are destroyed in reverse order of declaration, so this one must stay above board_.
    std::unique_ptr<BoardLock> lock_;  // released after the board has stopped
    sim::Board board_;
};

}  // namespace

// On null, either *busy is true and *error is left as it was, or *error holds the reason. The lock
// file stands beside the state file, so a reset can remove the state without touching the lock.
std::unique_ptr<BoardLock> BoardLock::Take(const std::string& statePath, bool* busy,
                                           std::string* error) {
    const std::string path = statePath + ".lock";
    *busy = false;
    // A holder that releases removes the file: the lock taken must be on the file the path
    // names now, or another knqp may take a new one beside it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_CLOEXEC matters here: an flock belongs to the open file description, and a child
        // program that inherited it would keep the lock held after this process closed its own
        // descriptor.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            *busy = true;
            return nullptr;
        }
        struct stat held {}, named {};
        // Example: A holds inode 7 and B has opened it too. A removes the file and closes, so B's
        // flock succeeds on a file without a name while C creates inode 8 at the path. B sees 7
        // against 8, or no file at all, and tries again.
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return std::unique_ptr<BoardLock>(new BoardLock(path, fd));
        }
        close(fd);
    }
    *error = "cannot take the lock " + path;
    return nullptr;
}

BoardLock::~BoardLock() {
    // Removed while still held, so that nobody takes it in between.
    unlink(path_.c_str());
    // Closing the descriptor gives up the flock.
    close(fd_);
}

std::string EmbeddedStatePath(const std::string& deviceName) {
    std::string dir = StateDirectory();
    return dir.empty() ? std::string() : dir + "/" + FileName(deviceName);
}

std::unique_ptr<BoardPort> StartEmbeddedBoard(const formats::DeviceRecord& device, bool reset,
                                              std::string* error) {
    std::string path = EmbeddedStatePath(device.name);
    if (path.empty()) {
        *error = "no place for the embedded board's state: set HOME or XDG_STATE_HOME";
        return nullptr;
    }
    std::error_code failed;
    // Needed before the lock, whose file lies in this directory. A directory that already exists
    // is no error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
    if (failed) {
        *error = "cannot make " + std::filesystem::path(path).parent_path().string() + ": " +
                 failed.message();
        return nullptr;
    }
    bool busy = false;
    std::unique_ptr<BoardLock> lock = BoardLock::Take(path, &busy, error);
    if (!lock) {
        if (busy) {
            *error = "the embedded " + device.name +
                     " board is in use by another knqp; try again when it is done";
        }
        return nullptr;
    }
    // Done only under the lock, so the state of a board in use is not removed. A state file that
    // does not exist is already blank, hence the exception for ENOENT.
    if (reset && unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = "cannot remove " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    sim::BoardOptions options;
    options.statePath = path;
    try {
        // The board takes over the lock. If construction or Start throws, unwinding destroys the
        // lock's owner and so releases it before the error is returned.
        auto board = std::make_unique<EmbeddedBoard>(device, options, std::move(lock));
        board->Start();
        return board;
    } catch (const std::exception& e) {
        *error = std::string("the embedded board cannot start: ") + e.what() +
                 (reset ? "" : " (--sim-reset starts from a blank board)");
        return nullptr;
    }
}

}  // namespace knqp
