// Ties a programmer to the shared state block: byte input and output with the receive-error
// latch, the shared flags, the user's choices, error wording and programmer identification.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "engine/programmer_base.h"

class ProgrammerState;

// Time that bounds the receives; replaceable so that a test can run a line on a clock of its
// own.
using LineClock = std::function<std::chrono::steady_clock::time_point()>;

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

    void SetLineClock(LineClock clock) { lineClock = std::move(clock); }

  protected:
    // What ended an operation on the line (Transport::ReportFailure has the words).
    enum class LineFailure { kSilent, kHangUp, kChecksum, kMismatch, kIncomplete };

    // Tells the transport what failed, once per operation, with the good answers before it.
    void ReportLineFailure(LineFailure kind);
    void CountGoodAnswer() { ++goodAnswers_; }

    // While a deadline is set, a receive that would need the line after it fails as a silent
    // line does, and no read waits beyond it.
    void SetAnswerDeadline(std::chrono::steady_clock::time_point deadline);
    void ClearAnswerDeadline() { hasDeadline_ = false; }
    bool HasAnswerDeadline() const { return hasDeadline_; }
    bool AnswerDeadlinePassed() const { return hasDeadline_ && lineClock() >= deadline_; }

    ProgrammerState& state;
    LineClock lineClock = std::chrono::steady_clock::now;
    // Set while packets that were not the answer awaited have been skipped: a wait that then
    // fails is put down to them.
    bool skippedAny_ = false;
    LineFailure skipped_ = LineFailure::kMismatch;

  private:
    // Refills `pending_` from the line: its result as the transport's ReadAvailable.
    int ReadLine();

    // Bytes read ahead of the receives: one call of the transport brings a whole answer.
    // Larger than the longest answer (a 128-byte block with every byte escaped).
    std::uint8_t pending_[320] = {};
    int pendingNext_ = 0;
    int pendingEnd_ = 0;
    bool hasDeadline_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    int answerBytes_ = 0;  // taken from the line since the deadline was set
    std::uint64_t goodAnswers_ = 0;
    bool failureReported_ = false;
};
