// Exit statuses of knqp and the error that ends a run with a usage or input problem.
#pragma once

#include <stdexcept>

namespace knqp {

constexpr int kExitSuccess = 0;  // the operation ended with its success text
constexpr int kExitFailed = 1;   // the operation failed, or the board differs from the file
constexpr int kExitUsage = 2;    // a usage or input error; the board was not touched
// The operation succeeded, but standard output closed on the way (its reader went away); the
// status a process ended by SIGPIPE would have.
constexpr int kExitOutputClosed = 141;

// A problem with what the user asked for or gave us; what() is the whole one-line message.
class UsageError : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

}  // namespace knqp
