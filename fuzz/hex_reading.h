// What "%x" makes of a text, worked out with the C library's own hexadecimal reading rather
// than with the code under test: blanks, a sign, a 0x prefix, digits up to the first other
// character.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

struct HexReading {
    bool read = false;  // the text begins with a number
    bool negative = false;
    std::uint64_t magnitude = 0;  // saturated at UINT64_MAX
};

inline HexReading ReadHex(const char* text) {
    HexReading reading;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 16);
    reading.read = end != text;
    if (!reading.read) return reading;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    reading.negative = *p == '-';
    // strtoull hands back the negated value, or UINT64_MAX for any overflow.
    if (errno == ERANGE) {
        reading.magnitude = UINT64_MAX;
    } else {
        reading.magnitude = reading.negative ? 0ull - value : value;
    }
    return reading;
}

// The 32-bit value of a reading whose magnitude saturates at FFFFFFFF before the sign applies.
inline std::int32_t Saturated32(const HexReading& reading) {
    const std::uint32_t magnitude = reading.magnitude > 0xFFFFFFFFull
                                        ? 0xFFFFFFFFu
                                        : static_cast<std::uint32_t>(reading.magnitude);
    return static_cast<std::int32_t>(reading.negative ? 0u - magnitude : magnitude);
}

}  // namespace fuzz
