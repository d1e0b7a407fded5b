// A pseudo-terminal whose serving side a programmer opens as its serial port.
#pragma once

#include <string>

namespace sim {

class PseudoTerminal {
  public:
    // Throws std::system_error when no pseudo-terminal can be had.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int MasterFd() const { return master_; }  // non-blocking; -1 after HangUp
    const std::string& SlavePath() const { return slavePath_; }

    // Bytes written to the programmer that it has not read yet.
    int Unread() const;

    // Closes both of our ends: the programmer's side then reads end-of-file or an error.
    void HangUp();

  private:
    int master_ = -1;
    // Our own descriptor of the serving side. The programmer opens and closes the port for
    // every operation; while this stays open its close is no hang-up for us.
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace sim
