// What a program or erase leaves on a target whose memories behave as flash: only the chosen
// areas and the chosen range change, and the target ends holding the image there.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/flash_target.h"

namespace engine_test {
namespace {

// Image bytes step by at least 3 from one address to the next, so no 8-byte block is all 0xFF and
// left out as blank. The shifted part makes pages differ: 0x800 gives 0x09 and 0x900 gives 0x0A,
// where address * 3 + 1 alone would give 0x01 for both.
std::uint8_t Pattern(std::uint32_t address) {
    return static_cast<std::uint8_t>(address * 3 + (address >> 8) + 1);
}

// Addresses of the 64-address rows that hold `first` to `last`.
std::vector<std::uint32_t> Rows(std::uint32_t first, std::uint32_t last) {
    // `last` is inclusive, and `first` must itself be a row address, since the list steps from it
    // without aligning. 0x800 to 0x8C0 gives four rows.
    std::vector<std::uint32_t> rows;
    for (std::uint32_t a = first; a <= last; a += 64) rows.push_back(a);
    return rows;
}

// Start addresses of the 8-byte program blocks, `last` included: 0x820 to 0x878 gives 12.
std::vector<std::uint32_t> Blocks(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t a = first; a <= last; a += 8) blocks.push_back(a);
    return blocks;
}

// EEPROM 0x00-0x0F, program memory 0x000-0xFFF, ID locations 0x200000-0x200007, configuration
// bytes 0x300000-0x300001; every area chosen, the range 0x800-0xFFF; a patterned image.
class ProgramScopeTest : public EngineTest {
  protected:
    ProgramScopeTest() {
        DeviceInfo& info = Info();
        info.eepromEnd = 0x0F;
        info.eepromBytesPerAddress = 1;
        info.programEnd = 0xFFF;
        info.programBytesPerAddress = 1;
        info.idStart = 0x200000;
        info.idEnd = 0x200007;
        info.configStart = 0x300000;
        info.configEnd = 0x300001;
        info.configBytesPerAddress = 1;
        state.rangeStart = 0x800;
        state.rangeEnd = 0xFFF;
        state.programSelected = state.eepromSelected = state.idSelected = state.configSelected = 1;
        state.operationCode = 2;
        std::strcpy(state.deviceName, "KV128-16K");
        // Yes to the bootloader question, so ranges from 0 go ahead unless a test says otherwise.
        host.answer = true;
        // The areas take their patterns from different offsets, so bytes written to the wrong area
        // do not match there.
        host.Fill(kProgramMemory, 0, PatternOver(0, 0x1000));
        host.Fill(kEepromMemory, 0, PatternOver(0x80, 16));
        host.Fill(kIdMemory, 0x200000, PatternOver(0x40, 8));
        host.Fill(kConfigMemory, 0x300000, PatternOver(0xC0, 2));
    }

    static Bytes PatternOver(std::uint32_t first, std::uint32_t count) {
        Bytes bytes;
        for (std::uint32_t a = first; a < first + count; ++a) bytes.push_back(Pattern(a));
        return bytes;
    }

    // A fresh target over the device as the test has set it, answering on the line.
    FlashTarget& Target() {
        // The target copies the layout, so a test must finish changing Info() first. The previous
        // target is destroyed here, which ends references to it; the responder goes through `this`
        // and so reaches the new one.
        target = std::make_unique<FlashTarget>(Info());
        transport.responder = [this](const Bytes& data) { return (*target)(data); };
        return *target;
    }

    // What the target's program memory holds from `first` up to, not including, `end`.
    Bytes Held(std::uint32_t first, std::uint32_t end) const {
        // A caller may pass a span that runs backwards, such as 0x1000 to 0xFC1 when the last
        // erased row holds the calibration word. Old gives an empty list for it too, so the
        // comparison holds.
        if (first >= end) return {};
        return Bytes(target->program.begin() + first, target->program.begin() + end);
    }
    // What it held there before the operation.
    static Bytes Old(std::uint32_t first, std::uint32_t end) {
        return OldFrom(first, end > first ? end - first : 0);
    }
    static Bytes OldFrom(std::size_t offset, std::size_t count) {
        Bytes bytes;
        for (std::size_t a = 0; a < count; ++a) bytes.push_back(FlashTarget::Old(a + offset));
        return bytes;
    }

