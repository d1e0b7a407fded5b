/*
 * Writes time-stamped packets and notes to a text file, flushing after each line so that finished
 * lines survive if the process dies. Open sets the origin that later times are measured from;
 * while no file is open, packets and notes are dropped silently.
 */
#include "sim/traffic_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

TrafficLog::~TrafficLog() {
    Close();
}

void TrafficLog::Open(const std::string& path, Time origin) {
    Close();
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        throw std::runtime_error(path + ": cannot write the traffic log: " + std::strerror(errno));
    }
    origin_ = origin;
}

void TrafficLog::Close() {
    if (file_ != nullptr) std::fclose(file_);
    // Lets Close run again, as the destructor does after an explicit call.
    file_ = nullptr;
}

// Needs an open file. 1.5 seconds after the origin prints as 1.500000, padded to 11 columns.
void TrafficLog::Stamp(Time when, char direction) {
    const double seconds = std::chrono::duration<double>(when - origin_).count();
    std::fprintf(file_, "%11.6f %c", seconds, direction);
}

void TrafficLog::Bytes(Time when, char direction, const std::vector<std::uint8_t>& bytes,
                       const std::string& note) {
    if (file_ == nullptr) return;
    Stamp(when, direction);
    for (std::uint8_t byte : bytes) std::fprintf(file_, " %02X", byte);
    if (!note.empty()) std::fprintf(file_, "  # %s", note.c_str());
    std::fputc('\n', file_);
    std::fflush(file_);
}

void TrafficLog::Note(Time when, const std::string& text) {
    if (file_ == nullptr) return;
    Stamp(when, '#');
    std::fprintf(file_, " %s\n", text.c_str());
    std::fflush(file_);
}

}  // namespace sim
