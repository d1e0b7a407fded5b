// What --json writes: one object per board and operation, and for several boards at once one
// summary after them; each object on a line of its own (JSON Lines). `knqp ports --json` writes
// one object with the ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/cli/image_check.h"
#include "host/cli/serial_ports.h"

namespace knqp {

// The schema the records follow; a record names both.
constexpr int kSchemaVersion = 2;
extern const char* const kSchemaId;

struct JsonDifference {
    std::string area;
    std::uint32_t address = 0;
    int expected = 0;
    int actual = -1;  // -1: the read delivered no byte there
};

struct InputFile {
    std::string path;
    std::string format;  // hex, srec or bin
    std::string sha256;  // of the whole file as it was read
};

struct AreaCounts {
    std::uint64_t written = 0, read = 0, compared = 0, differing = 0;
};

// Seconds of each part of an operation; below 0 for a part that did not run.
struct Phases {
    double readFirst = -1;  // the board's bytes that the file lacks, before programming
    double erase = -1;
    double write = -1;
    double readBack = -1;  // verify's read, or read's
};

struct UsbIds {
    std::string vendorId, productId, serialNumber;
};

struct BoardRecord {
    std::string board;  // several boards: the board as the user named it; empty alone
    std::string device;
    std::string port;        // as the user knows it
    std::string portDevice;  // the device path behind it; empty when unknown
    std::optional<UsbIds> usb;  // of the adapter behind the port, where the system tells
    int baud = 0;
    std::string operation;
    std::optional<std::vector<std::string>> areas;
    std::optional<AddressRange> range;
    std::vector<InputFile> files;
    int exitStatus = 0;
    bool stopped = false;  // stopped from outside, whatever the exit status says
    bool outputClosed = false;  // a reader of standard output went away on the way
    std::vector<std::string> texts;  // the plug-in's, in order
    std::uint64_t written = 0, read = 0, compared = 0;
    std::uint64_t differing = 0;
    std::map<Area, AreaCounts> byArea;
    Phases phases;
    std::vector<JsonDifference> firstDifferences;
    std::string readBack;  // what of program memory was compared: "blocks written", "whole range"
    std::string sha256;    // of the bytes programmed or read; empty: none
    std::string firmware;  // the version the board's bootloader reported; empty: none
    std::string error;     // knqp's reason for a run that did not succeed, as it said it
    std::chrono::system_clock::time_point started;
    double seconds = 0;
};

struct GangSummary {
    std::string device;
    std::string operation;
    std::vector<std::string> boards;
    int ok = 0, failed = 0, stopped = 0;
    int exitStatus = 0;
    std::chrono::system_clock::time_point started;
    double seconds = 0;
};

// "ok", "failed", "usage" or "stopped" (by a signal, or by the gang) for an exit status.
const char* ResultWord(int exitStatus);

// A JSON string: quoted, control characters escaped, bytes that are no UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& text);
// "2026-12-25T02:46:46.123Z"
std::string Iso8601Utc(std::chrono::system_clock::time_point when);

std::string FormatBoardRecord(const BoardRecord& record);
std::string FormatGangSummary(const GangSummary& summary);
std::string FormatPortsRecord(const std::vector<SerialPort>& ports);
// What the gang reads of a worker's record: the operation, its reason, its counts and its first
// differences; false when the line is no board's record.
bool ReadBoardRecord(const std::string& line, BoardRecord* record);
// A worker's record as the gang writes it: named by its board, and for a board that the gang
// stopped, stopped with `exitStatus` and `error` (empty: as the worker said). Empty when the
// worker's line is no record.
std::string BoardRecordOfGang(const std::string& workerRecord, const std::string& board,
                              bool stopped, int exitStatus, const std::string& error);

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
// Bytes written or read over the spans, counted by area.
void NoteWritten(const std::vector<Span>& spans);
void NoteRead(const std::vector<Span>& spans);
// Why the run did not succeed, in the words knqp said it; the first reason given is kept.
void NoteError(const std::string& reason);
// A gang's worker sends its record to the gang on `fd` instead of writing it.
void SendRecordToGang(std::function<bool(const std::string&)> send);
// The line on which a worker sends it, and its record out of such a line.
bool TakeGangRecord(const std::string& line, std::string* record);

// Ends the record with `status` and writes it where --json and --json-append say (nothing
// without them); returns the exit status, which a record that could not be written turns into
// a failure.
int FinishThisRun(const Options& o, int status);
// A command line refused with `error`: its record, where --json was understood and can be
// written.
void RecordUsageError(const ParsedCommandLine& parsed);
// Writes the lines where --json (replacing the file; "-": standard output) and --json-append
// (adding to its end) say; false with the reason.
bool WriteJsonLines(const Options& o, const std::vector<std::string>& lines, std::string* error);

}  // namespace knqp
