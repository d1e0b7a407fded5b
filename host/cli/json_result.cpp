/*
 * Gathers what one command did into a record and writes it as a line of JSON. StartThisRun resets
 * the record and starts its clocks, the Note functions fill it while the command runs, and
 * FinishThisRun adds status and duration, then hands the line to the gang callback or writes it
 * where --json says. Record, clock and callback are file-level variables without a lock, so a
 * process has one record at a time and must start it before noting anything. The JSON is put
 * together by small helpers that expect their values to be encoded already.
 */
#include "host/cli/json_result.h"
#include "hostapi/baud_rates.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <ctime>

#include "formats/output_file.h"
#include "host/cli/board_port.h"
#include "host/cli/cli_system.h"
#include "host/cli/exit_status.h"
#include "host/cli/sha256.h"

#ifndef KNQP_VERSION
// The build may define the version itself; otherwise the records still carry a string here.
#define KNQP_VERSION "0"
#endif

namespace knqp {
namespace {

// Marks a worker's line as a record. JsonString escapes tabs and newlines, so the JSON behind the
// prefix stays on one line.
constexpr const char* kGangRecord = "record\t";
// The enable text names the firmware version after these words.
constexpr const char* kVersionWords = "Vantrel Quick Programmer Version ";

// The length of the UTF-8 sequence at `i`, 0 when it is none (overlong, a surrogate, above
// U+10FFFF, cut short).
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t code;
    if (lead < 0x80) return 1;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
    // two-byte leads start at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without checking the length
    // again.
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 AF has a valid shape but yields 0x2F,
    // which needs just one byte.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string Seconds(double seconds) {
    char text[32];
    // Gives a JSON number with three decimals, so 1.5 becomes 1.500; a negative duration is
    // written as zero.
    std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
    return text;
}

// An empty string in a record means that the value is not known, which JSON readers see as null
// rather than "".
std::string OrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// Members of an object in the order given.
class Members {
public:
    Members& Add(const char* name, const std::string& json) {
        // Empty text marks the first member, which gets the brace while later ones get a comma:
        // a=1 and b=2 close as {"a":1,"b":2}. The value goes in as it is, so the caller must pass
        // finished JSON.
        text_ += (text_.empty() ? "{" : ",") + JsonString(name) + ":" + json;
        return *this;
    }
    // Returns a closed copy and leaves the object open, so members can still be added afterwards.
    std::string Close() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

std::string Array(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    return text + "]";
}

std::string Strings(const std::vector<std::string>& items) {
    std::vector<std::string> quoted;
    for (const std::string& item : items) quoted.push_back(JsonString(item));
    return Array(quoted);
}

// Takes the word after kVersionWords from the first text that contains them, up to white space or
// the end of the text: "... Version 2.10" gives "2.10". Empty when no text has them.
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

BoardRecord thisRun;
// Measures the duration; a steady clock is not moved when the system time is set during a run, as
// the wall-clock start could be.
std::chrono::steady_clock::time_point thisRunClock;
std::function<bool(const std::string&)> toGang;  // set in a gang's worker

}  // namespace

const char* ResultWord(int exitStatus) {
    // Any status other than success and usage counts as failed, including values that have no
    // constant.
    if (exitStatus == kExitSuccess) return "ok";
    if (exitStatus == kExitUsage) return "usage";
    return "failed";
}

// Walks the text by UTF-8 sequence, so that the result is valid JSON whatever bytes the plug-in's
// texts or a path contain.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = Utf8Length(text, i);
        // Just one byte is dropped before trying again, so good text after a bad byte survives: 41
        // FF 42 becomes A, the replacement character, B.
        if (length == 0) {
            json += "\\ufffd";
            ++i;
            continue;
        }
        // Longer sequences are copied raw, since JSON strings may hold them unescaped.
        if (length > 1) {
            json.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\n': json += "\\n"; break;
            case '\r': json += "\\r"; break;
            case '\t': json += "\\t"; break;
            case '\b': json += "\\b"; break;
            case '\f': json += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    json += escaped;
                } else {
                    json += static_cast<char>(c);
                }
        }
    }
    return json + "\"";
}

std::string Iso8601Utc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto since = when.time_since_epoch();
    // Rounding down keeps the remainder between 0 and 999 ms even before the epoch: -0.25 s splits
    // into -1 s and 750 ms, where truncation would leave a negative fraction.
    auto whole = floor<seconds>(since);
    long long millis = duration_cast<milliseconds>(since - whole).count();
    std::time_t time = static_cast<std::time_t>(whole.count());
    const std::tm utc = UtcTime(time);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

