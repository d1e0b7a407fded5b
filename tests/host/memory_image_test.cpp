// The host's memory images: as large as the device's area, with storage only once a byte is
// stored, so an operation that moves no data (enable) costs nothing on a 16 MiB device.
#include <gtest/gtest.h>

#include "host/ide/memory_image.h"

namespace {

TEST(MemoryImage, StorageComesWithTheFirstByteStored) {
    knqp::MemoryImage image(0x1, 0x200, 16u << 20, nullptr);
    EXPECT_FALSE(image.HasStorage());
    std::uint8_t read[4] = {};
    std::uint32_t done = 0;
    ASSERT_EQ(image.ReadMemory(0xFFFFFF, 4, read, &done), S_OK);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(read[0], 0xFF);
    EXPECT_FALSE(image.WrittenByPlugin(0x300));
    image.Clear();
    EXPECT_FALSE(image.HasStorage()) << "reading and clearing an image make no storage";

    const std::uint8_t bytes[2] = {0x12, 0x34};
    ASSERT_EQ(image.WriteMemory(0x1000, 2, bytes, &done), S_OK);
    EXPECT_EQ(done, 2u);
    EXPECT_TRUE(image.HasStorage());
    EXPECT_EQ(image.Get(0x1001), 0x34);
    EXPECT_TRUE(image.WrittenByPlugin(0x1000));
    EXPECT_FALSE(image.WrittenByPlugin(0x1002));
    EXPECT_EQ(image.Get(0x1002), 0xFF);
    // Outside the area nothing is stored.
    ASSERT_EQ(image.WriteMemory(0x100, 2, bytes, &done), S_OK);
    EXPECT_EQ(done, 0u);
}

}  // namespace
