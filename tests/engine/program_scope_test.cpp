// What a program or erase leaves on a target whose memories behave as flash: only the chosen
// areas and the chosen range change, and the target ends holding the image there.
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
        std::uint32_t lastRow;  // address of the last erase command
        const char* heading;
        bool calibrationErased;
    };
    // In the last case the range reaches the end of program memory at 0xFBF, so the row of the
    // calibration word at 0xFC0 is erased too. In the third it stops at 0xF7F, and the rows at
    // 0xF80 and 0xFC0 stay.
    const std::vector<Case> cases = {
        {"range below the end", 0x800, 0x8FF, 0xFFF, 0, 0x8C0, "Program Memory (0x800 - 0x8FF)",
         false},
        {"range to the end", 0x800, 0xFFF, 0xFFF, 0, 0xFC0, "Program Memory (0x800 - 0xFFF)",
         false},
        {"calibration word above a range that stops below the end", 0x400, 0xF7F, 0xFBF, 0xFC0,
         0xF40, "Program Memory (0x400 - 0xF7F)", false},
        {"calibration word above a range to the end", 0x400, 0xFBF, 0xFBF, 0xFC0, 0xFC0,
         "Program Memory (0x400 - 0xFBF)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Info().programEnd = c.programEnd;
        Info().calibrationAddress = c.calibration;
        Info().idEnd = 0;
        state.rangeStart = c.rangeStart;
        state.rangeEnd = c.rangeEnd;
        state.idSelected = state.eepromSelected = state.configSelected = 0;
        const auto first = static_cast<std::uint32_t>(c.rangeStart);
        const auto last = static_cast<std::uint32_t>(c.rangeEnd);
        const auto top = static_cast<std::uint32_t>(c.programEnd) + 1;  // the calibration word's
        const std::uint32_t kept = c.lastRow + 64;  // first address above the last erased row

        FlashTarget& erased = Target();
        Programmer().Erase();
        EXPECT_EQ(erased.erases, Rows(first, c.lastRow));
        EXPECT_EQ(Held(kept, top + 1), Old(kept, top + 1)) << "erased above the range";

        // Cleared so that indexes 3 and 4 below are the heading and the result; the programming
        // message and the two erase messages come ahead of them.
        host.output.clear();
        // This destroys the target behind `erased`, so the checks on it have to come before.
        FlashTarget& programmed = Target();
        Programmer().Program();
        EXPECT_EQ(programmed.erases, Rows(first, c.lastRow));
        EXPECT_EQ(host.output[3], Line(c.heading));
        EXPECT_EQ(host.output[4], Line("Programming Succeeded"));
        EXPECT_EQ(Held(first, last + 1), PatternOver(first, last - first + 1));
        EXPECT_EQ(Held(last + 1, top), Old(last + 1, top)) << "lost above the range";
        if (c.calibration != 0) {
            // Program writes up to the range end and does not put the calibration word back, so an
            // erased one reads 0xFF although the image has a byte for 0xFC0. Old never yields
            // 0xFF, which keeps the two outcomes distinct.
            EXPECT_EQ(programmed.program[top], c.calibrationErased ? 0xFF : FlashTarget::Old(top));
        }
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