// Members other than "board" are present in every record, with null for what is not known, so a
// reader need not test for missing names.
std::string FormatBoardRecord(const BoardRecord& r) {
    Members m;
    m.Add("record", JsonString("board"));
    if (!r.board.empty()) m.Add("board", JsonString(r.board));
    m.Add("knqp_version", JsonString(KNQP_VERSION))
        .Add("started", JsonString(Iso8601Utc(r.started)))
        .Add("duration_s", Seconds(r.seconds))
        .Add("device", OrNull(r.device))
        .Add("port", OrNull(r.port))
        .Add("port_device", OrNull(r.portDevice))
        .Add("baud", r.baud > 0 ? Number(static_cast<std::uint64_t>(r.baud)) : "null")
        .Add("operation", OrNull(r.operation))
        .Add("areas", r.areas ? Strings(*r.areas) : "null")
        .Add("range", r.range ? Members()
                                    .Add("start", Number(r.range->start))
                                    .Add("end", Number(r.range->end))
                                    .Close()
                              : "null")
        .Add("result", JsonString(ResultWord(r.exitStatus)))
        .Add("exit_status", std::to_string(r.exitStatus))
        .Add("error", OrNull(r.error))
        .Add("texts", Strings(r.texts))
        .Add("bytes", Members()
                          .Add("written", Number(r.written))
                          .Add("read", Number(r.read))
                          .Add("compared", Number(r.compared))
                          .Add("differing", Number(r.differing))
                          .Close());
    std::vector<std::string> differences;
    for (const JsonDifference& d : r.firstDifferences) {
        // A byte that the read did not deliver has actual -1 and appears as null, so it cannot be
        // confused with a value.
        differences.push_back(Members()
                                  .Add("area", JsonString(d.area))
                                  .Add("address", Number(d.address))
                                  .Add("expected", std::to_string(d.expected))
                                  .Add("actual", d.actual < 0 ? "null" : std::to_string(d.actual))
                                  .Close());
    }
    // A firmware version set in the record wins; the plug-in's texts are searched only when there
    // is none.
    m.Add("first_differences", Array(differences))
        .Add("sha256", OrNull(r.sha256))
        .Add("firmware", OrNull(r.firmware.empty() ? FirmwareIn(r.texts) : r.firmware));
    return m.Close();
}

// Uses the counts and the exit status as the caller tallied them; nothing is derived from the list
// of boards.
std::string FormatGangSummary(const GangSummary& s) {
    return Members()
        .Add("record", JsonString("summary"))
        .Add("knqp_version", JsonString(KNQP_VERSION))
        .Add("started", JsonString(Iso8601Utc(s.started)))
        .Add("duration_s", Seconds(s.seconds))
        .Add("device", OrNull(s.device))
        .Add("operation", OrNull(s.operation))
        .Add("boards", Strings(s.boards))
        .Add("ok", std::to_string(s.ok))
        .Add("failed", std::to_string(s.failed))
        .Add("result", JsonString(ResultWord(s.exitStatus)))
        .Add("exit_status", std::to_string(s.exitStatus))
        .Close();
}

// Gives the live record, for fields that no Note function sets, such as written, read and error.
// The reference stays valid across StartThisRun, which assigns to the same object and so clears
// what was set before.
BoardRecord& ThisRun() { return thisRun; }

void StartThisRun(const Options& o) {
    // Starting from a fresh record matters because texts, counts and differences are appended or
    // added up by the Note functions.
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
    // The user's own name for the port comes first, then stand, then the number: with both strings
    // empty, 5 gives "COM5".
    thisRun.port = !given.empty() ? given : !stand.empty() ? stand : "COM" + std::to_string(number);
    // "COM1 (/dev/ttyS0)", "COM5 (/dev/ttyUSB0, the plug-in's USB choice)"
    std::string described = DescribeComPort(number);
    // The path runs from behind " (" to the first comma or closing bracket. In the second example
    // open is 4 and the comma is at 18, so 12 characters from position 6 give "/dev/ttyUSB0".
    // Without a bracket the path is empty and the record shows null.
    auto open = described.find(" (");
    thisRun.portDevice =
        open == std::string::npos
            ? std::string()
            : described.substr(open + 2, described.find_first_of(",)", open) - open - 2);
}

