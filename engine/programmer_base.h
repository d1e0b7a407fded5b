// Root of the programmer class chain: the error code, the packet buffers, the borrowed transport,
// family rules and device layout, and every virtual operation of the chain in table order.
#pragma once

#include <cstdint>

class Transport;
class DeviceFamily;
struct DeviceInfo;

// Error codes of an operation; once set, a code stays until the object is discarded.
enum ErrorCode : std::int32_t {
    kNoError = 0,
    kReceiveFailed = 1,
    kSendFailed = 2,
    kImageReadFailed = 3,  // a memory image of the host could not be read
    kEraseDeclined = 7,
    kUnknownProgrammer = 9,
    kNoProgrammer = 10,
    kPortOpenFailed = 14,
};

class ProgrammerBase {
  public:
    ProgrammerBase(Transport& transport, const DeviceFamily& family, const DeviceInfo& info);
    ProgrammerBase(const ProgrammerBase&) = delete;
    ProgrammerBase& operator=(const ProgrammerBase&) = delete;
    virtual ~ProgrammerBase() = default;

    // Clears busy and the running flag; the last act of an operation.
    virtual void EndOperation();
    virtual void MarkChanged(int area) = 0;
    virtual void ExchangeByte(int value);
    virtual int ReceiveInto(int count, std::uint8_t* destination) = 0;
    virtual int ReceiveBytes(int count) = 0;
    virtual int SendByte(int value) = 0;
    virtual void IdentifyProgrammer() = 0;
    virtual void ConnectProgrammer() = 0;
    virtual bool ReadProgramImage(std::int32_t address, std::uint8_t* buffer, int count) = 0;
    virtual bool ReadEepromImage(std::int32_t address, std::uint8_t* buffer, int count) = 0;
    virtual void ReadEeprom() = 0;
    virtual bool ReadIdImage(std::int32_t address, std::uint8_t* buffer, int count) = 0;
    virtual void ReadIdMemory() = 0;
    virtual void ReadConfigMemory() = 0;
    virtual void WriteProgramMemory() = 0;
    virtual void WriteIdMemory() = 0;
    virtual void WriteConfigMemory() = 0;
    virtual void SetEnabled(int value) = 0;
    virtual void SetBusy(int value) = 0;
    virtual void ShowMessage(const char* text, int code) = 0;
    virtual void ShowLine(const char* text, int code, int flag) = 0;
    virtual int GetRangeAddress(int which) = 0;
    virtual void WriteProgramImage(std::int32_t address, const std::uint8_t* buffer, int count) = 0;
    virtual void WriteEepromImage(std::int32_t address, const std::uint8_t* buffer, int count) = 0;
    virtual void WriteIdImage(std::int32_t address, const std::uint8_t* buffer, int count) = 0;
    virtual void WriteConfigImage(std::int32_t address, const std::uint8_t* buffer, int count) = 0;
    virtual bool ReadConfigImage(std::int32_t address, std::uint8_t* buffer, int count) = 0;
    virtual int IsAreaSelected(unsigned area) = 0;
    virtual int GetOperationCode() = 0;
    virtual void ReportError(const char* text, int code) = 0;
    virtual void WriteReport() = 0;
    virtual void CopyDeviceName(char* buffer) = 0;
    virtual void Read() = 0;
    virtual void Erase() = 0;
    virtual void Program() = 0;
    virtual void Verify();

    std::int32_t errorCode = kNoError;
    std::uint8_t packetBuffer[64] = {};
    std::uint8_t inputBuffer[64] = {};

  protected:
    Transport& transport;
    const DeviceFamily& deviceFamily;
    const DeviceInfo& deviceInfo;
};
