// The baud rates a host offers for the port, in the order of the Communications page's list.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

inline constexpr std::int32_t kBaudRates[] = {4800, 9600, 19200, 56000, 57600};

// "4800, 9600, 19200, 56000 or 57600", for the words that name the choice.
inline std::string BaudRatesText() {
    std::string text;
    for (std::size_t i = 0; i < std::size(kBaudRates); ++i) {
        if (i > 0) text += i + 1 == std::size(kBaudRates) ? " or " : ", ";
        text += std::to_string(kBaudRates[i]);
    }
    return text;
}

inline bool IsOfferedBaudRate(std::int64_t rate) {
    for (const std::int32_t offered : kBaudRates) {
        if (offered == rate) return true;
    }
    return false;
}
