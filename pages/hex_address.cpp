/*
 * Parses a typed hexadecimal address in one pass from left to right. The output is written only on
 * success, so a caller's preset value survives a failure.
 */
#include "pages/hex_address.h"

namespace pages {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

bool ParseHexAddress(const char* text, std::int32_t* value) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // "0x" without a digit after it is the number 0 followed by other text.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    if (HexDigit(*p) < 0) return false;
    std::uint32_t magnitude = 0;
    for (; HexDigit(*p) >= 0; ++p) {
        // Above 0FFFFFFF another shift would lose the top digit, so the value sticks at FFFFFFFF.
        // For "100000000" the first eight digits give 10000000 and the ninth saturates it.
        magnitude = magnitude > 0x0FFFFFFFu ? 0xFFFFFFFFu : (magnitude << 4) | HexDigit(*p);
    }
    // Unsigned negation wraps, so "-1" becomes FFFFFFFF and is stored as -1.
    if (negative) magnitude = 0u - magnitude;
    *value = static_cast<std::int32_t>(magnitude);
    return true;
}

}  // namespace pages
