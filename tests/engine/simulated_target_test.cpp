// The engine against the simulated target over a pseudo-terminal, through the serial transport:
// what the target keeps after a program operation and what a read brings back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "engine/runner.h"
#include "formats/device_database_file.h"
#include "host/ide/device_database.h"
#include "sim/board.h"
#include "tests/support/recording_host.h"
#include "tests/support/recording_transport.h"
#include "transport/serial_port_transport.h"

namespace engine_test {
namespace {

using testing_support::Bytes;
using testing_support::Line;
using testing_support::Message;
using testing_support::Output;
using testing_support::RecordingHost;
using testing_support::RecordingTransport;
using Clock = std::chrono::steady_clock;

// The static local is loaded on the first call and shared by the tests of this process. It is
// const, and Device hands out copies, so a test that alters a record cannot affect another.
const formats::DeviceDatabaseFile& Database() {
    static const formats::DeviceDatabaseFile database =
        formats::LoadDeviceDatabaseFile(KN_SOURCE_DIR "/tests/data/test-devices.toml");
    return database;
}

// Takes `count` bytes off the line as they arrive; how many came before a generous limit.
std::size_t Arriving(const std::string& port, std::size_t count) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process, and O_NONBLOCK keeps open and read from hanging when nothing is there.
    const int fd = open(port.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    const auto end = Clock::now() + std::chrono::seconds(30);
    std::size_t got = 0;
    while (got < count && Clock::now() < end) {
        pollfd wait = {fd, POLLIN, 0};
        std::uint8_t byte = 0;
        // The wait is at most 100 ms, so the overall limit is checked again even on a silent line.
        // Reading one byte at a time never takes more than was asked for.
        if (poll(&wait, 1, 100) == 1 && read(fd, &byte, 1) == 1) ++got;
    }
    close(fd);
    return got;
}

// A device of the database, optionally moved to another family.
formats::DeviceRecord Device(const std::string& name, int familyCode = -1) {
    const formats::DeviceRecord* found = Database().Find(name);
    if (found == nullptr) throw std::runtime_error("no device " + name);
    // The record is copied because the family may be changed below, while the database is shared.
    formats::DeviceRecord record = *found;
    if (familyCode >= 0) {
        record.familyCode = familyCode;
        // The record holds the family code twice, as a field and among the properties, so both are
        // changed together and cannot disagree.
        record.properties[68] = familyCode;
    }
    return record;
}

// Mixes the address within a 256-byte page with the page number, so that a shifted or swapped
// block shows up. Since 7 is odd, the 256 addresses of a page get 256 different values, and the
// page term moves them from page to page: 0x200 gives 0x07 and 0x300 gives 0x0A.
std::uint8_t Pattern(std::uint32_t address) {
    return static_cast<std::uint8_t>(address * 7 + (address >> 8) * 3 + 1);
}

// A stretch of one memory, addressed as the host's image addresses it, which for EEPROM differs
// from the device's own addresses.
struct Span {
    std::uint32_t kind;
    std::uint32_t first;  // image address
    std::uint32_t count;
};

bool Contains(const std::vector<Output>& output, const Output& wanted) {
    return std::find(output.begin(), output.end(), wanted) != output.end();
}

// Holds a complete engine and a simulated board joined by a pseudo-terminal. A test calls Connect
// first, since the other members work on what it creates, then fills a RecordingHost and passes it
// to Run. The state and the board outlive a single Run, so a second operation with a fresh host
// sees what the first one left on the target.
class SimulatedTargetTest : public ::testing::Test {
  protected:
    // Written out because the database must be released last. Members are destroyed only after
    // this body has run, so without the resets the state would still exist when its database goes.
    // The order follows who was built on whom: the recording line on the serial transport, that
    // and the family on the state, and the state on the database. The layout stays until after the
    // body and so outlasts the board made from it.
    ~SimulatedTargetTest() override {
        board.reset();
        line.reset();
        serial.reset();
        family.reset();
        state.reset();
        if (database != nullptr) database->Release();
    }

