// Files of any format: which format a name says, and several files merged into one image.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "formats/image_file.h"
#include "formats/motorola_srec.h"
#include "formats/raw_binary.h"

namespace {

using formats::ImageFormat;

TEST(ImageFile, TheNameSaysTheFormat) {
    // Case is ignored and the last extension of the last path component counts: dots in directory
    // names do not, nor does the leading dot of ".bin". Whatever is not recognised, "-" included,
    // is Intel HEX.
    const std::pair<const char*, ImageFormat> cases[] = {
        {"a.hex", ImageFormat::kIntelHex},       {"dir.s19/a.IHX", ImageFormat::kIntelHex},
        {"a.S19", ImageFormat::kMotorolaSrec},   {"a.s28", ImageFormat::kMotorolaSrec},
        {"a.s37", ImageFormat::kMotorolaSrec},   {"out/a.srec", ImageFormat::kMotorolaSrec},
        {"a.mot", ImageFormat::kMotorolaSrec},   {"a.bin", ImageFormat::kRawBinary},
        {"-", ImageFormat::kIntelHex},           {"firmware", ImageFormat::kIntelHex},
        {"a.bin.txt", ImageFormat::kIntelHex},   {"build.bin/firmware", ImageFormat::kIntelHex},
        {".bin", ImageFormat::kIntelHex},
    };
    for (const auto& [name, format] : cases) {
        EXPECT_EQ(formats::FormatOfName(name), format) << name;
    }
    EXPECT_EQ(formats::FormatNamed("SREC"), ImageFormat::kMotorolaSrec);
    EXPECT_EQ(formats::FormatNamed("bin"), ImageFormat::kRawBinary);
    EXPECT_EQ(formats::FormatNamed("hex"), ImageFormat::kIntelHex);
    // Names of formats are a separate set from file extensions: s19 is known as an extension but
    // names no format, so the result is empty.
    EXPECT_FALSE(formats::FormatNamed("s19"));
}

formats::HexFile Srec(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    return formats::ParseMotorolaSrec(in, name);
}

// A raw binary carries no addresses; `offset` is where its first byte goes.
formats::HexFile Binary(const std::string& data, const std::string& name, std::uint32_t offset) {
    std::istringstream in(data);
    return formats::ParseRawBinary(in, name, offset);
}

// The order of `files` matters: the later file is reported as overlapping the earlier one.
std::string Conflict(const std::vector<const formats::HexFile*>& files) {
    try {
        formats::RefuseConflicts(files);
    } catch (const formats::HexError& error) {
        return error.what();
    }
    return "<accepted>";
}

TEST(ImageFile, FilesThatGiveAnAddressTwoValuesAreNamedBoth) {
    // 0x1000..0x1002 = 01 02 03 on line 2 of a.s19.
    const formats::HexFile a = Srec("S00600004844521B\nS1061000010203E3\nS9030000FC\n", "a.s19");
    // Shares 0x1001 and 0x1002 with a.s19, with equal values, and adds 0x1003.
    const formats::HexFile agrees = Binary("\x02\x03\x04", "b.bin", 0x1001);
    // Agrees at 0x1001 and differs at 0x1002 (07 against 03), so the message must name the second
    // address, not the start of the overlap.
    const formats::HexFile clashes = Binary("\x02\x07", "c.bin", 0x1001);
    // Far from the others, and after them: only a run that reaches back may be compared.
    const formats::HexFile apart = Binary(std::string(0x100, '\x55'), "d.bin", 0x0F00);
    // d.bin covers 0x0F00 to 0x0FFF and so ends right before a.s19 begins.
    EXPECT_EQ(Conflict({&a, &agrees, &apart}), "<accepted>");
    EXPECT_EQ(Conflict({&a, &clashes}), "c.bin: overlaps a.s19:2 with other data at 0x00001002");
    EXPECT_EQ(Conflict({&clashes, &a}), "a.s19:2: overlaps c.bin with other data at 0x00001002");
    // Where two earlier files agree, the later of them is named.
    EXPECT_EQ(Conflict({&a, &agrees, &clashes}),
              "c.bin: overlaps b.bin with other data at 0x00001002");
    // One byte longer than d.bin: its last byte falls on 0x1000, where 0x55 meets 01.
    const formats::HexFile reaches = Binary(std::string(0x101, '\x55'), "e.bin", 0x0F00);
    EXPECT_EQ(Conflict({&a, &reaches}), "e.bin: overlaps a.s19:2 with other data at 0x00001000");
}

}  // namespace
