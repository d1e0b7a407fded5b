/*
 * Runs a simulated board on its own thread. Start loads the saved memory, opens the log, terminal,
 * link and wake-up pipe, and launches Serve, which hands the shared memory and counters to a
 * LineServer. Stop sets a flag, wakes that loop through the pipe, joins the thread, and only then
 * closes what it used and saves the memory. The mutex guards the memory, counters and port path,
 * so the accessors that take it can be called while the board serves. Start and Stop are not
 * guarded against each other and belong to one controlling thread.
 */
#include "sim/board.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "formats/intel_hex.h"
#include "sim/line_server.h"
#include "sim/memory_hex.h"
#include "sim/pseudo_terminal.h"
#include "sim/state_file.h"

namespace sim {
namespace {

// The link may replace an old link, never a file or directory of someone else.
void MakeLink(const std::string& link, const std::string& target) {
    struct stat info {};
    // lstat looks at the link itself, so a link left dangling by an earlier run is found and
    // replaced too; stat would report it as absent.
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            throw std::runtime_error(link + ": exists and is not a symbolic link; not replaced");
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        throw std::runtime_error(link + ": cannot make the link: " + std::strerror(errno));
    }
}

}  // namespace

Board::Board(DeviceLayout layout, BoardOptions options)
    : options_(std::move(options)), memory_(std::move(layout)) {}

Board::~Board() {
    try {
        Stop();
    } catch (const std::exception&) {
        // A destructor cannot report; Stop() called by the owner can.
    }
}

void Board::Start() {
    if (Running()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!options_.statePath.empty()) LoadState(options_.statePath, memory_);
        // Decided once per reset: erasing the bootloader while the board runs does not change it
        // until the next Start.
        answering_ = !memory_.bootloaderErased;
        counters_ = {};
    }
    const auto origin = LinePacer::Clock::now();
    std::unique_ptr<PseudoTerminal> terminal;
    // The terminal stays in a local until every step that can throw in this block has passed, so a
    // failure here leaves terminal_ empty.
    try {
        if (!options_.logPath.empty()) log_.Open(options_.logPath, origin);
        terminal = std::make_unique<PseudoTerminal>();
        if (!options_.linkPath.empty()) MakeLink(options_.linkPath, terminal->SlavePath());
        // Non-blocking, so that Stop can never hang while writing its wake-up byte. At this point
        // the link already exists and has to be removed again on failure.
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            if (!options_.linkPath.empty()) unlink(options_.linkPath.c_str());
            throw std::runtime_error(std::string("cannot start the board: ") +
                                     std::strerror(errno));
        }
    } catch (...) {
        log_.Close();
        throw;
    }
    terminal_ = std::move(terminal);
    {
        std::lock_guard<std::mutex> guard(lock_);
        portPath_ = terminal_->SlavePath();
    }
    log_.Note(origin, "board " + memory_.Layout().name + " on " + portPath_ +
                          (answering_ ? "" : ": its bootloader was erased, it will not answer"));
    // Must be cleared before the thread starts; after an earlier Stop it is still true and would
    // end the new loop.
    stop_ = false;
    thread_ = std::thread(&Board::Serve, this);
}

// Body of the thread. The server works on the board's own members by reference, which is why Stop
// must join before it closes or resets any of them.
void Board::Serve() {
    LineServer server(memory_, counters_, lock_, options_, log_, answering_);
    server.Run(*terminal_, wake_[0], stop_);
}

void Board::Stop() {
    if (!Running()) return;
    // Set before the wake-up byte is written, so that a loop woken by the byte already finds the
    // flag true.
    stop_ = true;
    const char wake = 1;
    if (write(wake_[1], &wake, 1) < 0) {
        // The pipe cannot be full of more than wake-ups; the loop sees stop_ next round.
    }
    thread_.join();
    if (!options_.linkPath.empty()) unlink(options_.linkPath.c_str());
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
    terminal_.reset();
    // Counters() takes the lock itself, and the mutex is not recursive, so this has to come before
    // the guard below.
    const TrafficCounters counters = Counters();
    log_.Note(LinePacer::Clock::now(), "bytes received " + std::to_string(counters.bytesReceived) +
                                           ", sent " + std::to_string(counters.bytesSent) +
                                           ", flash busy " +
                                           std::to_string(counters.flashBusy.count()) + " us");
    log_.Close();
    std::lock_guard<std::mutex> guard(lock_);
    portPath_.clear();
    // Saving comes last because it may throw: by then the thread is joined and everything is
    // closed, so the board is stopped even if the file cannot be written.
    if (!options_.statePath.empty()) SaveState(options_.statePath, memory_);
}

std::string Board::PortPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    return portPath_;
}

DeviceMemory Board::Memory() const {
    std::lock_guard<std::mutex> guard(lock_);
    return memory_;
}

// Checks all areas before copying one, so a refused memory leaves the board unchanged. Only the
// sizes are compared. The erased flag is taken over as well, but affects whether the board answers
// only from the next Start.
void Board::SetMemory(const DeviceMemory& memory) {
    std::lock_guard<std::mutex> guard(lock_);
    for (Area area : kAreas) {
        if (memory.Bytes(area).size() != memory_.Bytes(area).size()) {
            throw std::invalid_argument("memory of another layout than " + memory_.Layout().name);
        }
    }
    for (Area area : kAreas) memory_.Bytes(area) = memory.Bytes(area);
    memory_.bootloaderErased = memory.bootloaderErased;
}

void Board::LoadHex(const std::string& path) {
    // Read before the lock is taken, so a long file does not hold up the serving thread and a
    // malformed one changes nothing.
    formats::HexFile file = formats::ReadIntelHex(path);
    std::lock_guard<std::mutex> guard(lock_);
    sim::LoadHex(file, memory_);
}

void Board::DumpHex(const std::string& path) const {
    // Memory() copies under the lock; the file is then written from the copy while the board goes
    // on serving.
    formats::WriteIntelHexFile(path, HexBytes(Memory()));
}

TrafficCounters Board::Counters() const {
    std::lock_guard<std::mutex> guard(lock_);
    return counters_;
}

bool Board::BootloaderErased() const {
    std::lock_guard<std::mutex> guard(lock_);
    return memory_.bootloaderErased;
}

}  // namespace sim
