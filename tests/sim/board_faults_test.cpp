// Each fault of a simulated board does what it says, at the packet or byte it names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "line_peer.h"

namespace simtest {
namespace {

using sim::Area;

sim::BoardOptions WithFault(const std::string& spec) {
    sim::BoardOptions options;
    options.faults.push_back(sim::ParseFault(spec));
    return options;
}

const Bytes kVersion = {0x00, 0x02};
const std::string kVersionAnswer = "0F 0F 00 02 01 00 0A F3 04";
const Bytes kEraseRow = {0x03, 0x40, 0x00, 0x08, 0x00};  // the row 0x800-0x83F

TEST(Faults, SpecsReadBackAndBadOnesAreRefused) {
    for (const char* spec :
         {"drop-byte:120", "silent-after:40", "late:3:4000", "hangup-after:10", "corrupt-packet:1",
          "garbage:7", "foreign:2", "drop-answer:5", "empty-answer:2", "empty-ack:3",
          "dup-answer:4", "wrong-address:5", "trickle:6:1500", "slow:2:3000"}) {
        EXPECT_EQ(sim::FaultSpec(sim::ParseFault(spec)), spec);
    }
    EXPECT_EQ(sim::ParseFault("late:3").delay, std::chrono::milliseconds(4000));
    for (const char* bad :
         {"drop-byte", "drop-byte:", "drop-byte:0", "drop-byte:x", "melt:3", "silent-after:4:100",
          "late:2:", ":5", "trickle:2", "trickle:2:0", "slow:2", "slow:2:0", "dup-answer:2:100",
          "empty-ack:0"}) {
        EXPECT_THROW(sim::ParseFault(bad), std::invalid_argument) << bad;
    }
}

TEST(Faults, AnswerBytesAreDroppedOrCorruptedByTheirNumber) {
    struct Case {
        const char* spec;
        const char* line;
    } cases[] = {
        {"drop-byte:3", "0F 0F 02 01 00 0A F3 04"},
        {"corrupt-byte:4", "0F 0F 00 03 01 00 0A F3 04"},
        {"corrupt-packet:1", "0F 0F 00 02 01 00 0B F3 04"},  // checksum of the true answer
        {"bad-checksum:1", "0F 0F 00 02 01 00 0A F2 04"},
    };
    for (const Case& c : cases) {
        RunningBoard running(TestLayout(), WithFault(c.spec));
        running.line->Send(Frame(kVersion));
        EXPECT_EQ(Hex(running.line->Read((std::strlen(c.line) + 1) / 3)), c.line) << c.spec;
        // One fault, one place: the next answer is whole.
        EXPECT_EQ(Hex(running.line->Exchange(kVersion)), kVersionAnswer) << c.spec;
    }
}

TEST(Faults, ALostPacketIsNotCarriedOutALostAnswerIs) {
    for (const char* spec : {"drop-packet:2", "drop-answer:2"}) {
        RunningBoard running(TestLayout(), WithFault(spec));
        EXPECT_EQ(Hex(running.line->Exchange(kVersion)), kVersionAnswer);
        running.line->Send(Frame(kEraseRow));
        // In order: an answer to the erase would come first, and the erase is done by then.
        EXPECT_EQ(Hex(running.line->Exchange(kVersion)), kVersionAnswer) << spec;
        const std::uint8_t expected = std::string(spec) == "drop-packet:2" ? Pattern(0x800) : 0xFF;
        EXPECT_EQ(running.board.Memory().Bytes(Area::kProgram)[0x800], expected) << spec;
    }
}

TEST(Faults, AnswersReplacedRepeatedOrMovedToAnotherBlock) {
    const Bytes zeros = {0x02, 0x01, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};  // at 0x800
    const Bytes readAt800 = {0x01, 0x08, 0x00, 0x08, 0x00};
    struct Case {
        const char* spec;
        Bytes command;
        std::string line;
        std::uint8_t at800;  // what program memory then holds at 0x800
    } cases[] = {
        {"empty-answer:1", zeros, "0F 0F 04", 0x00},
        {"empty-ack:1", zeros, "0F 0F 04", Pattern(0x800)},  // acknowledged, never written
        {"dup-answer:1", kEraseRow, "0F 0F 03 FD 04 0F 0F 03 FD 04", 0xFF},
        // The header and data of 0x808-0x80F, asked for 0x800-0x807.
        {"wrong-address:1", readAt800, "0F 0F 01 08 08 08 00 3B 42 49 50 57 5E 65 6C 4B 04",
         Pattern(0x800)},
        {"wrong-address:1", kEraseRow, "0F 0F 03 FD 04", 0xFF},  // only reads are moved
    };
    for (const Case& c : cases) {
        RunningBoard running(TestLayout(), WithFault(c.spec));
        running.line->Send(Frame(c.command));
        // As many bytes as expected; any more would spoil the version exchange below.
        const std::size_t count = (std::string(c.line).size() + 1) / 3;
        EXPECT_EQ(Hex(running.line->Read(count)), c.line) << c.spec;
        EXPECT_EQ(running.board.Memory().Bytes(Area::kProgram)[0x800], c.at800) << c.spec;
        EXPECT_EQ(Hex(running.line->Exchange(kVersion)), kVersionAnswer) << c.spec;
    }
}

TEST(Faults, AWrongAddressPastTheEndOfAMemoryStillNamesTheNextBlock) {
    RunningBoard running(TestLayout(), WithFault("wrong-address:1"));
    Bytes answer;
    ASSERT_TRUE(Unframe(running.line->Exchange({0x04, 0x40, 0xC0, 0x00, 0x00}), answer));
    ASSERT_EQ(answer.size(), 5u + 64u);
    EXPECT_EQ(Hex(Bytes(answer.begin(), answer.begin() + 5)), "04 40 00 01 00");
    const sim::DeviceMemory memory = running.board.Memory();
    const std::vector<std::uint8_t>& eeprom = memory.Bytes(Area::kEeprom);
    EXPECT_EQ(Bytes(answer.begin() + 5, answer.end()), Bytes(eeprom.begin() + 0xC0, eeprom.end()));
}

// Both faults that take time hold back every answer from their packet on: trickle spaces its
// bytes, slow delays it whole.
TEST(Faults, TrickleAndSlowHoldBackEveryAnswerFromTheirPacketOn) {
    struct Step {
        Bytes command;
        std::string line;
        std::chrono::milliseconds least, most;
    };
    const struct {
        const char* fault;
        std::vector<Step> steps;
    } cases[] = {
        {"trickle:2:150",
         {{kVersion, kVersionAnswer, 0ms, 500ms},
          {kEraseRow, "0F 0F 03 FD 04", 4 * 150ms, 3s},  // five bytes, four gaps
          {kVersion, kVersionAnswer, 8 * 150ms, 4s}}},
        {"slow:2:400",
         {{kVersion, kVersionAnswer, 0ms, 300ms},
          {kEraseRow, "0F 0F 03 FD 04", 400ms, 2s},
          {kVersion, kVersionAnswer, 400ms, 2s}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        RunningBoard running(TestLayout(), WithFault(c.fault));
        for (const Step& step : c.steps) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(Hex(running.line->Exchange(step.command, 6s)), step.line);
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_GE(took, step.least) << step.line;
            EXPECT_LT(took, step.most) << step.line;
        }
    }
}

// However short the gap, a trickled byte goes out on its own, not with the next ones.
TEST(Faults, TrickledBytesAreNotHandedOverTogether) {
    RunningBoard running(TestLayout(), WithFault("trickle:1:1"));
    running.line->Send(Frame({0x01, 0x80, 0x00, 0x08, 0x00}));
    const std::size_t answerBytes = 2 + 5 + 128 + 1 + 1;
    const auto pieces = running.line->ReadPieces(answerBytes);
    std::size_t got = 0, alone = 0;
    for (const auto& piece : pieces) {
        got += piece.bytes.size();
        if (piece.bytes.size() == 1) ++alone;
    }
    ASSERT_EQ(got, answerBytes);
    // A reader that was late may find two at once; most must come one by one.
    EXPECT_GE(alone, answerBytes / 2) << pieces.size() << " pieces";
}

TEST(Faults, SilentAfterAPacketNeitherAnswersNorWrites) {
    const std::string log = testing::TempDir() + "silent-" + std::to_string(getpid()) + ".log";
    sim::BoardOptions options = WithFault("silent-after:2");
    options.logPath = log;
    RunningBoard running(TestLayout(), options);
    LinePeer& line = *running.line;
    EXPECT_EQ(Hex(line.Exchange(kVersion)), kVersionAnswer);
    EXPECT_EQ(Hex(line.Exchange(kEraseRow)), "0F 0F 03 FD 04");
    line.Send(Frame({0x02, 0x01, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    line.Send(Frame(kVersion));
    line.Send(Frame(kVersion));  // in once the one before it has been dealt with
    EXPECT_EQ(LoggedOnceThereAre(log, '>', 5).size(), 5u);
    EXPECT_EQ(LoggedOnceThereAre(log, '<', 0).size(), 2u);
    EXPECT_EQ(running.board.Memory().Bytes(Area::kProgram)[0x800], 0xFF);
    running.line.reset();
    running.board.Stop();
    std::remove(log.c_str());
}

TEST(Faults, ForeignPacketOrGarbageComeWhereTheAnswerWas) {
    {
        RunningBoard running(TestLayout(), WithFault("foreign:1"));
        running.line->Send(Frame(kEraseRow));
        EXPECT_EQ(Hex(running.line->Read(10)), "0F 0F 83 7D 04 0F 0F 03 FD 04");
    }
    {
        RunningBoard running(TestLayout(), WithFault("garbage:1"));
        running.line->Send(Frame(kEraseRow));
        const Bytes garbage = running.line->Read(16);
        EXPECT_EQ(garbage.size(), 16u);
        EXPECT_EQ(Hex(garbage).find("0F 0F 03 FD 04"), std::string::npos) << Hex(garbage);
        EXPECT_EQ(running.board.Memory().Bytes(Area::kProgram)[0x800], 0xFF);  // carried out
        // Nothing more than the garbage: the next answer on the line is the next packet's.
        EXPECT_EQ(Hex(running.line->Exchange(kVersion)), kVersionAnswer);
    }
}

TEST(Faults, HangUpAfterTheAnswerEndsTheLine) {
    RunningBoard running(TestLayout(), WithFault("hangup-after:1"));
    EXPECT_EQ(Hex(running.line->Exchange(kVersion)), kVersionAnswer);
    EXPECT_TRUE(running.line->HungUp(2s));
}

TEST(Faults, ALateAnswerComesAfterTheTimeOut) {
    RunningBoard running(TestLayout(), WithFault("late:1"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Hex(running.line->Exchange(kVersion, 30s)), kVersionAnswer);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3600ms);
}

}  // namespace
}  // namespace simtest
