// How knqp and knqp-sim write the files they are given: a regular file is replaced whole or not
// at all, keeping its mode; a symbolic link leads to the file that is replaced; anything else (a
// FIFO, a device, "-" for standard output) is written in place and never replaced.
#pragma once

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

// Why `path` cannot be written (its directory missing or closed to us); empty when it can be,
// as far as can be known before writing.
std::string OutputProblem(const std::string& path);

}  // namespace formats