// Replaces the areas and range that StartThisRun took from the command line with those passed
// here.
void NoteSheet(const std::vector<Area>& selected, const AddressRange& range, bool programRange) {
    std::vector<std::string> names;
    for (Area area : selected) names.push_back(AreaName(area));
    thisRun.areas = names;
    if (programRange) {
        thisRun.range = range;
    } else {
        // Cleared, not left alone: a range from the command line would otherwise stay in the
        // record although none applies.
        thisRun.range.reset();
    }
}

void NoteImageBytes(const formats::ByteMap& bytes) {
    Sha256 hash;
    // The addresses are not hashed, so gaps leave no trace: 01 02 at 0 and 03 at 0x10 give the
    // same digest as 01 02 03 in one run.
    for (const auto& [address, run] : bytes.AllRuns()) hash.Update(run.data(), run.size());
    NoteImageSha256(hash.HexDigest());
}

void NoteImageSha256(const std::string& sha256) { thisRun.sha256 = sha256; }

void NoteComparison(const Comparison& comparison) {
    // Added up, since a run may note several comparisons. Each brings its own capped list: two
    // with 10 differences each give 20 differing and 16 listed.
    thisRun.compared += comparison.compared;
    thisRun.differing += comparison.differing;
    for (const Difference& d : comparison.first) {
        thisRun.firstDifferences.push_back({AreaName(d.area), d.address, d.expected, d.actual});
    }
}

// Once a callback is set, FinishThisRun uses it in place of the --json path, and produces a record
// even without that option.
void SendRecordToGang(std::function<bool(const std::string&)> send) { toGang = std::move(send); }

bool TakeGangRecord(const std::string& line, std::string* record) {
    // A line shorter than the prefix simply compares unequal. On false the record is left as it
    // was, and the line is ordinary output for the caller to handle.
    if (line.compare(0, std::char_traits<char>::length(kGangRecord), kGangRecord) != 0) {
        return false;
    }
    *record = line.substr(std::char_traits<char>::length(kGangRecord));
    return true;
}

bool WriteJsonLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string* error) {
    std::string content;
    for (const std::string& line : lines) content += line + "\n";
    if (path == "-") {
        std::fflush(stdout);
        // fwrite may do no more than fill the buffer, so a full disk or closed pipe can first show
        // in the flush; both results count.
        if (std::fwrite(content.data(), 1, content.size(), stdout) != content.size() ||
            std::fflush(stdout) != 0) {
            *error = "--json -: cannot write to standard output";
            return false;
        }
        return true;
    }
    // WriteOutputFile reports failure by throwing; turning that into false leaves the effect on
    // the exit status to the caller.
    try {
        formats::WriteOutputFile(path, content);
    } catch (const formats::OutputError& e) {
        *error = std::string("--json: ") + e.what();
        return false;
    }
    return true;
}

int FinishThisRun(const Options& o, int status) {
    // With nobody to receive the record it is not completed, and the status passes through
    // unchanged.
    if (o.json.empty() && !toGang) return status;
    thisRun.exitStatus = status;
    thisRun.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - thisRunClock).count();
    std::string line = FormatBoardRecord(thisRun);
    if (toGang) {
        // A gang that went away has nobody to read it.
        toGang(kGangRecord + line + "\n");
        return status;
    }
    std::string error;
    if (!WriteJsonLines(o.json, {line}, &error)) {
        std::fprintf(stderr, "knqp: %s\n", error.c_str());
        // Only a success is downgraded. A failed or usage status already says more and is kept: 2
        // stays 2 when the file cannot be written.
        if (status == kExitSuccess) return kExitFailed;
    }
    return status;
}

void RecordUsageError(const ParsedCommandLine& parsed) {
    const Options& o = parsed.options;
    // Text from OutputProblem means that the path cannot take the record, so none is begun.
    if (o.json.empty() || !formats::OutputProblem(o.json).empty()) return;
    StartThisRun(o);
    // What the command line did not get far enough to give is not known.
    if (!parsed.commandGiven) thisRun.operation.clear();
    // A rate outside the table may be the very thing that was refused; 0 makes FormatBoardRecord
    // write null for it.
    if (std::find(std::begin(kBaudRates), std::end(kBaudRates), o.baud) == std::end(kBaudRates)) {
        thisRun.baud = 0;
    }
    thisRun.error = parsed.error;
    // The result can be dropped because FinishThisRun returns a usage status unchanged, even when
    // writing fails.
    FinishThisRun(o, kExitUsage);
}

}  // namespace knqp
