// An address field's text as the range check reads it, against the C library's reading of "%x"
// (magnitudes beyond 32 bits saturating before the sign applies).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "fuzz/hex_reading.h"
#include "pages/hex_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::int32_t value = 0;
    const bool read = pages::ParseHexAddress(text.c_str(), &value);
    const fuzz::HexReading reading = fuzz::ReadHex(text.c_str());
    FUZZ_CHECK(read == reading.read);
    if (read) FUZZ_CHECK(value == fuzz::Saturated32(reading));
    return 0;
}
