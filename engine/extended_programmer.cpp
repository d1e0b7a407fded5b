#include "engine/extended_programmer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/programmer_state.h"
#include "engine/bootloader_protocol.h"
#include "transport/transport.h"

namespace {

constexpr int kIdentifyRequest = 0x88;

}  // namespace

ExtendedProgrammer::ExtendedProgrammer(Transport& byteTransport, const DeviceFamily& family,
                                       ProgrammerState& programmerState)
    : ProgrammerBase(byteTransport, family, *programmerState.deviceInfo), state(programmerState) {}

int ExtendedProgrammer::ReceiveInto(int count, std::uint8_t* destination) {
    // Outside USB mode one failed read ends all reception of the operation.
    if (state.usbMode == 0 && errorCode != kNoError) return 0;
    for (int i = 0; i < count; ++i) {
        if (pendingNext_ == pendingEnd_) {
            const int got = ReadLine();
            if (got < 1 || got > static_cast<int>(sizeof pending_)) {
                if (got != 0) {
                    ReportLineFailure(LineFailure::kHangUp);
                } else if (skippedAny_) {
                    ReportLineFailure(skipped_);
                } else if (hasDeadline_ && answerBytes_ > 0 && AnswerDeadlinePassed()) {
                    ReportLineFailure(LineFailure::kIncomplete);
                } else {
                    ReportLineFailure(LineFailure::kSilent);
                }
                errorCode = kReceiveFailed;
                if (state.usbMode == 0) ShowMessage("Serial Receive Error.", kReceiveFailed);
                return 0;
            }
            pendingNext_ = 0;
            pendingEnd_ = got;
        }
        destination[i] = pending_[pendingNext_++];
    }
    return 1;
}

int ExtendedProgrammer::ReadLine() {
    const int capacity = static_cast<int>(sizeof pending_);
    if (!hasDeadline_) return transport.ReadAvailable(pending_, capacity);
    // Bytes already taken arrived in time; the line is asked only for what is still due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - lineClock());
    if (wait.count() <= 0) {
        transport.TraceNote("answer not complete by its deadline");
        return 0;
    }
    const int got = transport.ReadAvailableWithin(pending_, capacity,
                                                  static_cast<std::uint32_t>(wait.count()));
    if (got > 0) answerBytes_ += got;
    return got;
}

void ExtendedProgrammer::ReportLineFailure(LineFailure kind) {
    if (failureReported_) return;
    failureReported_ = true;
    static const char* const kNames[] = {"silent", "hangup", "checksum", "mismatch",
                                         "incomplete"};
    transport.ReportFailure(kNames[static_cast<int>(kind)], goodAnswers_);
}

void ExtendedProgrammer::SetAnswerDeadline(std::chrono::steady_clock::time_point deadline) {
    hasDeadline_ = true;
    deadline_ = deadline;
    answerBytes_ = 0;
}

void ExtendedProgrammer::DiscardInput() {
    // Equal indices mean an empty buffer. The deadline, the time budget and errorCode stay as they
    // are.
    pendingNext_ = 0;
    pendingEnd_ = 0;
}

int ExtendedProgrammer::ReceiveBytes(int count) {
    if (count > static_cast<int>(sizeof inputBuffer)) count = sizeof inputBuffer;
    return ReceiveInto(count, inputBuffer);
}

int ExtendedProgrammer::SendByte(int value) {
    return transport.WriteByte(value) == 1 ? 1 : 0;
}

// Silence and an answer both end in an error; the code left by a failed exchange is replaced by
// kNoProgrammer.
void ExtendedProgrammer::IdentifyProgrammer() {
    if (errorCode != kNoError) return;
    ExchangeByte(kIdentifyRequest);
    if (errorCode != kNoError) {
        errorCode = kNoProgrammer;
        ReportError("No programmer detected. Please try the current operation again",
                    kNoProgrammer);
        return;
    }
    // No answer names a model this programmer accepts.
    char text[64];
    std::snprintf(text, sizeof text, "Invalid programmer %x detected.", inputBuffer[0]);
    errorCode = kUnknownProgrammer;
    ReportError(text, kUnknownProgrammer);
}

void ExtendedProgrammer::ConnectProgrammer() {
    IdentifyProgrammer();
}

void ExtendedProgrammer::SetEnabled(int value) {
    state.enabled = value;
}

void ExtendedProgrammer::SetBusy(int value) {
    state.busy = value;
}

int ExtendedProgrammer::GetRangeAddress(int which) {
    if (which == 0) return state.rangeStart;
    if (which == 1) return state.rangeEnd;
    return 0;
}

int ExtendedProgrammer::IsAreaSelected(unsigned area) {
    switch (area) {
        case 0:
            return state.programSelected;
        case 1:
            return state.idSelected;
        case 2:
            return state.eepromSelected;
        case 3:
            return state.configSelected;
        case 4:
            return state.calibrationSelected;
        case 5:
            return state.testSelected;
        default:
            // An area code above 5 counts as selected.
            return 1;
    }
}

int ExtendedProgrammer::GetOperationCode() {
    return state.operationCode;
}

void ExtendedProgrammer::ReportError(const char* text, int code) {
    if (code == kPortOpenFailed && state.usbMode == 1) {
        text = "Unable to establish communications through USB.";
    }
    ShowMessage(text, code);
}

void ExtendedProgrammer::CopyDeviceName(char* buffer) {
    // Copies the whole field, then ends it by force in case the name fills it without a
    // terminator.
    std::memcpy(buffer, state.deviceName, sizeof state.deviceName);
    buffer[sizeof state.deviceName - 1] = '\0';
}
