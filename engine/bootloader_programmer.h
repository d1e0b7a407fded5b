// The per-operation programmer of the bootloader protocol: framing, the operations, the image
// accessors and the message services. Built fresh for every operation on the worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "engine/extended_programmer.h"
#include "engine/report_clock.h"

class EngineHost;

// The plug-in's interfaces give addresses as signed values; the protocol's are unsigned.
inline std::uint32_t Unsigned(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// The calibration word's selection, beside the four memory areas.
constexpr int kCalibrationArea = 4;

class BootloaderProgrammer : public ExtendedProgrammer {
  public:
    BootloaderProgrammer(Transport& transport, const DeviceFamily& family, ProgrammerState& state,
                         EngineHost& host);
    ~BootloaderProgrammer() override = default;

    void MarkChanged(int area) override;
    bool ReadProgramImage(std::int32_t address, std::uint8_t* buffer, int count) override;
    bool ReadEepromImage(std::int32_t address, std::uint8_t* buffer, int count) override;
    void ReadEeprom() override;
    bool ReadIdImage(std::int32_t address, std::uint8_t* buffer, int count) override;
    void ReadIdMemory() override;
    void ReadConfigMemory() override;
    void WriteProgramMemory() override;
    void WriteIdMemory() override;
    void WriteConfigMemory() override;
    void SetBusy(int value) override;
    void ShowMessage(const char* text, int code) override;
    void ShowLine(const char* text, int code, int flag) override;
    void WriteProgramImage(std::int32_t address, const std::uint8_t* buffer, int count) override;
    void WriteEepromImage(std::int32_t address, const std::uint8_t* buffer, int count) override;
    void WriteIdImage(std::int32_t address, const std::uint8_t* buffer, int count) override;
    void WriteConfigImage(std::int32_t address, const std::uint8_t* buffer, int count) override;
    bool ReadConfigImage(std::int32_t address, std::uint8_t* buffer, int count) override;
    void WriteReport() override;
    void Read() override;
    void Erase() override;
    void Program() override;

    void Enable();
    void Disable();
    // Result `length`; on a failed write errorCode 2 and result 2.
    int SendPacket(std::uint32_t length);
    // Bytes stored (checksum included) when the checksum is right, -4 when it is wrong, -3 when
    // the packet holds more than maxLength + 1 bytes, errorCode when a byte could not be read
    // or when start bytes kept coming without an end or the answer was not complete within
    // the read time-out and its own wire time (errorCode 1, as for a silent line).
    int ReceivePacket(std::uint32_t maxLength);
    void WriteEeprom();
    void ReadProgramMemory();

    void SetReportClock(ReportClock clock) { reportClock = clock; }

    std::uint8_t response[264] = {};
    // The most data bytes an answer taken whole may hold: acknowledgements and version answers
    // of any length up to what `response` holds.
    static constexpr std::uint32_t kLongestAnswer = sizeof response - 1;

  private:
    enum class ReadAnswer { kData, kFailed };

    bool OpenPort();
    // Receives packets until one starts with `command` or an error ends the wait; one that has
    // not come within the read time-out fails as a silent line does.
    void AwaitAcknowledgement(std::uint8_t command);
    // Sets the deadline of an answer of at most `maxLength` data bytes from now, unless one is
    // already running; true when it set one.
    bool BeginAnswer(std::uint32_t maxLength);
    // As ReceivePacket, with the deadline and the bound on restarts of an answer of `expected`
    // data bytes, which may still be longer, up to `maxLength`.
    int ReceiveAnswer(std::uint32_t maxLength, std::uint32_t expected);
    int ReceiveFramed(std::uint32_t maxLength, std::uint32_t expected);
    // Reads the rest of a packet that ReceivePacket found too long.
    void SkipRestOfPacket();
    // errorCode 1 and, outside USB mode, the message of a failed read; `kind` tells the
    // transport what failed.
    void FailReceive(LineFailure kind);
    // What a packet received whole but not taken as the answer was: damaged on the line (a
    // wrong checksum), or an answer to something else.
    static LineFailure WrongAnswer(int received) {
        return received == -4 ? LineFailure::kChecksum : LineFailure::kMismatch;
    }
    // Sends one read command and checks its answer; the data is moved to the start of
    // `response`.
    ReadAnswer RequestBlock(std::uint8_t command, std::uint8_t count, std::int32_t address,
                            std::uint32_t maxLength, int dataCount);
    void SendCommand(std::uint8_t command, std::uint8_t count, std::int32_t address,
                     std::uint32_t length);
    // Program memory that shares an erase row with what is erased but lies outside it: read
    // before the row is erased and written back after.
    struct KeptRun {
        std::int32_t first = 0;
        std::int32_t count = 0;  // 0: nothing kept
        std::uint8_t bytes[64] = {};
    };

    bool StoresProgramBlock(std::int32_t block, std::int32_t last);
    // Puts the block just read into the image, or into the run being kept, as the family
    // orders its bytes; nothing when `stores` is false.
    void StoreProgramBlock(std::int32_t block, bool stores, int& toggle);
    void StoreProgramBlockInOrder(std::int32_t block, bool stores);
    void StoreProgramBlockInGroups(std::int32_t block, bool stores);
    void StoreReadBlock(std::int32_t block, bool stores, int& toggle);
    void EraseRange(std::int32_t first, std::int32_t last, std::uint8_t count);
    // Erases the 64-address rows that hold `first` to `last`.
    void EraseRows(std::int32_t first, std::int32_t last);
    // The erase of the areas asked for: program memory over the range, the ID locations. The
    // bytes kept around the range are written back unless the caller writes them.
    void EraseAreas(bool programMemory, bool idLocations, bool writeBack);
    // Reads what the rows of `first` to `eraseLast` hold outside `first` to `last`; false when
    // the read failed.
    bool KeepSharedRows(std::int32_t first, std::int32_t last, std::int32_t eraseLast);
    bool ReadKeptRun(KeptRun& run);
    // The block of the write grid (8 addresses, from the range start) that holds `address`.
    std::int32_t GridBlock(std::int64_t address);
    // Writes the program blocks from `from` to `to` (grid blocks): the range's bytes from the
    // image when `fromImage`, otherwise as erased, the kept bytes as they were.
    void WriteProgramBlocks(std::int64_t from, std::int64_t to, bool fromImage);
    bool FillProgramBlock(std::int32_t block, bool fromImage, std::uint8_t* bytes);
    void WriteKeptRuns();
    // Last address of the program-memory range, never above program memory.
    std::int32_t RangeLast();
    // The calibration word sits right above program memory.
    bool CalibrationOnTop() const;

    EngineHost& host;
    // The whole range was erased by this programmer: its blank blocks need not be written.
    bool programMemoryErased = false;
    // This program operation writes the calibration word from the image.
    bool writesCalibration_ = false;
    KeptRun kept_[2];
    KeptRun* capture_ = nullptr;  // while set, program bytes read go here, not to the image
    ReportClock reportClock = LocalReportTime;
    bool startTaken_ = false;
    // Data bytes of the last request sent.
    std::uint32_t lastRequestLength_ = 0;
};