    // Builds the chain from the database up to the recording line. The family must exist before
    // the selections can be reset, and the board must be running before its path can be published.
    // A record without a boot block size gets a range that starts at 0x200.
    void Connect(const formats::DeviceRecord& record, sim::BoardOptions options = {}) {
        database = host::CreateDeviceDatabase(record);
        state = std::make_unique<ProgrammerState>(database);
        family = CreateDeviceFamily(*state);
        state->ResetSelections(*family);
        // As the host does: the range starts right above the resident bootloader.
        state->rangeStart =
            record.bootBlockSize != 0 ? static_cast<std::int32_t>(record.bootBlockSize) : 0x200;
        layout = std::make_unique<sim::DeviceLayout>(sim::LayoutFromRecord(record));
        board = std::make_unique<sim::Board>(*layout, options);
        StartBoard();
        serial = std::make_unique<SerialPortTransport>(*state, "");
        line = std::make_unique<RecordingTransport>(*serial);
    }

    void StartBoard() {
        board->Start();
        // The transport is led to the board through this variable and port index 0. The final 1
        // overwrites the path of an earlier board, which matters when a test restarts the target.
        setenv("KNBOOT_COM1", board->PortPath().c_str(), 1);
        state->comPortIndex = 0;
    }

    // The same target, back on the line after a reset, without faults.
    void RestartBoardWithoutFaults() {
        // The contents are copied out before the old board is stopped and replaced; otherwise the
        // new one would come up without what had been programmed.
        const sim::DeviceMemory memory = board->Memory();
        board->Stop();
        board = std::make_unique<sim::Board>(*layout);
        board->SetMemory(memory);
        StartBoard();
    }

    // Performs one operation and checks what must hold after success and failure alike: both flags
    // are down and the port is closed. The fault tests depend on this, because their next Run
    // opens the same port again.
    void Run(int code, RecordingHost& host) {
        state->operationCode = code;
        state->busy = 1;
        host.running = 1;
        RunOperation(*line, *family, *state, host);
        EXPECT_EQ(state->busy, 0);
        EXPECT_EQ(host.running, 0);
        EXPECT_FALSE(line->isOpen);
        EXPECT_EQ(serial->portHandle, SerialPortTransport::kNoPort);
    }

    // Every memory the device has, as image spans.
    std::vector<Span> Areas() const {
        // A zero end address, or a zero start for the configuration memory, means that the device
        // lacks that memory. End addresses are inclusive, hence the + 1: a program range from
        // 0x200 to 0x7FFF has 0x7E00 bytes. The program span begins at the range start, so the
        // bootloader below it is not part of any comparison.
        const DeviceInfo& info = *state->deviceInfo;
        std::vector<Span> spans;
        if (info.programEnd != 0) {
            spans.push_back({kProgramMemory, static_cast<std::uint32_t>(state->rangeStart),
                             static_cast<std::uint32_t>(info.programEnd - state->rangeStart + 1)});
        }
        if (info.eepromEnd != 0) {
            spans.push_back({kEepromMemory,
                             static_cast<std::uint32_t>(info.eepromStart - info.eepromOffset),
                             static_cast<std::uint32_t>(info.eepromEnd - info.eepromStart + 1)});
        }
        if (info.idEnd != 0) {
            spans.push_back({kIdMemory, static_cast<std::uint32_t>(info.idStart),
                             static_cast<std::uint32_t>(info.idEnd - info.idStart + 1)});
        }
        if (info.configStart != 0) {
            spans.push_back({kConfigMemory, static_cast<std::uint32_t>(info.configStart),
                             static_cast<std::uint32_t>(info.configEnd - info.configStart + 1)});
        }
        return spans;
    }

