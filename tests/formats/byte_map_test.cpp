// The run-keeping byte map against std::map, the model it stands in for, filled in every order
// the host and the files bring bytes in.
#include "formats/byte_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

using Model = std::map<std::uint32_t, std::uint8_t>;

// Both must hold the same bytes and answer every look-up alike, at and around each byte.
void ExpectSame(const formats::ByteMap& map, const Model& model, const char* what) {
    ASSERT_EQ(map.size(), model.size()) << what;
    EXPECT_EQ(map.empty(), model.empty()) << what;
    Model walked;
    for (const auto& [address, value] : map) walked[address] = value;
    EXPECT_EQ(walked, model) << what;
    for (const auto& [address, value] : model) {
        for (std::uint32_t probe : {address - 1, address, address + 1}) {
            auto want = model.lower_bound(probe);
            auto got = map.lower_bound(probe);
            if (want == model.end()) {
                EXPECT_TRUE(got == map.end()) << what << " at 0x" << std::hex << probe;
            } else {
                ASSERT_FALSE(got == map.end()) << what << " at 0x" << std::hex << probe;
                EXPECT_EQ(got->first, want->first) << what << " at 0x" << std::hex << probe;
                EXPECT_EQ(got->second, want->second) << what << " at 0x" << std::hex << probe;
            }
            EXPECT_EQ(map.count(probe), model.count(probe)) << what;
            EXPECT_EQ(map.find(probe) == map.end(), model.find(probe) == model.end()) << what;
        }
    }
    if (!model.empty()) {
        EXPECT_EQ(map.Last(), model.rbegin()->first) << what;
    }
}

TEST(ByteMap, HoldsAndFindsWhatAMapWouldInAnyOrderOfFilling) {
    std::vector<std::uint32_t> addresses;
    // Two runs with a one-byte gap, a lone byte, a run at the top of the address space.
    for (std::uint32_t a = 0x100; a < 0x140; ++a) addresses.push_back(a);
    for (std::uint32_t a = 0x141; a < 0x160; ++a) addresses.push_back(a);
    addresses.push_back(0x8000);
    for (std::uint32_t a = 0xFFFFFFF0; a != 0; ++a) addresses.push_back(a);
    struct Order {
        const char* what;
        std::vector<std::uint32_t> addresses;
    };
    std::vector<Order> orders = {{"ascending", addresses}, {"descending", addresses}};
    std::reverse(orders[1].addresses.begin(), orders[1].addresses.end());
    std::mt19937 random(7);
    for (int k = 0; k < 3; ++k) {
        Order shuffled{"shuffled", addresses};
        std::shuffle(shuffled.addresses.begin(), shuffled.addresses.end(), random);
        orders.push_back(shuffled);
    }
    for (const Order& order : orders) {
        formats::ByteMap map;
        Model model;
        for (std::uint32_t a : order.addresses) {
            map[a] = static_cast<std::uint8_t>(a * 7);
            model[a] = static_cast<std::uint8_t>(a * 7);
        }
        ExpectSame(map, model, order.what);
        // The gap filled joins the runs on either side; an overwrite changes one byte only.
        map[0x140] = 0xAB;
        model[0x140] = 0xAB;
        map[0x120] = 0xCD;
        model[0x120] = 0xCD;
        ExpectSame(map, model, order.what);
        EXPECT_EQ(map, formats::ByteMap(model)) << order.what;
    }
}

TEST(ByteMap, InsertKeepsABytesFirstValueAsAMapDoes) {
    formats::ByteMap map{{0x10, 1}, {0x11, 2}};
    map.insert({0x11, 9});
    map.insert({0x12, 3});
    formats::ByteMap other{{0x0F, 4}, {0x10, 8}};
    map.insert(other.begin(), other.end());
    ExpectSame(map, Model{{0x0F, 4}, {0x10, 1}, {0x11, 2}, {0x12, 3}}, "inserted");
    EXPECT_NE(map, formats::ByteMap(Model{{0x0F, 4}, {0x10, 1}, {0x11, 2}, {0x12, 4}}));
}

TEST(ByteMap, RunsAddedWholeJoinTheirNeighboursAndOverlapsKeepTheFirstValue) {
    formats::ByteMap map{{0x10, 1}, {0x20, 2}};
    map.AddRun(0x11, {3, 4});           // joins the run before
    map.AddRun(0x1E, {5, 6});           // joins the run after
    map.AddRun(0x13, {7});              // touches the run before only
    map.AddRun(0x30, {});               // nothing
    map.AddRun(0x0F, {8, 9, 9});        // overlaps: only 0x0F is new
    Model model{{0x0F, 8}, {0x10, 1}, {0x11, 3}, {0x12, 4}, {0x13, 7},
                {0x1E, 5}, {0x1F, 6}, {0x20, 2}};
    ExpectSame(map, model, "added");
    EXPECT_EQ(map, formats::ByteMap(model));
    EXPECT_EQ(map.TakeRuns().size(), 2u);
    EXPECT_TRUE(map.empty());
}

}  // namespace
