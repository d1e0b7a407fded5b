// What the line-based image formats share: a record's hexadecimal digits, and a failure named
// by the file and the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// Throws HexError "name:line: what".
[[noreturn]] void Fail(const std::string& name, int line, const std::string& what);

// 0 to 15 for a hexadecimal digit of either case; -1 for anything else.
int HexDigit(char c);

// "0x0E"
std::string Hex2(unsigned value);

// The bytes that pairs of digits spell; throws HexError for an odd number of them or a
// character that is no digit.
std::vector<std::uint8_t> DecodeHexDigits(const std::string& digits, const std::string& name,
                                          int line);

}  // namespace formats
