// How knqp and knqp-sim write the files they are given: a regular file is replaced whole or not
// at all, keeping its mode; a symbolic link leads to the file that is replaced; anything else (a
// FIFO, a device, "-" for standard output) is written in place and never replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace formats {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws OutputError with the reason when anything is not written.
void WriteOutputFile(const std::string& path, const std::string& content);
// The same for what `produce` writes to the stream it is given, which is passed on as it comes
// rather than held whole (a 16 MiB image is a 46 MB HEX file).
void WriteOutputFile(const std::string& path, const std::function<void(std::ostream&)>& produce);

// An output opened before what it is to hold is known, so that a name or folder the system
// refuses is told before a board is read. A regular file's temporary is made at once beside it
// and takes its place at Commit; dropped uncommitted, or when Commit fails, nothing is left. A
// device, a FIFO or "-" is opened only at Commit and written in place.
class PendingOutput {
public:
    // Throws OutputError with the system's reason.
    explicit PendingOutput(const std::string& path);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Writes what `produce` writes and puts it in place; throws OutputError with the reason.
    void Commit(const std::function<void(std::ostream&)>& produce);
    const std::string& Path() const { return path_; }

private:
    void Discard();

    std::string path_;
    std::string target_;  // the file written, at the end of any links; empty: written in place
                          // at Commit (standard output, a Windows device)
    std::string temporary_;  // empty: written in place
    // The open temporary: its descriptor, or its handle on Windows; -1 when none is open.
    std::intptr_t open_ = -1;
};

// The device Windows opens for a file name (CON, AUX, NUL, COM1...: upper case), whatever its
// extension and folder; empty for the name of a file.
std::string WindowsDeviceName(const std::string& path);

// Why `path` cannot be written (its directory missing or closed to us); empty when it can be,
// as far as can be known before writing.
std::string OutputProblem(const std::string& path);

}  // namespace formats