    // A patterned image of every area; a three-byte word of family 0 keeps its fourth byte 0.
    void FillImages(RecordingHost& host) const {
        const bool packedWords = state->deviceInfo->familyCode == 0;
        for (const Span& span : Areas()) {
            Bytes bytes;
            for (std::uint32_t a = span.first; a < span.first + span.count; ++a) {
                // With packed words, the image addresses 0x203, 0x207 and so on hold the spare
                // byte. A pattern value there could not come back from the target and would fail
                // the comparison after the read.
                const bool spare = packedWords && span.kind == kProgramMemory && a % 4 == 3;
                // The memory kind is added to feed the area into the pattern as well as the
                // address.
                bytes.push_back(spare ? 0 : Pattern(a + span.kind));
            }
            host.Fill(span.kind, span.first, bytes);
        }
    }

    void ExpectSameImages(RecordingHost& expected, RecordingHost& actual) const {
        for (const Span& span : Areas()) {
            SCOPED_TRACE(testing::Message() << "memory kind 0x" << std::hex << span.kind);
            const Bytes want = expected.Bytes(span.kind, span.first, span.count);
            const Bytes got = actual.Bytes(span.kind, span.first, span.count);
            // Differences are counted, not asserted byte by byte, so a memory that is wrong
            // throughout gives one failure with a count and a starting point instead of thousands.
            std::size_t differ = 0;
            std::uint32_t firstBad = 0;
            for (std::size_t i = 0; i < want.size(); ++i) {
                // The count rises only on a mismatch, because the right side of && is skipped
                // otherwise. The postfix form compares the old count, so the address is stored for
                // the first mismatch alone.
                if (want[i] != got[i] && differ++ == 0)
                    firstBad = span.first + static_cast<std::uint32_t>(i);
            }
            EXPECT_EQ(differ, 0u) << "first differing image address 0x" << std::hex << firstBad;
        }
    }

    // A plain pointer, given back with Release in the destructor instead of delete.
    DeviceDatabase* database = nullptr;
    std::unique_ptr<ProgrammerState> state;
    std::unique_ptr<DeviceFamily> family;
    std::unique_ptr<sim::DeviceLayout> layout;
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<SerialPortTransport> serial;
    // Wraps the serial transport, so the bytes really travel to the board while the packets are
    // kept for the tests to inspect.
    std::unique_ptr<RecordingTransport> line;
};

TEST_F(SimulatedTargetTest, ProgramsARealisticDeviceAndReadsItBack) {
    Connect(Device("KV176-32K"));
    RecordingHost source;
    FillImages(source);
    source.answer = false;  // the range keeps the bootloader: no question may come
    Run(2, source);
    ASSERT_FALSE(source.output.empty());
    EXPECT_TRUE(Contains(source.output, Line("Programming Succeeded")));
    EXPECT_TRUE(source.questions.empty());
    EXPECT_EQ(source.output.back().text.find("\n\nVantrel QP Program Report\r\n"), 0u);

    // The target holds the image in address order, and its bootloader is intact.
    const sim::DeviceMemory memory = board->Memory();
    EXPECT_FALSE(memory.bootloaderErased);
    const Bytes& program = memory.Bytes(sim::Area::kProgram);
    // Looks into the target directly. A read alone could not show a mistake in the address order
    // that programming and reading make alike.
    EXPECT_EQ(Bytes(program.begin() + 0x200, program.end()),
              source.Bytes(kProgramMemory, 0x200, 0x8000 - 0x200));
    EXPECT_EQ(memory.Bytes(sim::Area::kConfig), source.Bytes(kConfigMemory, 0x300000, 14));

    RecordingHost readBack;
    Run(4, readBack);
    EXPECT_EQ(readBack.output.back(), Line("Read Succeeded"));
    ExpectSameImages(source, readBack);
    EXPECT_EQ(readBack.changed, (std::vector<int>{2, 0, 1, 3}));
}

TEST_F(SimulatedTargetTest, SparseImageOverAnOldProgramLeavesExactlyTheImage) {
    Connect(Device("KV176-32K"));
    // The board holds an earlier program everywhere, bootloader included.
    sim::DeviceMemory old = board->Memory();
    Bytes& flash = old.Bytes(sim::Area::kProgram);
    // 251 does not divide the page size, so the old contents differ from page to page; address
    // 0x200, for example, holds 10.
    for (std::size_t a = 0; a < flash.size(); ++a) flash[a] = static_cast<std::uint8_t>(a % 251);
    board->SetMemory(old);

    RecordingHost source;
    FillImages(source);
    // The order of the fills matters: the pattern stays in the other memories, then the program
    // range is blanked, and only then do the two pieces of code go in.
    source.Fill(kProgramMemory, 0x200, Bytes(0x8000 - 0x200, 0xFF));
    Bytes code(64);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = Pattern(static_cast<std::uint32_t>(i));
    source.Fill(kProgramMemory, 0x200, code);
    // A single byte that is not 0xFF, at 0x4006, must be enough to send its whole block of eight.
    source.Fill(kProgramMemory, 0x4000, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF});
    Run(2, source);
    ASSERT_TRUE(Contains(source.output, Line("Programming Succeeded")));

