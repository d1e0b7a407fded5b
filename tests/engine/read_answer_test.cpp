// A read answer belongs to its request: an answer that comes one request late, twice, or for
// another block must fail the area instead of landing in the image as the asked block's data.
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

std::uint32_t AddressOf(const Bytes& command) {
    return command[2] | command[3] << 8 | command[4] << 16;
}

std::uint8_t Pattern(std::uint32_t address) {
    return static_cast<std::uint8_t>(address * 7 + 3);
}

// The answer a healthy target gives to `command`, as if it had been asked for `address`.
Bytes AnswerFor(const Bytes& command, std::uint32_t address) {
    Bytes answer = Header(command[0], command[1], address);
    for (std::uint32_t i = 0; i < command[1]; ++i) answer.push_back(Pattern(address + i));
    return Frame(answer);
}

Bytes Healthy(const Bytes& command) {
    return AnswerFor(command, AddressOf(command));
}

class ReadAnswerTest : public EngineTest {
  protected:
    ReadAnswerTest() {
        Info().programEnd = 0xFFF;
        Info().programBytesPerAddress = 1;
        state.rangeStart = 0x800;
        state.rangeEnd = 0xFFF;
        Info().eepromStart = 0;
        Info().eepromEnd = 0xFF;
        Info().eepromBytesPerAddress = 1;
        Info().idStart = 0x200;
        Info().idEnd = 0x203;
        Info().configStart = 0x300000;
        Info().configEnd = 0x300003;
        Info().configBytesPerAddress = 1;
    }

    // Only `area` chosen.
    void Choose(int* area) {
        state.programSelected = state.eepromSelected = state.idSelected = state.configSelected = 0;
        *area = 1;
    }
};

// How a faulty target answers the `n`-th read command (from 1) of the area.
using Fault = std::function<Bytes(const Bytes& command, int n, int step)>;

struct FaultCase {
    const char* name;
    Fault fault;
    // The command whose answer gives it away, counted from 1, and the header that came back.
    int failsAt;
};

// Every fault shows at the second command: the first answer was right, the second is not.
const std::vector<FaultCase> kFaults = {
    {"answer sent twice",
     [](const Bytes& command, int n, int) {
         // Every answer after the doubled one then comes a request late.
         return n == 1 ? Concat({Healthy(command), Healthy(command)}) : Healthy(command);
     },
     2},
    {"answer carries the next block",
     [](const Bytes& command, int n, int step) {
         return n == 2 ? AnswerFor(command, AddressOf(command) + step) : Healthy(command);
     },
     2},
    {"answer of another command",
     [](const Bytes& command, int n, int) {
         Bytes other = command;
         other[0] = command[0] == 0x01 ? 0x04 : 0x01;
         return n == 2 ? AnswerFor(other, AddressOf(command)) : Healthy(command);
     },
     2},
    {"answer with another count",
     [](const Bytes& command, int n, int) {
         if (n != 2) return Healthy(command);
         // The same data bytes, under a count field that was not asked for.
         Bytes answer =
             Header(command[0], static_cast<std::uint8_t>(command[1] ^ 0x40), AddressOf(command));
         for (std::uint32_t i = 0; i < command[1]; ++i) answer.push_back(0x5A);
         return Frame(answer);
     },
     2},
    {"answer differs only in the upper address byte",
     [](const Bytes& command, int n, int) {
         return n == 2 ? AnswerFor(command, AddressOf(command) ^ 0x10000) : Healthy(command);
     },
     2},
};

struct AreaCase {
    const char* name;
    int* selected;
    std::uint8_t command;
    int step;
    std::uint32_t first;
    const char* heading;
    std::uint32_t kind;
};

TEST_F(ReadAnswerTest, AnswerForAnotherRequestFailsTheArea) {
    const std::vector<AreaCase> areas = {
        {"program memory", &state.programSelected, 0x01, 0x80, 0x800,
         "Program Memory (0x800 - 0xFFF)", kProgramMemory},
        {"EEPROM", &state.eepromSelected, 0x04, 0x40, 0, "EEPROM ", kEepromMemory},
        {"ID locations", &state.idSelected, 0x01, 1, 0x200, "User ID Memory ", kIdMemory},
        {"configuration", &state.configSelected, 0x06, 1, 0x300000, "Config Memory ",
         kConfigMemory},
    };
    for (const AreaCase& area : areas) {
        for (const FaultCase& fault : kFaults) {
            SCOPED_TRACE(std::string(area.name) + ", " + fault.name);
            Choose(area.selected);
            host.writes.clear();
            host.output.clear();
            host.changed.clear();
            transport.packets.clear();
            transport.input.clear();
            transport.notes.clear();
            int n = 0;
            const Fault f = fault.fault;
            const int step = area.step;
            transport.responder = [&n, f, step](const Bytes& command) {
                return f(command, ++n, step);
            };
            Programmer().Read();
            EXPECT_EQ(programmer->errorCode, 1);
            EXPECT_EQ(transport.PacketData().size(), static_cast<std::size_t>(fault.failsAt))
                << "no command after the wrong answer";
            // The blocks before the wrong answer are in the image, nothing of it or after it.
            std::uint32_t highest = 0;
            for (const testing_support::ImageCall& call : host.writes) {
                if (call.kind != area.kind) continue;
                highest =
                    std::max(highest, call.address + static_cast<std::uint32_t>(call.bytes.size()));
            }
            EXPECT_LE(highest, area.first + static_cast<std::uint32_t>(step))
                << "the wrong answer reached the image";
            const std::vector<Output> texts = {Message("Reading...."), Line(area.heading),
                                               Message("Serial Receive Error."),
                                               Line("Read failed.")};
            EXPECT_EQ(host.output, texts);
            ASSERT_EQ(transport.notes.size(), 1u);
            const std::string& note = transport.notes[0];
            EXPECT_EQ(note.rfind("answer header ", 0), 0u) << note;
            EXPECT_NE(note.find("to request"), std::string::npos) << note;
        }
    }
}

TEST_F(ReadAnswerTest, LineTraceNamesTheHeaderThatCameBack) {
    Choose(&state.programSelected);
    transport.responder = [](const Bytes& command) {
        return AnswerFor(command, AddressOf(command) + 0x80);
    };
    Programmer().Read();
    EXPECT_EQ(transport.notes,
              (std::vector<std::string>{"answer header 01 80 80 08 00 to request 01 80 00 08 00"}));
}

// The late answer of a failed run is still on the line when the next run asks its first block.
TEST_F(ReadAnswerTest, LateAnswerOfAnEarlierRunIsNotTheFirstBlock) {
    Choose(&state.programSelected);
    transport.responder = Healthy;
    transport.Queue(AnswerFor(Header(0x01, 0x80, 0xF80), 0xF80));
    Programmer().Read();
    EXPECT_EQ(programmer->errorCode, 1);
    EXPECT_TRUE(host.writes.empty());
    EXPECT_EQ(host.output.back(), Line("Read failed."));
}

TEST_F(ReadAnswerTest, AnswersThatBelongReadAsBefore) {
    for (int* area : {&state.programSelected, &state.eepromSelected, &state.idSelected,
                      &state.configSelected}) {
        Choose(area);
        host.output.clear();
        transport.notes.clear();
        transport.responder = Healthy;
        Programmer().Read();
        EXPECT_EQ(programmer->errorCode, 0);
        EXPECT_EQ(host.output.back(), Line("Read Succeeded"));
        EXPECT_TRUE(transport.notes.empty());
    }
}

}  // namespace
}  // namespace engine_test
