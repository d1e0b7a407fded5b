// The S-record and raw binary readers on arbitrary input. An S-record file they accept must come
// back unchanged through the writer; so must any binary image.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "formats/motorola_srec.h"
#include "formats/raw_binary.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (size > 0) {
        std::istringstream in(input);
        const formats::HexFile image =
            formats::ParseRawBinary(in, "fuzz.bin", static_cast<std::uint32_t>(data[0]) << 12);
        FUZZ_CHECK(image.chunks.size() == 1 && image.chunks[0].bytes.size() == size);
        std::ostringstream out;
        formats::WriteRawBinary(out, image.Bytes());
        FUZZ_CHECK(out.str() == input);
    }
    std::istringstream in(input);
    formats::HexFile file;
    try {
        file = formats::ParseMotorolaSrec(in, "fuzz.s19");
    } catch (const formats::HexError& error) {
        FUZZ_CHECK(std::string(error.what()).rfind("fuzz.s19:", 0) == 0);
        return 0;
    }
    const auto bytes = file.Bytes();
    std::ostringstream out;
    formats::WriteMotorolaSrec(out, bytes);
    std::istringstream again(out.str());
    FUZZ_CHECK(formats::ParseMotorolaSrec(again, "again.s19").Bytes() == bytes);
    return 0;
}
