/*
 * Checks the text that WriteReport sends to the recording host: the heading for an operation code,
 * the date and time layout, the cut device name, and silence once an error is set. Report installs
 * a fixed clock, which makes the expected strings exact, and empties the host's output first, so
 * the entry it returns comes from that call alone. The last test reads the real clock and can
 * therefore check only ranges.
 */
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class ReportTest : public EngineTest {
  protected:
    std::string Report(ReportClock clock) {
        host.output.clear();
        BootloaderProgrammer& p = Programmer();
        p.SetReportClock(clock);
        p.WriteReport();
        // A report that was held back comes back as "(nothing)", so the comparison fails with
        // readable text instead of indexing an empty vector.
        return host.output.empty() ? std::string("(nothing)") : host.output[0].text;
    }
};

TEST_F(ReportTest, ProgramReport) {
    std::strcpy(state.deviceName, "KV176-32K");
    state.operationCode = 2;
    EXPECT_EQ(Report([] { return ReportTime{2027, 3, 5, 9, 7, 3}; }),
              "\n\nVantrel QP Program Report\r\n05-Mar-2027, 09:07:03\r\n"
              "Device Type: KV176-32K\r\n");
}

TEST_F(ReportTest, OtherOperationsAndDates) {
    std::strcpy(state.deviceName, "D");
    state.operationCode = 3;
    EXPECT_EQ(Report([] { return ReportTime{1999, 12, 31, 23, 59, 58}; }),
              "\n\nVantrel QP Report\r\n31-Dec-1999, 23:59:58\r\nDevice Type: D\r\n");
    EXPECT_EQ(Report([] { return ReportTime{2030, 1, 1, 0, 0, 0}; }),
              "\n\nVantrel QP Report\r\n01-Jan-2030, 00:00:00\r\nDevice Type: D\r\n");
}

TEST_F(ReportTest, DeviceNameCutTo39Characters) {
    struct Case {
        std::size_t length;
        std::size_t shown;
    };
    // 40 is the first length that loses a character, 259 is far past the cut, and 0 must still
    // give the label and the line end.
    for (const Case& c : std::vector<Case>{{39, 39}, {40, 39}, {259, 39}, {0, 0}}) {
        SCOPED_TRACE(c.length);
        // Zeroing the whole array ends the name at any of these lengths and removes the tail of
        // the longer name before it.
        std::memset(state.deviceName, 0, sizeof state.deviceName);
        for (std::size_t i = 0; i < c.length; ++i)
            state.deviceName[i] = static_cast<char>('A' + i % 26);
        const std::string name(state.deviceName, c.shown);
        const std::string report = Report([] { return ReportTime{2027, 3, 5, 9, 7, 3}; });
        EXPECT_EQ(report.substr(report.find("Device Type: ")), "Device Type: " + name + "\r\n");
    }
}

TEST_F(ReportTest, NothingAfterAnError) {
    BootloaderProgrammer& p = Programmer();
    p.errorCode = 2;
    p.WriteReport();
    EXPECT_TRUE(host.output.empty());
}

TEST_F(ReportTest, LocalClockGivesAPlausibleTime) {
    const ReportTime now = LocalReportTime();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
}

}  // namespace
}  // namespace engine_test