    std::size_t programBlocks = 0;
    for (const Bytes& packet : line->packets) {
        if (packet[0] == 0x02 && packet[4] == 0) ++programBlocks;
    }
    // The 64 bytes at 0x200 make eight blocks, and the block at 0x4000 is the ninth.
    EXPECT_EQ(programBlocks, 64u / 8 + 1) << "blank blocks went out";
    const sim::DeviceMemory held = board->Memory();
    const Bytes& program = held.Bytes(sim::Area::kProgram);
    // The bootloader area must still hold the earlier program. The reference flash belongs to the
    // local copy, which later operations on the board do not change.
    EXPECT_EQ(Bytes(program.begin(), program.begin() + 0x200),
              Bytes(flash.begin(), flash.begin() + 0x200));
    // The gaps must read as 0xFF although no block was sent for them, which shows that the old
    // program was erased and not merely overwritten in places.
    EXPECT_EQ(Bytes(program.begin() + 0x200, program.end()),
              source.Bytes(kProgramMemory, 0x200, 0x8000 - 0x200));

    RecordingHost readBack;
    Run(4, readBack);
    EXPECT_EQ(readBack.output.back(), Line("Read Succeeded"));
    ExpectSameImages(source, readBack);
}

struct FamilyCase {
    const char* device;
    int familyCode;  // -1: the device's own
};

// Reuses the fixture for each device in the list below, so the same round trip runs once per
// family case.
class FamilyRoundTrip : public SimulatedTargetTest,
                        public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyRoundTrip, ReadGivesBackWhatWasProgrammed) {
    Connect(Device(GetParam().device, GetParam().familyCode));
    RecordingHost source;
    FillImages(source);
    Run(2, source);
    ASSERT_TRUE(Contains(source.output, Line("Programming Succeeded")));
    RecordingHost readBack;
    Run(4, readBack);
    EXPECT_EQ(readBack.output.back(), Line("Read Succeeded"));
    ExpectSameImages(source, readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Families, FamilyRoundTrip,
    ::testing::Values(FamilyCase{"KV128-16K", -1}, FamilyCase{"KV160-32KA", -1},
                      FamilyCase{"QTV176-8K", -1}, FamilyCase{"KV128-16K", 208},
                      FamilyCase{"RULE-UNKNOWN-FAMILY", -1}, FamilyCase{"KD24-16KW", -1}),
    [](const ::testing::TestParamInfo<FamilyCase>& param) {
        // The family code is part of the name because one device appears twice, and test names
        // must be unique. A test name may not contain a hyphen, so the minus sign is replaced too:
        // KV128-16K with -1 becomes KV128_16K__1, and with 208 it becomes KV128_16K_208.
        std::string name =
            std::string(param.param.device) + "_" + std::to_string(param.param.familyCode);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(SimulatedTargetTest, TargetFallingSilentInProgramMemory) {
    // KV128-16K: 249 erase commands, 16 EEPROM blocks, then program memory.
    sim::BoardOptions options;
    // 249 and 16 make 265 commands, so a count of 300 puts the silence well inside program memory.
    options.faults = {sim::Fault{sim::FaultKind::kSilentAfter, 300}};
    Connect(Device("KV128-16K"), options);
    RecordingHost host;
    FillImages(host);
    const auto start = Clock::now();
    Run(2, host);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(host.output.back(), Line("Programming failed"));
    EXPECT_TRUE(Contains(host.output, Message("Serial Receive Error.")));
    // The lower limit shows that the engine waited for the missing answer before giving up. The
    // upper one shows that it did not go on to wait in the same way for each of the remaining
    // blocks.
    EXPECT_GE(elapsed, std::chrono::seconds(3));
    EXPECT_LT(elapsed, std::chrono::seconds(30));
    for (const Bytes& packet : line->packets) {
        ASSERT_NE(packet[0], 0x07) << "a configuration byte went out";
    }
    // The last packet is a program write, so nothing more was sent after the block that got no
    // answer.
    EXPECT_EQ(line->packets.back()[0], 0x02);
}

TEST_F(SimulatedTargetTest, GarbageInsteadOfAnAnswer) {
    sim::BoardOptions options;
    // The fault strikes a single answer, which is why the second read, on the same board and
    // without a restart, can succeed.
    options.faults = {sim::Fault{sim::FaultKind::kGarbage, 1}};
    Connect(Device("KV128-16K"), options);
    RecordingHost first;
    Run(4, first);
    EXPECT_EQ(first.output.back(), Line("Read failed."));
    EXPECT_TRUE(Contains(first.output, Message("Serial Receive Error.")));
    EXPECT_TRUE(first.writes.empty()) << "garbage reached the image";

    RecordingHost second;
    Run(4, second);
    EXPECT_EQ(second.output.back(), Line("Read Succeeded"));
}

TEST_F(SimulatedTargetTest, LateAnswer) {
    sim::BoardOptions options;
    // 4.5 seconds is longer than the engine waits for an answer, so the enable has already failed
    // when the bytes arrive.
    options.faults = {sim::Fault{sim::FaultKind::kLate, 1, std::chrono::milliseconds(4500)}};
    Connect(Device("KV176-32K"), options);
    RecordingHost first;
    Run(0, first);
    EXPECT_EQ(first.output, (std::vector<Output>{Message("Serial Receive Error."),
                                                 Message("No Firmware is available.")}));
    EXPECT_EQ(state->enabled, 0);

    // Once the late bytes have come and gone, the next enable meets a quiet line.
    EXPECT_EQ(Arriving(board->PortPath(), 9), 9u);
    RecordingHost second;
    Run(0, second);
    EXPECT_EQ(second.output,
              (std::vector<Output>{Message("Vantrel Quick Programmer Version 1.0.A")}));
    EXPECT_EQ(state->enabled, 1);
}

TEST_F(SimulatedTargetTest, TargetDisappearingMidRead) {
    sim::BoardOptions options;
    options.faults = {sim::Fault{sim::FaultKind::kHangupAfter, 3}};
    Connect(Device("KV128-16K"), options);
    RecordingHost first;
    Run(4, first);
    EXPECT_EQ(first.output.back(), Line("Read failed."));

    // Only the board is replaced. The state, family and transport that went through the failure
    // are used again, so the second read also shows that the lost port left nothing behind in
    // them.
    RestartBoardWithoutFaults();
    RecordingHost second;
    Run(4, second);
    EXPECT_EQ(second.output.back(), Line("Read Succeeded"));
}

}  // namespace
}  // namespace engine_test
