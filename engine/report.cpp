/*
 * Builds the closing report of an operation from the clock, the device name and the operation
 * code, and shows it as one message. An operation with an error code gets no report.
 */
#include <cstdio>
#include <cstring>

#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"

namespace {

const char* MonthAbbreviation(int month) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
}

}  // namespace

void BootloaderProgrammer::WriteReport() {
    if (errorCode != kNoError) return;
    const ReportTime now = reportClock();

    char fullName[ProgrammerState::kDeviceNameSize];
    CopyDeviceName(fullName);
    // The report holds the name in 40 bytes: longer names show their first 39 characters.
    char name[40];
    const std::size_t length = strnlen(fullName, sizeof name - 1);
    std::memcpy(name, fullName, length);
    name[length] = '\0';

    char report[200];
    // snprintf ends the text within the 200 bytes.
    std::snprintf(report, sizeof report,
                  "Vantrel QP %sReport\r\n%02d-%s-%04d, %02d:%02d:%02d\r\nDevice Type: %s\r\n",
                  GetOperationCode() == kProgramOperation ? "Program " : "", now.day,
                  MonthAbbreviation(now.month), now.year, now.hour, now.minute, now.second, name);
    ShowMessage(report, 0);
}
