// Ties a programmer to the shared state block: byte input and output with the receive-error
// latch, the shared flags, the user's choices, error wording and programmer identification.
#pragma once

#include "engine/programmer_base.h"

class ProgrammerState;

class ExtendedProgrammer : public ProgrammerBase {
  public:
    ExtendedProgrammer(Transport& transport, const DeviceFamily& family, ProgrammerState& state);

    int ReceiveInto(int count, std::uint8_t* destination) override;
    int ReceiveBytes(int count) override;
    int SendByte(int value) override;
    void IdentifyProgrammer() override;
    void ConnectProgrammer() override;
    void SetEnabled(int value) override;
    void SetBusy(int value) override;
    int GetRangeAddress(int which) override;
    int IsAreaSelected(unsigned area) override;
    int GetOperationCode() override;
    void ReportError(const char* text, int code) override;
    // `buffer` holds at least 260 characters.
    void CopyDeviceName(char* buffer) override;

    // Forgets bytes read from the line but not yet taken; each opening of the port starts
    // with an empty line.
    void DiscardInput();

  protected:
    ProgrammerState& state;

  private:
    // Bytes read ahead of the receives: one call of the transport brings a whole answer.
    // Larger than the longest answer (a 128-byte block with every byte escaped).
    std::uint8_t pending_[320] = {};
    int pendingNext_ = 0;
    int pendingEnd_ = 0;
};
