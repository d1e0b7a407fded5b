// The Telnet side of an RFC 2217 port: 0xFF doubled in the data, commands taken out of it,
// wherever the far end's writes happen to be cut.
#include <gtest/gtest.h>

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

}  // namespace
