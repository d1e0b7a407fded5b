// The pieces of a gang run that decide what reaches the screen: whole lines out of pieces of a
// stream, the progress report between a worker and its gang, and what the summary says of a
// board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cli/json_result.h"
#include "host/gang/lines.h"
#include "host/gang/outcome.h"
#include "host/gang/report.h"
#include "host/gang/view.h"

namespace knqp {
namespace {

using Lines = std::vector<std::string>;

TEST(GangLines, WholeLinesOnlyHoweverTheBytesArrive) {
    struct Case {
        Lines pieces;
        Lines lines;     // from all the pieces, in order
        Lines atTheEnd;  // what Finish gives
    };
    // The rows cut the stream in awkward places: inside a word, and between a carriage return and
    // its newline, where the return must still be dropped. Leading newlines count as empty lines,
    // and text without a newline is held back until Finish.
    const Case cases[] = {
        {{"Erasing...\nErasing comp", "lete.\n"}, {"Erasing...", "Erasing complete."}, {}},
        {{"Report\r", "\nDevice Type: KV176-32K\r\n"}, {"Report", "Device Type: KV176-32K"}, {}},
        {{"\n\nProgramming..."}, {"", ""}, {"Programming..."}},
        {{"a", "b", "c"}, {}, {"abc"}},
        {{"EEPROM ", "\n"}, {"EEPROM "}, {}},
        {{"", "\n", ""}, {""}, {}},
    };
    for (const Case& c : cases) {
        // Each case needs its own splitter, because an unfinished line is carried from one Add to
        // the next.
        LineSplitter splitter;
        Lines lines;
        for (const std::string& piece : c.pieces) {
            for (std::string& line : splitter.Add(piece)) lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << c.pieces.front();
        EXPECT_EQ(splitter.Finish(), c.atTheEnd) << c.pieces.front();
        EXPECT_EQ(splitter.Finish(), Lines{}) << "the rest is given once";
    }
}

TEST(GangReport, EventsReadBackAsSentAndNothingElseIsTakenForOne) {
    ProgressEvent started;
    started.kind = ProgressEvent::Kind::kStarted;
    started.label = "Programming\tnow";
    ProgressEvent advanced;
    advanced.kind = ProgressEvent::Kind::kAdvanced;
    advanced.moved = 16384;
    advanced.expected = 32520;
    // 2.75 is exact in binary, so a value written as text and read back can be expected to match.
    advanced.seconds = 2.75;

    std::string line = FormatEvent(started);
    ASSERT_EQ(line.back(), '\n');
    ProgressEvent read;
    // ParseEvent takes a line without its newline, the form in which LineSplitter hands lines on,
    // so the end is cut off here.
    ASSERT_TRUE(ParseEvent(line.substr(0, line.size() - 1), &read));
    EXPECT_EQ(read.kind, ProgressEvent::Kind::kStarted);
    EXPECT_EQ(read.label, "Programming now") << "a tab or line end cannot split the report";

    line = FormatEvent(advanced);
    ASSERT_TRUE(ParseEvent(line.substr(0, line.size() - 1), &read));
    EXPECT_EQ(read.kind, ProgressEvent::Kind::kAdvanced);
    EXPECT_EQ(read.moved, 16384u);
    EXPECT_EQ(read.expected, 32520u);
    EXPECT_DOUBLE_EQ(read.seconds, 2.75);

    // A default event stands for the stop. The same result object is reused throughout, so its
    // kind must be replaced by each successful parse.
    line = FormatEvent(ProgressEvent{});
    ASSERT_TRUE(ParseEvent(line.substr(0, line.size() - 1), &read));
    EXPECT_EQ(read.kind, ProgressEvent::Kind::kStopped);

    // Near misses must be refused as a whole: a word after the stop, a missing number, a number
    // with a letter behind it, a letter in place of a number. Otherwise ordinary output of a
    // worker could be taken for progress.
    for (const char* other : {"", "stopped now", "advanced\t1\t2", "advanced\t1\t2\t3x",
                              "advanced\tx\t2\t3", "Programming..."}) {
        EXPECT_FALSE(ParseEvent(other, &read)) << other;
    }
}

// The summary takes what it says from the record the worker sent, whatever the worker's
// texts say: their words may change.
TEST(GangOutcome, TheSummarySaysWhereABoardDiffersOrWhyItFailed) {
    struct Case {
        const char* what;
        Lines out;
        BoardRecord record;
        bool succeeded;
        std::string detail;
    };
    BoardRecord differs;
    differs.operation = "verify";
    differs.compared = 32520;
    differs.differing = 7;
    differs.firstDifferences = {{"program", 0x200, 0x0E, 0x00}, {"program", 0x201, 0xF0, 0x00}};
    differs.error = "Verify failed: 7 of 32520 bytes differ";
    BoardRecord notBlank;
    notBlank.operation = "blank-check";
    notBlank.compared = 32520;
    notBlank.differing = 132;
    notBlank.firstDifferences = {{"program", 0x200, 0xFF, 0x0E}};
    notBlank.error = "Not blank: program 0x000200 holds 0x0E (132 bytes are not erased)";
    BoardRecord silent;
    silent.error = "no answer from the board on /dev/x at 9600 baud. Check the wiring.";
    BoardRecord declined;
    declined.error = "answered No: the boards of a gang are not asked (--yes answers Yes)";
    BoardRecord plugInOnly;
    plugInOnly.error = "Error occurred.";
    const Case cases[] = {
        {"verify failed, however its texts are worded",
         {"Read Succeeded", "", "The board differs from the file in 7 places:",
          "  at program 0x000200 the file holds 0x0E"},
         differs, false, "7 of 32520 bytes differ, the first at program 0x000200"},
        {"not blank", {"Read Succeeded", "Some bytes are not erased"}, notBlank, false,
         "Not blank: program 0x000200 holds 0x0E (132 bytes are not erased)"},
        {"no answer: knqp's first sentence", {"Programming...", "Unable to open Com Port."},
         silent, false, "no answer from the board on /dev/x at 9600 baud"},
        {"declined question", {"Erasing...", "Operation Aborted."}, declined, false,
         "answered No: the boards of a gang are not asked (--yes answers Yes)"},
        {"failure with the plug-in's words only", {"Programming...", "Error occurred."},
         plugInOnly, false, "Error occurred."},
        {"success", {"Read Succeeded", "", "Verify OK: 32520 bytes read back as written"}, {},
         true, "Verify OK: 32520 bytes read back as written"},
    };
    for (const Case& c : cases) {
        BoardOutcome outcome;
        for (const std::string& line : c.out) outcome.Out(line);
        EXPECT_EQ(outcome.Detail(c.succeeded, FormatBoardRecord(c.record)), c.detail) << c.what;
    }
    // A worker that ended before it could send its record leaves its last words.
    BoardOutcome cut;
    cut.Out("Programming...");
    EXPECT_EQ(cut.Detail(false, ""), "Programming...");
}

// On a terminal the table keeps within its width: a long detail goes on under its column.
TEST(GangTable, FitsTheTerminalsWidth) {
    BoardResult ok;
    ok.verdict = BoardVerdict::kOk;
    ok.seconds = 1.5;
    ok.detail = "Verify OK: 32256 bytes of program memory, 8 of ID memory, 256 of EEPROM read back "
                "as written";
    BoardResult failed;
    failed.verdict = BoardVerdict::kFailed;
    failed.seconds = 3.5;
    failed.detail = "no answer from the board on /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_"
                    "A10KX9-if00-port0 at 9600 baud";
    const std::vector<std::string> labels = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    EXPECT_EQ(GangView::Table(labels, {ok, failed}, 60),
              "PORT          RESULT   TIME     DETAIL\n"
              "/dev/ttyUSB0  ok         1.5 s  Verify OK: 32256 bytes of\n"
              "                                program memory, 8 of ID\n"
              "                                memory, 256 of EEPROM read\n"
              "                                back as written\n"
              "/dev/ttyUSB1  FAILED     3.5 s  no answer from the board on\n"
              "                                /dev/serial/by-id/usb-FTDI_\n"
              "                                FT232R_USB_UART_A10KX9-if00\n"
              "                                -port0 at 9600 baud\n"
              "2 boards: 1 ok, 1 failed\n");
    // Without a terminal (a log), each board keeps one line.
    const std::string log = GangView::Table(labels, {ok, failed}, 0);
    EXPECT_NE(log.find("  ok         1.5 s  " + ok.detail + "\n"), std::string::npos) << log;
    // Too narrow for a column of its own, the detail goes on below the row.
    for (int columns : {60, 47, 40}) {
        std::string table = GangView::Table(labels, {ok, failed}, columns);
        std::size_t start = 0;
        for (std::size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
            EXPECT_LT(end - start, static_cast<std::size_t>(columns)) << columns << "\n" << table;
        }
    }
    // A terminal narrower than a row's head leaves no room to wrap in: every detail is still
    // shown whole.
    for (int columns = 1; columns <= 8; ++columns) {
        const std::string table = GangView::Table(labels, {ok, failed}, columns);
        EXPECT_NE(table.find("written"), std::string::npos) << columns << "\n" << table;
        EXPECT_NE(table.find("9600 baud"), std::string::npos) << columns << "\n" << table;
    }
}

}  // namespace
}  // namespace knqp
