// The resident bootloader's block: the board answers until its next reset, never after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "line_peer.h"

namespace simtest {
namespace {

// Checks when the simulated board loses its bootloader. Commands from 0x200 up, and reads inside
// the block, leave it alone, while an erase or write that touches the bytes below 0x200 marks it
// erased. The running board goes on answering; the mark travels through the state file to a second
// board, which stays silent.
const Bytes kVersionAnswer = {0x0F, 0x0F, 0x00, 0x02, 0x01, 0x00, 0x0A, 0xF3, 0x04};

TEST(BootBlock, CommandsOutsideItLeaveTheBootloaderAlone) {
    RunningBoard running(TestLayout());
    LinePeer& line = *running.line;
    // Erases from 0x200, the first address past the block, so a boundary set one row too high
    // would show here.
    EXPECT_EQ(Hex(line.Exchange({0x03, 0x40, 0x00, 0x02, 0x00})), "0F 0F 03 FD 04");
    EXPECT_EQ(Hex(line.Exchange({0x02, 0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0})),
              "0F 0F 02 FE 04");
    // Reads from address 0, inside the block; the 20 characters compared are the seven bytes of
    // frame start and header.
    EXPECT_EQ(Hex(line.Exchange({0x01, 0x80, 0x00, 0x00, 0x00})).substr(0, 20),
              "0F 0F 01 80 00 00 00");
    EXPECT_FALSE(running.board.BootloaderErased());
}

TEST(BootBlock, ErasedOrOverwrittenItAnswersUntilTheNextReset) {
    const std::string state =
        testing::TempDir() + "boot_block-" + std::to_string(getpid()) + ".state";
    std::filesystem::remove(state);
    const std::string log = testing::TempDir() + "boot_block-" + std::to_string(getpid()) + ".log";
    struct Case {
        const char* what;
        Bytes command;
        Bytes acknowledgement;
    } cases[] = {
        {"erase of its top row", {0x03, 0x40, 0xC0, 0x01, 0x00}, {0x0F, 0x0F, 0x03, 0xFD, 0x04}},
        {"write of its last byte",
         {0x02, 0x01, 0xF8, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         {0x0F, 0x0F, 0x02, 0xFE, 0x04}},
    };
    // The state file is removed on each pass, or the second case would start with the block
    // already erased.
    for (const Case& c : cases) {
        std::filesystem::remove(state);
        sim::BoardOptions options;
        options.statePath = state;
        {
            RunningBoard running(TestLayout(), options);
            EXPECT_EQ(running.line->Exchange(c.command), c.acknowledgement) << c.what;
            EXPECT_TRUE(running.board.BootloaderErased()) << c.what;
            EXPECT_EQ(running.line->Exchange({0x00, 0x02}), kVersionAnswer) << c.what;
            running.line.reset();
            running.board.Stop();
        }
        // Logging begins with the second board, so the first one's answers cannot spoil the count
        // of zero below.
        options.logPath = log;
        sim::Board board(TestLayout(), options);
        board.Start();
        EXPECT_FALSE(board.Answering()) << c.what;
        LinePeer line(board.PortPath());
        line.Send(Frame({0x00, 0x02}));
        // Once this second packet is logged the first has been dealt with, so a missing answer to
        // the first is not just a late one.
        line.Send(Frame({0x00, 0x02}));
        EXPECT_EQ(LoggedOnceThereAre(log, '>', 2).size(), 2u) << c.what;
        EXPECT_EQ(LoggedOnceThereAre(log, '<', 0).size(), 0u) << c.what;
        board.Stop();
        options.logPath.clear();
    }
    std::filesystem::remove(state);
    std::filesystem::remove(log);
}

}  // namespace
}  // namespace simtest
