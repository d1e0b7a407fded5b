/*
 * Builds the JSON records of a run, each on one line, and delivers them to a file, a log, standard
 * output or the gang that started the run. The record of the current run is kept in one file-wide
 * BoardRecord without a lock: StartThisRun resets it, the Note functions fill it in as the run
 * goes on, and FinishThisRun completes, formats and sends it. A gang's worker hands its line over
 * behind a prefix instead of writing it; TakeGangRecord strips that prefix, and BoardRecordOfGang
 * adds the board's name and the gang's verdict.
 */
#include "host/cli/json_result.h"
#include "hostapi/baud_rates.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "formats/output_file.h"
#include "host/cli/board_port.h"
#include "host/cli/cli_system.h"
#include "host/cli/exit_status.h"
#include "host/cli/sha256.h"

#ifndef KNQP_VERSION
#define KNQP_VERSION "0"
#endif

namespace knqp {

const char* const kSchemaId = "urn:knbootloader:knqp-result:2";

namespace {

using Json = nlohmann::ordered_json;

// Marks a record among the lines a worker sends: FinishThisRun puts it in front and TakeGangRecord
// looks for it.
constexpr const char* kGangRecord = "record\t";
// The enable text names the firmware version after these words.
constexpr const char* kVersionWords = "Vantrel Quick Programmer Version ";

// One line: bytes that are no UTF-8 become U+FFFD, and DEL, which the library leaves as it is,
// is escaped as the other control characters are (it can stand only inside a string).
std::string Dump(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\x7f') {
            escaped += "\\u007f";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// An empty text stands for "not known" in the structures and becomes null in the record.
Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// A negative time means that it was not measured and gives null. Others are rounded to the nearest
// millisecond: 1.23456 becomes 1234.56, then 1235, then 1.235.
Json Seconds(double seconds) {
    if (seconds < 0) return nullptr;
    // Milliseconds are all a log needs, and keep the line short.
    return static_cast<double>(static_cast<long long>(seconds * 1000 + 0.5)) / 1000;
}

Json Counts(const AreaCounts& c) {
    return Json{{"written", c.written}, {"read", c.read}, {"compared", c.compared},
                {"differing", c.differing}};
}

// Takes the word after the first occurrence of kVersionWords, up to white space or the end of the
// text. The first text that holds the words decides, even if nothing follows them there.
std::string FirmwareIn(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        auto at = text.find(kVersionWords);
        if (at == std::string::npos) continue;
        std::size_t begin = at + std::char_traits<char>::length(kVersionWords);
        std::size_t end = text.find_first_of(" \t\r\n", begin);
        return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    return {};
}

bool IsStopStatus(int exitStatus) {
    // 128 + SIGHUP, SIGINT, SIGTERM: the signals knqp stops in order for.
    return exitStatus == 129 || exitStatus == 130 || exitStatus == 143;
}

// The JSON type keeps insertion order, so the place of this call in a formatter sets where these
// fields stand in the line.
void Stamp(Json& record) {
    record["schema"] = kSchemaId;
    record["schema_version"] = kSchemaVersion;
    record["knqp_version"] = KNQP_VERSION;
}

BoardRecord thisRun;
// Durations are measured on the steady clock, so a change of the system time during a run does not
// distort them; the wall clock gives only the start time.
std::chrono::steady_clock::time_point thisRunClock;
std::function<bool(const std::string&)> toGang;  // set in a gang's worker

// None when the port is not in the list or has no USB vendor, as with a built-in serial port.
std::optional<UsbIds> UsbOf(const std::string& device) {
    if (device.empty()) return std::nullopt;
    const std::vector<SerialPort> ports = ListSerialPorts();
    const SerialPort* port = FindSerialPort(ports, device);
    if (!port || port->vendorId.empty()) return std::nullopt;
    return UsbIds{port->vendorId, port->productId, port->serialNumber};
}

bool AppendToFile(const std::string& path, const std::string& content, std::string* error) {
    // One write to a file opened for appending: two runs that log at once do not mix lines.
    // Read too where it may: a log that others keep may be the user's to write only.
    std::FILE* file = std::fopen(path.c_str(), "a+b");
    const bool readable = file != nullptr;
    // The second attempt needs no read permission; the check of the last line is then skipped.
    if (!file) file = std::fopen(path.c_str(), "ab");
    if (!file) {
        *error = "--json-append " + path + ": " + std::strerror(errno);
        return false;
    }
    // A log whose last line was left unended (a run killed, an editor) gets its line end first,
    // lest the record join that line.
    std::string lines = content;
    // Seeking to one byte before the end fails on an empty file, which therefore gets no leading
    // line end.
    if (readable && std::fseek(file, -1, SEEK_END) == 0) {
        const int last = std::fgetc(file);
        if (last != EOF && last != '\n') lines.insert(0, "\n");
    }
    // C requires a repositioning between a read and a write on one stream, so this stays even
    // though appended data goes to the end anyway.
    std::fseek(file, 0, SEEK_END);
    const bool written = std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
    // Closing flushes the buffer, so a full disk may show only here. It is done whether or not the
    // write succeeded, so the file is not left open.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        *error = "--json-append " + path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// The order of the tests matters little, but 141 must be named here: it is above 128 like the stop
// statuses, yet counts as a success. Any status not listed, such as 1, gives "failed".
const char* ResultWord(int exitStatus) {
    // The board's operation succeeded; only its texts were lost.
    if (exitStatus == kExitSuccess || exitStatus == kExitOutputClosed) return "ok";
    if (exitStatus == kExitUsage) return "usage";
    if (IsStopStatus(exitStatus)) return "stopped";
    return "failed";
}

std::string JsonString(const std::string& text) { return Dump(Json(text)); }

std::string Iso8601Utc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto since = when.time_since_epoch();
    // Rounded down, not towards zero, so the milliseconds stay within 0 to 999 for times before
    // 1970 too: -0.25 s becomes -1 s and 750 ms.
    auto whole = floor<seconds>(since);
    long long millis = duration_cast<milliseconds>(since - whole).count();
    std::time_t time = static_cast<std::time_t>(whole.count());
    const std::tm utc = UtcTime(time);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

// Fields appear in the order in which they are assigned. Apart from `board`, which is left out
// when empty, a value that is not known is written as null, so readers find the same keys in each
// record.
std::string FormatBoardRecord(const BoardRecord& r) {
    Json m;
    m["record"] = "board";
    if (!r.board.empty()) m["board"] = r.board;
    Stamp(m);
    m["started"] = Iso8601Utc(r.started);
    // A negative total is written as 0, whereas a phase with a negative time is written as null.
    m["duration_s"] = Seconds(r.seconds < 0 ? 0 : r.seconds);
    m["device"] = OrNull(r.device);
    m["port"] = OrNull(r.port);
    m["port_device"] = OrNull(r.portDevice);
    m["port_usb"] = r.usb ? Json{{"vendor_id", r.usb->vendorId},
                                 {"product_id", r.usb->productId},
                                 {"serial_number", OrNull(r.usb->serialNumber)}}
                          : Json(nullptr);
    m["baud"] = r.baud > 0 ? Json(r.baud) : Json(nullptr);
    m["operation"] = OrNull(r.operation);
    m["areas"] = r.areas ? Json(*r.areas) : Json(nullptr);
    m["range"] = r.range ? Json{{"start", r.range->start}, {"end", r.range->end}} : Json(nullptr);
    Json files = Json::array();
    for (const InputFile& f : r.files) {
        files.push_back(Json{{"path", f.path}, {"format", f.format}, {"sha256", f.sha256}});
    }
    m["files"] = files;
    // A stopped run is named so whatever its status; otherwise the status alone gives the word.
    m["result"] = r.stopped ? "stopped" : ResultWord(r.exitStatus);
    m["exit_status"] = r.exitStatus;
    m["error"] = OrNull(r.error);
    m["output_closed"] = r.outputClosed;
    m["texts"] = r.texts;
    m["bytes"] = Counts(AreaCounts{r.written, r.read, r.compared, r.differing});
    Json byArea = Json::object();
    for (const auto& [area, counts] : r.byArea) byArea[AreaName(area)] = Counts(counts);
    m["bytes_by_area"] = byArea;
    m["phases"] = Json{{"read_first_s", Seconds(r.phases.readFirst)},
                       {"erase_s", Seconds(r.phases.erase)},
                       {"write_s", Seconds(r.phases.write)},
                       {"read_back_s", Seconds(r.phases.readBack)}};
    Json differences = Json::array();
    for (const JsonDifference& d : r.firstDifferences) {
        differences.push_back(Json{{"area", d.area},
                                   {"address", d.address},
                                   {"expected", d.expected},
                                   {"actual", d.actual < 0 ? Json(nullptr) : Json(d.actual)}});
    }
    m["read_back"] = OrNull(r.readBack);
    m["first_differences"] = differences;
    m["sha256"] = OrNull(r.sha256);
    // A version noted in the record goes before one found in the plug-in's texts.
    m["firmware"] = OrNull(r.firmware.empty() ? FirmwareIn(r.texts) : r.firmware);
    return Dump(m);
}

std::string FormatGangSummary(const GangSummary& s) {
    Json m;
    m["record"] = "summary";
    Stamp(m);
    m["started"] = Iso8601Utc(s.started);
    m["duration_s"] = Seconds(s.seconds < 0 ? 0 : s.seconds);
    m["device"] = OrNull(s.device);
    m["operation"] = OrNull(s.operation);
    m["boards"] = s.boards;
    m["ok"] = s.ok;
    m["failed"] = s.failed;
    m["stopped"] = s.stopped;
    m["result"] = ResultWord(s.exitStatus);
    m["exit_status"] = s.exitStatus;
    return Dump(m);
}

std::string FormatPortsRecord(const std::vector<SerialPort>& ports) {
    Json m;
    m["record"] = "ports";
    Stamp(m);
    Json list = Json::array();
    for (const SerialPort& p : ports) {
        Json port;
        port["path"] = p.path;
        port["by_id"] = OrNull(p.byId);
        port["driver"] = OrNull(p.driver);
        port["uart"] = OrNull(p.uart);
        // The vendor id decides whether the port counts as a USB one; without it the other USB
        // fields are dropped as well.
        port["usb"] = p.vendorId.empty()
                          ? Json(nullptr)
                          : Json{{"vendor_id", p.vendorId},
                                 {"product_id", p.productId},
                                 {"serial_number", OrNull(p.serialNumber)},
                                 {"manufacturer", OrNull(p.manufacturer)},
                                 {"product", OrNull(p.product)}};
        Json users = Json::array();
        for (const PortUser& user : p.users) {
            users.push_back(Json{{"pid", user.pid}, {"program", OrNull(user.program)}});
        }
        // Who holds a port is not always told: then nothing is said rather than "nobody".
        port["users"] = p.usersKnown || !p.users.empty() ? users : Json(nullptr);
        list.push_back(port);
    }
    m["ports"] = list;
    return Dump(m);
}

// Restores only the operation, the error, the total compared and differing counts and the listed
// differences; other fields of `record` keep their values. A line that is no JSON, or another kind
// of record, returns false and leaves `record` untouched.
bool ReadBoardRecord(const std::string& line, BoardRecord* record) {
    // With exceptions off, a parse error gives a discarded value, which is no object and so fails
    // the next test.
    const Json m = Json::parse(line, nullptr, false);
    if (!m.is_object() || m.value("record", "") != "board") return false;
    // Checks the type because OrNull writes null for an empty text, and value() with a string
    // default would throw on that null.
    const auto text = [&m](const char* key) {
        const auto at = m.find(key);
        return at != m.end() && at->is_string() ? at->get<std::string>() : std::string();
    };
    record->operation = text("operation");
    record->error = text("error");
    const Json bytes = m.value("bytes", Json::object());
    record->compared = bytes.value("compared", std::uint64_t{0});
    record->differing = bytes.value("differing", std::uint64_t{0});
    record->firstDifferences.clear();
    for (const Json& d : m.value("first_differences", Json::array())) {
        if (!d.is_object()) continue;
        const Json actual = d.value("actual", Json());
        record->firstDifferences.push_back({d.value("area", ""), d.value("address", 0u),
                                            d.value("expected", 0),
                                            actual.is_number() ? actual.get<int>() : -1});
    }
    return true;
}

// Copies the worker's fields in their order behind the board's name. Unless `stopped` is set,
// `exitStatus` and `error` are ignored and the worker's own result stands. An empty return means
// that the worker's line was no board record.
std::string BoardRecordOfGang(const std::string& workerRecord, const std::string& board,
                              bool stopped, int exitStatus, const std::string& error) {
    Json worker = Json::parse(workerRecord, nullptr, false);
    if (!worker.is_object() || worker.value("record", "") != "board") return {};
    Json m;
    m["record"] = "board";
    m["board"] = board;
    for (auto& [key, value] : worker.items()) {
        if (key != "record" && key != "board") m[key] = value;
    }
    if (stopped) {
        m["result"] = "stopped";
        m["exit_status"] = exitStatus;
        // The gang's reason first; what the worker knows of the board after it.
        const std::string said = m.value("error", Json()).is_string() ? m["error"].get<std::string>()
                                                                      : std::string();
        // A worker's bare "stopped" adds nothing and is replaced. With the gang's reason "A" and
        // the worker's "B" the result is "A; B"; with no reason from the gang, "B" stays.
        if (said.empty() || said == "stopped") {
            m["error"] = error.empty() ? std::string("stopped") : error;
        } else if (!error.empty()) {
            m["error"] = error + "; " + said;
        }
    }
    return Dump(m);
}

BoardRecord& ThisRun() { return thisRun; }

// Must come before any Note function, since it discards all that was noted. The areas and range
// are those of the command line until NoteSheet replaces them.
void StartThisRun(const Options& o) {
    thisRun = BoardRecord{};
    thisRun.started = std::chrono::system_clock::now();
    thisRunClock = std::chrono::steady_clock::now();
    thisRun.device = o.device;
    thisRun.port = o.port;
    thisRun.baud = o.baud;
    thisRun.operation = CommandName(o.command);
    if (o.areas) {
        std::vector<std::string> names;
        for (Area area : *o.areas) names.push_back(AreaName(area));
        thisRun.areas = names;
    }
    thisRun.range = o.range;
}

void NoteText(const std::string& text) { thisRun.texts.push_back(text); }

void NotePort(const std::string& given, int number, const std::string& stand) {
    // The name the user gave goes first, then `stand`, and only then the name made from the
    // number, such as "COM5".
    thisRun.port = !given.empty() ? given : !stand.empty() ? stand : "COM" + std::to_string(number);
    // "COM1 (/dev/ttyS0)", "COM5 (/dev/ttyUSB0, the plug-in's USB choice)"
    std::string described = DescribeComPort(number);
    auto open = described.find(" (");
    // Takes what stands between " (" and the next comma or parenthesis. In the second example " ("
    // is at 4 and the comma at 18, so 12 characters from 6 on give "/dev/ttyUSB0". Without a
    // parenthesis the device is empty, which the record shows as null.
    thisRun.portDevice =
        open == std::string::npos
            ? std::string()
            : described.substr(open + 2, described.find_first_of(",)", open) - open - 2);
}

void NoteSheet(const std::vector<Area>& selected, const AddressRange& range, bool programRange) {
    std::vector<std::string> names;
    for (Area area : selected) names.push_back(AreaName(area));
    thisRun.areas = names;
    if (programRange) {
        thisRun.range = range;
    } else {
        // Drops a range from the command line, which would otherwise stay in the record although
        // it did not apply.
        thisRun.range.reset();
    }
}

// Hashes the runs in address order, without their addresses or the gaps between them, as
// Sha256OfHexBytes does. The same bytes at other addresses therefore give the same digest.
void NoteImageBytes(const formats::ByteMap& bytes) {
    Sha256 hash;
    for (const auto& [address, run] : bytes.AllRuns()) hash.Update(run.data(), run.size());
    NoteImageSha256(hash.HexDigest());
}

void NoteImageSha256(const std::string& sha256) { thisRun.sha256 = sha256; }

// Adds to what is there, so a run with several comparisons reports their sums. Each may contribute
// up to kDifferencesShown differences, so the joined list can be longer than that.
void NoteComparison(const Comparison& comparison) {
    thisRun.compared += comparison.compared;
    thisRun.differing += comparison.differing;
    for (const auto& [area, count] : comparison.comparedIn) thisRun.byArea[area].compared += count;
    for (const auto& [area, count] : comparison.differingIn) {
        thisRun.byArea[area].differing += count;
    }
    for (const Difference& d : comparison.first) {
        thisRun.firstDifferences.push_back({AreaName(d.area), d.address, d.expected, d.actual});
    }
}

// Counts every address of the spans, whether or not a file gave a byte for it. Spans that overlap,
// or a second call for the same ones, count again.
void NoteWritten(const std::vector<Span>& spans) {
    for (const Span& span : spans) {
        const std::uint64_t count = std::uint64_t{span.last} - span.first + 1;
        thisRun.written += count;
        thisRun.byArea[span.area].written += count;
    }
}

void NoteRead(const std::vector<Span>& spans) {
    for (const Span& span : spans) {
        const std::uint64_t count = std::uint64_t{span.last} - span.first + 1;
        thisRun.read += count;
        thisRun.byArea[span.area].read += count;
    }
}

// The first reason is kept, since later errors often follow from it.
void NoteError(const std::string& reason) {
    if (thisRun.error.empty()) thisRun.error = reason;
}

void SendRecordToGang(std::function<bool(const std::string&)> send) { toGang = std::move(send); }

// Leaves `record` as it was when the prefix is missing, so the caller can treat the line as
// ordinary output.
bool TakeGangRecord(const std::string& line, std::string* record) {
    if (line.compare(0, std::char_traits<char>::length(kGangRecord), kGangRecord) != 0) {
        return false;
    }
    *record = line.substr(std::char_traits<char>::length(kGangRecord));
    return true;
}

// The log is written first, and its failure does not keep the --json output from being written.
// The result is still false then, and `error` tells of the last failure. With neither option set,
// nothing is written and the result is true.
bool WriteJsonLines(const Options& o, const std::vector<std::string>& lines, std::string* error) {
    std::string content;
    for (const std::string& line : lines) content += line + "\n";
    bool written = true;
    if (!o.jsonAppend.empty() && !AppendToFile(o.jsonAppend, content, error)) written = false;
    if (o.json == "-") {
        std::fflush(stdout);
        // The write may only fill the buffer; the flush is what shows that standard output is
        // closed or full.
        if (std::fwrite(content.data(), 1, content.size(), stdout) != content.size() ||
            std::fflush(stdout) != 0) {
            *error = "--json -: cannot write to standard output";
            return false;
        }
    } else if (!o.json.empty()) {
        try {
            formats::WriteOutputFile(o.json, content);
        } catch (const formats::OutputError& e) {
            *error = std::string("--json: ") + e.what();
            return false;
        }
    }
    return written;
}

// Returns the status that the run should end with, which differs from `status` only when a success
// could not be recorded. With no output option and no gang there is nothing to do.
int FinishThisRun(const Options& o, int status) {
    if (o.json.empty() && o.jsonAppend.empty() && !toGang) return status;
    // `knqp ports` writes a record of its own.
    if (o.command == Command::kPorts && status != kExitUsage) return status;
    thisRun.exitStatus = status;
    thisRun.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - thisRunClock).count();
    // A success whose texts could not be shown has no reason to give.
    if (status != kExitSuccess && status != kExitOutputClosed && thisRun.error.empty()) {
        // The plug-in's own last words are the only reason there is.
        const std::string last = thisRun.texts.empty() ? std::string() : thisRun.texts.back();
        const auto first = last.find_first_not_of("\r\n");
        if (first != std::string::npos) {
            // Cuts line ends from the front, and line ends and spaces from the back: "\r\nNo
            // answer\r\n" becomes "No answer".
            thisRun.error = last.substr(first, last.find_last_not_of("\r\n ") + 1 - first);
        } else {
            thisRun.error = "exit status " + std::to_string(status);
        }
    }
    // Looked up this late because the port's device is known only once NotePort has run.
    if (!thisRun.usb) thisRun.usb = UsbOf(thisRun.portDevice);
    std::string line = FormatBoardRecord(thisRun);
    if (toGang) {
        // A gang that went away has nobody to read it.
        toGang(kGangRecord + line + "\n");
        // A worker leaves the --json and --json-append outputs alone, and a failed send does not
        // change its status.
        return status;
    }
    std::string error;
    if (!WriteJsonLines(o, {line}, &error)) {
        std::fprintf(stderr, "knqp: %s\n", error.c_str());
        // Only a plain success turns into a failure; any other status already says more than the
        // lost record would.
        if (status == kExitSuccess) return kExitFailed;
    }
    return status;
}

void RecordUsageError(const ParsedCommandLine& parsed) {
    const Options& o = parsed.options;
    if (o.json.empty() && o.jsonAppend.empty()) return;
    // An output path that cannot be used may be the very error being reported, so no record is
    // tried.
    if (!o.json.empty() && !formats::OutputProblem(o.json).empty()) return;
    // The record would replace one of knqp's own files.
    if (WritesOverItsFiles(o)) return;
    StartThisRun(o);
    // What the command line did not get far enough to give is not known.
    if (!parsed.commandGiven) thisRun.operation.clear();
    // A rate outside the table is not repeated in the record: 0 is written as null.
    if (std::find(std::begin(kBaudRates), std::end(kBaudRates), o.baud) == std::end(kBaudRates)) {
        thisRun.baud = 0;
    }
    thisRun.error = parsed.error;
    FinishThisRun(o, kExitUsage);
}

}  // namespace knqp
