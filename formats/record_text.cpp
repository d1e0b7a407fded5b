#include "formats/record_text.h"

#include <cstdio>

#include "formats/intel_hex.h"

namespace formats {

void Fail(const std::string& name, int line, const std::string& what) {
    throw HexError(name + ":" + std::to_string(line) + ": " + what);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

std::vector<std::uint8_t> DecodeHexDigits(const std::string& digits, const std::string& name,
                                          int line) {
    if (digits.size() % 2 != 0) Fail(name, line, "odd number of hexadecimal digits");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = HexDigit(digits[i]);
        const int low = HexDigit(digits[i + 1]);
        if (high < 0 || low < 0) {
            const char bad = high < 0 ? digits[i] : digits[i + 1];
            Fail(name, line, std::string("'") + bad + "' is not a hexadecimal digit");
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace formats
