// What --json writes: one object per board and operation, and for several boards at once one
// summary after them; each object on a line of its own (JSON Lines).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/cli/image_check.h"

namespace knqp {

struct JsonDifference {
    std::string area;
    std::uint32_t address = 0;
    int expected = 0;
    int actual = -1;  // -1: the read delivered no byte there
};

struct BoardRecord {
    std::string board;  // several boards: the board as the user named it; empty alone
    std::string device;
    std::string port;        // as the user knows it
    std::string portDevice;  // the device path behind it; empty when unknown
    int baud = 0;
    std::string operation;
    std::optional<std::vector<std::string>> areas;
    std::optional<AddressRange> range;
    int exitStatus = 0;
    std::vector<std::string> texts;  // the plug-in's, in order
    std::uint64_t written = 0, read = 0, compared = 0;
    std::uint64_t differing = 0;
    std::vector<JsonDifference> firstDifferences;
    std::string sha256;    // of the bytes programmed or read; empty: none
    std::string firmware;  // the version the board's bootloader reported; empty: none
    std::string error;     // knqp's reason when it refused the command
    std::chrono::system_clock::time_point started;
    double seconds = 0;
};

struct GangSummary {
    std::string device;
    std::string operation;
    std::vector<std::string> boards;
    int ok = 0, failed = 0;
    int exitStatus = 0;
    std::chrono::system_clock::time_point started;
    double seconds = 0;
};

// "ok", "failed" or "usage" for an exit status.
const char* ResultWord(int exitStatus);

// A JSON string: quoted, control characters escaped, bytes that are no UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& text);
// "2026-12-25T02:46:46.123Z"
std::string Iso8601Utc(std::chrono::system_clock::time_point when);

std::string FormatBoardRecord(const BoardRecord& record);
std::string FormatGangSummary(const GangSummary& summary);

// The record of the command this knqp runs, filled as it goes.
BoardRecord& ThisRun();
// Begins it: the start time and what the command line gives.
void StartThisRun(const Options& o);
// The texts that belong to the plug-in's output tab.
void NoteText(const std::string& text);
// The port in force: as given (empty: the plug-in's COM<number>, or `stand`) and its device.
void NotePort(const std::string& given, int number, const std::string& stand);
void NoteSheet(const std::vector<Area>& selected, const AddressRange& range, bool programRange);
// The bytes programmed or read, by hex-file address: their SHA-256 in address order.
void NoteImageBytes(const formats::ByteMap& bytes);
// The same digest taken elsewhere, in lowercase hexadecimal.
void NoteImageSha256(const std::string& sha256);
void NoteComparison(const Comparison& comparison);
// A gang's worker sends its record to the gang on `fd` instead of writing it.
void SendRecordToGang(std::function<bool(const std::string&)> send);
// The line on which a worker sends it, and its record out of such a line.
bool TakeGangRecord(const std::string& line, std::string* record);

// Ends the record with `status` and writes it where --json says (nothing without --json);
// returns the exit status, which a record that could not be written turns into a failure.
int FinishThisRun(const Options& o, int status);
// A command line refused with `error`: its record, where --json was understood and can be
// written.
void RecordUsageError(const ParsedCommandLine& parsed);
// Writes the lines to `path` ("-": standard output); false with the reason.
bool WriteJsonLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string* error);

}  // namespace knqp