    std::unique_ptr<FlashTarget> target;
};

// Program is expected to erase just the flash areas it is about to write, program rows first and
// then the ID block. EEPROM and configuration bytes take new values without an erase, so choosing
// them adds nothing to the erase list.
TEST_F(ProgramScopeTest, ProgramErasesOnlyTheAreasItWrites) {
    struct Case {
        const char* name;
        int program, id, eeprom, config;
        std::int32_t rangeStart;
    };
    const std::vector<Case> cases = {
        {"every area", 1, 1, 1, 1, 0x800},
        {"EEPROM only, range from 0", 0, 0, 1, 0, 0},
        {"ID only, range from 0", 0, 1, 0, 0, 0},
        {"configuration only", 0, 0, 0, 1, 0x800},
        {"program memory only, from 0", 1, 0, 0, 0, 0},
        {"program memory chosen as indeterminate", 2, 0, 0, 0, 0x800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value 2 counts as chosen, so the expectations below test for nonzero rather than for
        // 1.
        state.programSelected = c.program;
        state.idSelected = c.id;
        state.eepromSelected = c.eeprom;
        state.configSelected = c.config;
        state.rangeStart = c.rangeStart;
        host.questions.clear();
        host.output.clear();
        FlashTarget& board = Target();
        Programmer().Program();
        ASSERT_FALSE(host.output.empty());
        // A run that succeeds ends with the report, while a failed one ends with "Programming
        // failed". Position 0 means the text starts with this heading.
        EXPECT_EQ(host.output.back().text.find("\n\nVantrel QP Program Report"), 0u);

        // The bootloader question only when program memory is erased from 0.
        EXPECT_EQ(host.questions.size(), c.program != 0 && c.rangeStart == 0 ? 1u : 0u);
        std::vector<std::uint32_t> erases;
        if (c.program != 0) erases = Rows(static_cast<std::uint32_t>(c.rangeStart), 0xFFF);
        if (c.id != 0) erases.push_back(0x200000);
        EXPECT_EQ(board.erases, erases);

        const auto start = static_cast<std::uint32_t>(c.rangeStart);
        // Below the range start the old bytes must survive. A row written without its erase would
        // show as well, since the target would hold the old byte ANDed with the new one.
        EXPECT_EQ(Held(0, 0x1000), c.program != 0
                                       ? Concat({Old(0, start), PatternOver(start, 0x1000 - start)})
                                       : Old(0, 0x1000));
        EXPECT_EQ(board.id, c.id != 0 ? PatternOver(0x40, 8) : OldFrom(0x40, 8));
        EXPECT_EQ(board.eeprom, c.eeprom != 0 ? PatternOver(0x80, 16) : OldFrom(0x80, 16));
        EXPECT_EQ(board.config, c.config != 0 ? PatternOver(0xC0, 2) : OldFrom(0xC0, 2));
    }
}

TEST_F(ProgramScopeTest, EraseOnItsOwnCoversProgramMemoryAndIdLocationsWhateverTheChoices) {
    state.programSelected = state.idSelected = state.eepromSelected = state.configSelected = 0;
    // Program memory is erased though it is not chosen, so starting at 0 still raises the
    // question; the list is 64 rows and then one ID command.
    state.rangeStart = 0;
    FlashTarget& board = Target();
    Programmer().Erase();
    EXPECT_EQ(host.questions.size(), 1u);
    std::vector<std::uint32_t> erases = Rows(0, 0xFFF);
    erases.push_back(0x200000);
    EXPECT_EQ(board.erases, erases);
    EXPECT_EQ(host.output, (std::vector<Output>{Line("Erasing..."), Line("Erasing complete.")}));
}

TEST_F(ProgramScopeTest, EraseAndProgramStopAtTheRangeEnd) {
    struct Case {
        const char* name;
        std::int32_t rangeStart, rangeEnd, programEnd, calibration;
        int calibrationSelected;
        std::uint32_t lastRow;  // address of the last erase command of the program operation
        const char* heading;
    };
    // The calibration word sits right above program memory, alone in its row (0xFC0) or at
    // the end of the range's last row (0xFBF).
    const std::vector<Case> cases = {
        {"range below the end", 0x800, 0x8FF, 0xFFF, 0, 0, 0x8C0,
         "Program Memory (0x800 - 0x8FF)"},
        {"range to the end", 0x800, 0xFFF, 0xFFF, 0, 0, 0xFC0, "Program Memory (0x800 - 0xFFF)"},
        {"calibration word above a range that stops below the end", 0x400, 0xF7F, 0xFBF, 0xFC0, 1,
         0xF40, "Program Memory (0x400 - 0xF7F)"},
        {"calibration word alone in its row, not chosen", 0x400, 0xFBF, 0xFBF, 0xFC0, 0, 0xF80,
         "Program Memory (0x400 - 0xFBF)"},
        {"calibration word alone in its row, chosen", 0x400, 0xFBF, 0xFBF, 0xFC0, 1, 0xFC0,
         "Program Memory (0x400 - 0xFBF)"},
        {"calibration word in the last row, not chosen", 0x400, 0xFBE, 0xFBE, 0xFBF, 0, 0xF80,
         "Program Memory (0x400 - 0xFBE)"},
        {"calibration word in the last row, chosen", 0x400, 0xFBE, 0xFBE, 0xFBF, 1, 0xF80,
         "Program Memory (0x400 - 0xFBE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Info().programEnd = c.programEnd;
        Info().calibrationAddress = c.calibration;
        Info().idEnd = 0;
        state.calibrationSelected = c.calibrationSelected;
        state.rangeStart = c.rangeStart;
        state.rangeEnd = c.rangeEnd;
        state.idSelected = state.eepromSelected = state.configSelected = 0;
        const auto first = static_cast<std::uint32_t>(c.rangeStart);
        const auto last = static_cast<std::uint32_t>(c.rangeEnd);
        const auto top = static_cast<std::uint32_t>(c.programEnd) + 1;  // the calibration word's
        // The range's rows; a calibration word alone in its row keeps it.
        const std::uint32_t rangeRow = last & ~0x3Fu;

        FlashTarget& erased = Target();
        Programmer().Erase();
        EXPECT_EQ(erased.erases, Rows(first, rangeRow));
        EXPECT_EQ(Held(last + 1, top + 1), Old(last + 1, top + 1)) << "erased above the range";

        host.output.clear();
        FlashTarget& programmed = Target();
        Programmer().Program();
        EXPECT_EQ(programmed.erases, Rows(first, c.lastRow));
        EXPECT_EQ(host.output[3], Line(c.heading));
        EXPECT_EQ(host.output[4], Line("Programming Succeeded"));
        EXPECT_EQ(Held(first, last + 1), PatternOver(first, last - first + 1));
        if (c.calibration != 0 && last == static_cast<std::uint32_t>(c.programEnd) &&
            c.calibrationSelected != 0) {
            // Chosen, it is written as the image holds it.
            EXPECT_EQ(programmed.program[top], Pattern(top));
        } else {
            EXPECT_EQ(Held(last + 1, top + 1), Old(last + 1, top + 1)) << "lost above the range";
        }
    }
}

// An image that holds the calibration word erased (a host that never read it) does not erase
// the factory value: the board's is written back.
TEST_F(ProgramScopeTest, BlankCalibrationWordInTheImageKeepsTheBoards) {
    for (std::int32_t calibration : {0xFC0, 0xFBF}) {  // alone in its row, or sharing the last
        SCOPED_TRACE(calibration);
        Info().programEnd = calibration - 1;
        Info().calibrationAddress = calibration;
        Info().idEnd = 0;
        state.calibrationSelected = 1;
        state.rangeStart = 0x400;
        state.rangeEnd = calibration - 1;
        state.idSelected = state.eepromSelected = state.configSelected = 0;
        host.Fill(kProgramMemory, static_cast<std::uint32_t>(calibration), Bytes{0xFF});
        FlashTarget& board = Target();
        Programmer().Program();
        EXPECT_EQ(host.output[4], Line("Programming Succeeded"));
        const auto at = static_cast<std::size_t>(calibration);
        EXPECT_EQ(board.program[at], FlashTarget::Old(at));
    }
}

// The range unit may be finer than the 64-address erase row: what a row shares with the range
// is read before the row is erased and written back after, at either end.
TEST_F(ProgramScopeTest, RowsSharedWithTheRangeKeepWhatLiesOutsideIt) {
    struct Case {
        const char* name;
        std::uint32_t first, last;
    };
    const std::vector<Case> cases = {
        {"starts inside a row", 0x810, 0xFFF},
        {"ends inside a row", 0x800, 0x80F},
        {"starts and ends inside one row", 0x812, 0x82D},
        {"starts and ends inside two rows", 0x812, 0x851},
        {"odd ends, not on a block", 0x803, 0x8C4},
        // No block can start 6 addresses below 0: the first one starts at 0.
        {"starts just above address 0", 0x002, 0x041},
    };
    Info().idEnd = 0;
    state.idSelected = state.eepromSelected = state.configSelected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.rangeStart = static_cast<std::int32_t>(c.first);
        state.rangeEnd = static_cast<std::int32_t>(c.last);
        for (int operation : {2, 7}) {
            SCOPED_TRACE(operation == 2 ? "program" : "erase");
            host.output.clear();
            FlashTarget& board = Target();
            if (operation == 2) {
                Programmer().Program();
                EXPECT_EQ(host.output[host.output.size() - 2], Line("Programming Succeeded"));
            } else {
                Programmer().Erase();
                EXPECT_EQ(host.output.back(), Line("Erasing complete."));
            }
            EXPECT_EQ(board.erases.front(), c.first);
            EXPECT_EQ(board.erases.back(), std::max(c.first, c.last & ~0x3Fu));
            EXPECT_EQ(Held(0, c.first), Old(0, c.first));
            EXPECT_EQ(Held(c.first, c.last + 1),
                      operation == 2 ? PatternOver(c.first, c.last - c.first + 1)
                                     : Bytes(c.last - c.first + 1, 0xFF));
            EXPECT_EQ(Held(c.last + 1, 0x1000), Old(c.last + 1, 0x1000));
        }
    }
}

// Without the bytes to write back, nothing is erased.
TEST_F(ProgramScopeTest, FailedReadOfASharedRowErasesNothing) {
    state.rangeStart = 0x812;
    state.rangeEnd = 0x851;
    state.idSelected = state.eepromSelected = state.configSelected = 0;
    for (int operation : {2, 7}) {
        SCOPED_TRACE(operation);
        host.output.clear();
        FlashTarget& board = Target();
        transport.responder = [&board](const Bytes& data) {
            return data[0] == 0x01 ? Bytes{} : board(data);
        };
        if (operation == 2) {
            Programmer().Program();
        } else {
            Programmer().Erase();
        }
        EXPECT_EQ(programmer->errorCode, 1);
        EXPECT_TRUE(board.erases.empty());
        EXPECT_TRUE(board.programWrites.empty());
        std::vector<Output> texts = {Line("Erasing..."), Message("Serial Receive Error."),
                                     Line("Error occurred.")};
        if (operation == 2) texts.insert(texts.begin(), Message("Programming..."));
        EXPECT_EQ(host.output, texts);
    }
}

TEST_F(ProgramScopeTest, FailedImageReadFailsTheOperation) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        int failingRead;         // 0: the first read of that kind
        std::uint8_t command;    // of the area's writes
        std::size_t writesSent;  // of that command, before the failure
    };
    // EEPROM bytes are read singly but sent in blocks of 8, so failing at index 8, the ninth read,
    // leaves one block sent. The range 0x800 to 0xFFF is 256 blocks of 8, and ID writes share
    // command 0x02, so a count of 256 means no ID write went out.
    const std::vector<Case> cases = {
        {"EEPROM, read byte by byte", kEepromMemory, 8, 0x05, 1},
        {"program memory", kProgramMemory, 3, 0x02, 3},
        {"ID locations, after 256 program blocks", kIdMemory, 0, 0x02, 256},
        {"configuration", kConfigMemory, 1, 0x07, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.output.clear();
        host.failRead.kind = c.kind;
        host.failRead.index = c.failingRead;
        transport.packets.clear();
        // Called for its effects: fresh memories and a responder that acknowledges.
        Target();
        Programmer().Program();
        ASSERT_FALSE(host.output.empty());
        EXPECT_EQ(host.output.back(), Line("Programming failed"));
        EXPECT_NE(programmer->errorCode, 0);
        std::size_t writes = 0;
        for (const Bytes& data : transport.PacketData()) {
            if (data[0] == c.command) ++writes;
            EXPECT_NE(data, (Bytes{0x00, 0x00})) << "closing packet after the failure";
        }
        EXPECT_EQ(writes, c.writesSent) << "a block went out without its image bytes";
        EXPECT_FALSE(transport.isOpen);
    }
}

TEST_F(ProgramScopeTest, BlankBlocksAreNotSent) {
    state.rangeEnd = 0x8FF;
    state.idSelected = state.eepromSelected = state.configSelected = 0;
    // Blocks at 0x810, 0x818 and everything from 0x880 on are blank; 0x820 is blank but for its
    // last byte and 0x828 but for its first, which the family swaps into second place.
    host.Fill(kProgramMemory, 0x810, Bytes(16, 0xFF));
    host.Fill(kProgramMemory, 0x820, Concat({Bytes(7, 0xFF), Bytes{0xFE}}));
    host.Fill(kProgramMemory, 0x828, Concat({Bytes{0x7F}, Bytes(7, 0xFF)}));
    host.Fill(kProgramMemory, 0x880, Bytes(0x80, 0xFF));
    const Bytes image = host.Bytes(kProgramMemory, 0x800, 0x100);

    FlashTarget& board = Target();
    Programmer().Program();
    // The last entry is compared with itself, so this checks the first five messages and that
    // exactly one more follows.
    EXPECT_EQ(host.output, (std::vector<Output>{
                               Message("Programming..."), Line("Erasing..."),
                               Line("Erasing complete."), Line("Program Memory (0x800 - 0x8FF)"),
                               Line("Programming Succeeded"), host.output.back()}));
    std::vector<std::uint32_t> sent = {0x800, 0x808};
    for (std::uint32_t a : Blocks(0x820, 0x878)) sent.push_back(a);
    EXPECT_EQ(board.programWrites, sent);
    // The blocks that were not sent still match the image, because the erase left them at 0xFF.
    EXPECT_EQ(Held(0x800, 0x900), image);
    EXPECT_EQ(Held(0x900, 0x1000), Old(0x900, 0x1000));
}

// Writing to flash that was not erased can only clear bits and would leave a mix of old and new
// data, so a refused or unanswered erase must stop Program before its first block.
TEST_F(ProgramScopeTest, NoBlockWithoutItsErase) {
    state.idSelected = state.eepromSelected = state.configSelected = 0;
    struct Case {
        const char* name;
        std::int32_t rangeStart;
        bool answer;
        bool eraseAnswered;
    };
    const std::vector<Case> cases = {
        {"bootloader question declined", 0, false, true},
        {"erase not acknowledged", 0x800, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.rangeStart = c.rangeStart;
        host.answer = c.answer;
        FlashTarget& board = Target();
        if (!c.eraseAnswered) {
            // Commands other than erase are still carried out and acknowledged, so a Program that
            // went on after the unanswered erase would leave its blocks in programWrites.
            transport.responder = [&board](const Bytes& data) {
                return data[0] == 0x03 ? Bytes{} : board(data);
            };
        }
        Programmer().Program();
        EXPECT_NE(programmer->errorCode, 0);
        EXPECT_TRUE(board.programWrites.empty());
    }
}

}  // namespace
}  // namespace engine_test
