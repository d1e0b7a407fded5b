// The Telnet side of an RFC 2217 port: 0xFF doubled in the data, commands taken out of it,
// wherever the far end's writes happen to be cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "transport/network_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TelnetStream, DataAndCommandsComeApartHoweverTheStreamIsCut) {
    // FF doubled, a DO COM-PORT, a baud answer whose value holds an escaped FF, a NOP.
    const Bytes stream = {0x0F, 0xFF, 0xFF, 0x04, 0xFF, 253, 44, 0xFF, 250, 44, 101, 0x00,
                          0x00, 0xFF, 0xFF, 0x01, 0xFF, 240, 0xFF, 241, 0xFF, 0xFF};
    const Bytes data = {0x0F, 0xFF, 0x04, 0xFF};
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        TelnetStream telnet;
        Bytes got;
        std::vector<TelnetStream::Command> commands;
        telnet.Take(stream.data(), cut, &got, &commands);
        telnet.Take(stream.data() + cut, stream.size() - cut, &got, &commands);
        EXPECT_EQ(got, data) << "cut at " << cut;
        ASSERT_EQ(commands.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(commands[0].verb, TelnetStream::kDo);
        EXPECT_EQ(commands[0].option, 44);
        EXPECT_EQ(commands[1].verb, TelnetStream::kSb);
        EXPECT_EQ(commands[1].payload, (Bytes{44, 101, 0x00, 0x00, 0xFF, 0x01}));
    }
}

TEST(TelnetStream, EscapeDoublesOnlyFF) {
    const Bytes bytes = {0xFF, 0x00, 0xFE, 0xFF, 0xFF};
    Bytes out;
    TelnetStream::Escape(bytes.data(), bytes.size(), &out);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Whatever the line carries, escaped and taken back in pieces of any size, is what was sent.
TEST(TelnetStream, EveryByteValueSurvivesEscapingAndAnyCutting) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 200; ++round) {
        Bytes line(1 + next() % 300);
        // Half of them 0xFF, so that doubled bytes meet every cut.
        for (auto& b : line) b = next() % 2 ? 0xFF : static_cast<std::uint8_t>(next());
        Bytes escaped;
        TelnetStream::Escape(line.data(), line.size(), &escaped);
        TelnetStream telnet;
        Bytes got;
        std::vector<TelnetStream::Command> commands;
        for (std::size_t at = 0; at < escaped.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + next() % 7, escaped.size() - at);
            telnet.Take(escaped.data() + at, piece, &got, &commands);
            at += piece;
        }
        ASSERT_EQ(got, line) << "round " << round;
        ASSERT_TRUE(commands.empty()) << "round " << round;
    }
}

}  // namespace
