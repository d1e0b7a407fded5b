// What counts as read back: only the bytes the plug-in delivered into the images. The host fills
// the images with the file before a program, so a byte the plug-in never read holds the file's
// value there, and would pass for verified if the image's contents alone were looked at.
#include "host/cli/image_check.h"

#include <gtest/gtest.h>

namespace knqp {
namespace {

TEST(ImageCheck, AByteThePlugInNeverReadIsNoVerifiedByte) {
    const formats::DeviceDatabaseFile database = formats::ParseDeviceDatabase(
        "[[device]]\n"
        "name = \"SMALL\"\n"
        "family = 176\n"
        "program_end = 0x7FFF\n"
        "program_word_bytes = 2\n"
        "program_word_addresses = 2\n"
        "program_unit_addresses = 2\n"
        "program_writable = true\n"
        "hex.program = { hex_start = 0x000000, device_start = 0x000000, length = 0x8000 }\n",
        "small.toml");
    const DeviceAreas device(*database.Find("SMALL"));
    const AreaPlace& program = *device.Find(Area::kProgram);
    const Span span{Area::kProgram, 0x200, 0x20F};
    MemoryImage memory(program.kind, program.ImageAddress(program.first),
                       program.last - program.first + 1, nullptr);
    AreaData expected;
    for (std::uint32_t a = span.first; a <= span.last; ++a) {
        expected[Area::kProgram][a] = 0x5A;
        memory.Set(program.ImageAddress(a), 0x5A);  // the host's fill before the operation
    }
    // The plug-in's read delivers the first 12 bytes only.
    const std::vector<std::uint8_t> read(12, 0x5A);
    std::uint32_t done = 0;
    ASSERT_EQ(memory.WriteMemory(program.ImageAddress(span.first), 12, read.data(), &done), S_OK);
    ASSERT_EQ(done, 12u);
    const ImageOf image = [&](std::uint32_t kind) {
        return kind == program.kind ? &memory : nullptr;
    };
    for (Compare how : {Compare::kWholeSpans, Compare::kGivenBytes}) {
        const Comparison c = CompareWithImages({span}, expected, device, image, how);
        EXPECT_EQ(c.compared, 16u);
        EXPECT_EQ(c.differing, 4u);
        ASSERT_FALSE(c.first.empty());
        EXPECT_EQ(c.first[0].address, 0x20Cu);
        EXPECT_EQ(c.first[0].actual, -1);
    }
    AreaData collected;
    std::string missing;
    EXPECT_FALSE(CollectImages({span}, device, image, &collected, &missing));
    EXPECT_EQ(missing, "program 0x00020C");
}

}  // namespace
}  // namespace knqp
