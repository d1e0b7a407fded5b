// knqp's reason when the board did not answer as it should, told from what the transport saw
// of the line: every text of it lives here, for the hint on standard error and the JSON
// record's error alike.
#pragma once

#include <string>

#include "host/cli/board_port.h"

namespace knqp {

// `port`: how the user knows the port; `noAnswerAdvice`: the port's own advice for a board that
// never answered (empty: the general one).
std::string LineFailureHint(const PortReport& report, const std::string& port, int baud,
                            const std::string& device, const std::string& noAnswerAdvice);

}  // namespace knqp
