#include "host/cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "formats/elf_file.h"
#include "formats/image_file.h"
#include "formats/intel_hex.h"
#include "formats/output_file.h"
#include "host/cli/board_port.h"
#include "host/cli/cli_system.h"
#include "host/cli/device_areas.h"
#include "host/cli/device_list.h"
#include "host/cli/embedded_board.h"
#include "host/cli/exit_status.h"
#include "host/cli/hex_areas.h"
#include "host/cli/image_check.h"
#include "host/cli/json_result.h"
#include "host/cli/read_back.h"
#include "host/cli/line_failure_hint.h"
#include "host/cli/serial_ports.h"
#include "host/cli/session.h"
#include "host/cli/sha256.h"
#include "host/cli/stop_signals.h"
#include "host/ide/host_system.h"
#include "host/ide/settings_sheet.h"

namespace knqp {
namespace {

// The plug-in's own words for how its operations end.
constexpr const char* kEnabled = "Vantrel Quick Programmer Version";
// Success is decided by finding these words in the operation's text, so they must match it letter
// for letter. If the plug-in's wording changed, a good run would be reported as failed.
constexpr const char* kProgrammed = "Programming Succeeded";
constexpr const char* kRead = "Read Succeeded";
constexpr const char* kErased = "Erasing complete.";
// Any one of these in the text of a failed run makes HintIfNoAnswer explain the connection;
// failures with other words get no such hint.
constexpr const char* kNoAnswer[] = {"No Firmware is available.", "Serial Receive Error.",
                                     "Unable to open Com Port.",
                                     "Unable to establish communications through USB."};

// A plain, case-sensitive substring search: the words count wherever they stand in a longer text.
bool Says(const std::string& text, const char* words) {
    return text.find(words) != std::string::npos;
}

// Lower case, without prefix or padding: 8192 gives "2000". Callers add "0x" where they want it.
// Eight digits are the longest result, so the buffer cannot be too short.
std::string HexNumber(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Operates the settings sheet for the next operation: the areas (none: the device's defaults)
// and the program-memory range (none: the one the user gave, or the default).
using Chooser = std::function<SheetOutcome(const std::optional<std::vector<Area>>& areas,
                                           const std::optional<AddressRange>& range)>;

struct Plan {
    AreaData fileData;
    std::optional<std::vector<Area>> areas;  // none: the device's defaults
    // Areas written whole although the file holds part of them: the board's bytes fill the rest.
    std::vector<Area> readFirst;
    // read's file, opened before the board is read.
    std::unique_ptr<formats::PendingOutput> output;
};

// EEPROM, ID and configuration bytes are written whole, so the file's gaps need the board's.
bool KeepsBoardBytes(Area area) { return area != Area::kProgram; }

// Read names a file too, but as its output, so it does not count here.
bool NeedsFile(Command command) {
    return command == Command::kProgram || command == Command::kVerify;
}

// A format given in the options wins over the extension. A name that FormatNamed does not know
// falls through to the extension.
formats::ImageFormat FormatOf(const Options& o, const std::string& file) {
    if (!o.format.empty()) {
        if (auto forced = formats::FormatNamed(o.format)) return *forced;
    }
    return formats::FormatOfName(file);
}

const char* FormatName(formats::ImageFormat format) {
    switch (format) {
        case formats::ImageFormat::kMotorolaSrec: return "srec";
        case formats::ImageFormat::kRawBinary: return "bin";
        case formats::ImageFormat::kElf: return "elf";
        case formats::ImageFormat::kIntelHex: break;
    }
    return "hex";
}

// knqp's reason for a run that does not succeed: said on standard error, and kept for the
// record.
void Fail(Console& console, const std::string& reason) {
    console.Err("knqp: " + reason);
    NoteError(reason);
}

// The files as messages name them, with `verb` (given for one file) agreeing: "a.hex holds",
// "a.hex and b.s19 hold".
std::string FilesWords(const Options& o, const std::string& verb) {
    // With one file the verb is used as given, since callers pass it in the singular.
    if (o.files.size() <= 1) return o.file + " " + verb;
    std::string words;
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        // Three files give "a.hex, b.hex and c.hex": the last separator is the word, the earlier
        // ones are commas.
        if (i > 0) words += i + 1 == o.files.size() ? " and " : ", ";
        words += o.files[i];
    }
    // Dropping the final "s" makes the plural, "holds" to "hold"; a verb without one, such as
    // "hold", stays as it is.
    const std::string plural =
        verb.size() > 1 && verb.back() == 's' ? verb.substr(0, verb.size() - 1) : verb;
    return words + " " + plural;
}

// Every file, each in its format, merged: an address two of them give different values is
// refused, naming both.
AreaData ReadFiles(const Options& o, const DeviceAreas& device) {
    std::vector<formats::HexFile> files;
    AreaData data;
    try {
        for (const std::string& path : o.files) {
            Sha256 hash;
            std::string start;  // the first bytes, which tell an ELF file whatever its name
            formats::ImageFormat format = FormatOf(o, path);
            files.push_back(formats::ReadImageFile(
                path, format, o.offset.value_or(0),
                [&hash, &start](const char* bytes, std::size_t count) {
                    hash.Update(bytes, count);
                    if (start.size() < 4) start.append(bytes, std::min<std::size_t>(count, 4));
                }));
            if (format != formats::ImageFormat::kRawBinary &&
                formats::HasElfMagic(start.data(), start.size())) {
                format = formats::ImageFormat::kElf;
            }
            ThisRun().files.push_back({path, FormatName(format), hash.HexDigest()});
        }
        std::vector<const formats::HexFile*> all;
        for (const formats::HexFile& file : files) all.push_back(&file);
        formats::RefuseConflicts(all);
    } catch (const formats::HexError& e) {
        throw UsageError(e.what());
    }
    // Each file let go of once placed: a large image is held twice at most.
    for (formats::HexFile& file : files) {
        for (auto& [area, bytes] : PlaceHexInAreas(std::move(file), device)) {
            if (data[area].empty()) {
                data[area] = std::move(bytes);
            } else {
                data[area].insert(bytes.begin(), bytes.end());
            }
        }
        file = formats::HexFile{};
    }
    return data;
}

// A binary file has no addresses of its own: it can hold one area, from where it starts.
void RefuseSeveralAreasInBinary(const Options& o, const DeviceAreas& device) {
    // Collects the areas this read would cover: those chosen with -a, or without that choice each
    // area that has a place in hex files.
    std::vector<std::string> names;
    if (o.areas) {
        for (Area area : *o.areas) names.push_back(AreaName(area));
    } else {
        for (const AreaPlace& place : device.All()) {
            if (place.hex) names.push_back(AreaName(place.area));
        }
    }
    if (names.size() <= 1) return;
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    throw UsageError("read " + o.file + ": a binary file holds one area, and this read covers " +
                     std::to_string(names.size()) + " (" + list + "); choose one with -a, e.g. "
                     "-a " + names.front());
}

// A binary file placed at 0 would be written below where the user meant: its place is asked
// for, with the range start as the likely answer.
void RefuseBinaryWithoutOffset(const Options& o, const DeviceAreas& device) {
    if (o.offset) return;
    for (const std::string& path : o.files) {
        if (FormatOf(o, path) != formats::ImageFormat::kRawBinary) continue;
        const std::uint32_t start = o.range ? o.range->start : device.BootBlockSize();
        throw UsageError(path + ": a binary file holds no addresses; give the hex address of "
                         "its first byte with --offset, e.g. --offset " + HexNumber(start) +
                         " (the range start)");
    }
}

std::string AreaList(const std::vector<Area>& areas, const char* between) {
    std::string list;
    for (Area area : areas) list += (list.empty() ? "" : between) + std::string(AreaName(area));
    return list;
}

// The plug-in's erase clears the range of program memory and the ID locations whatever the
// areas say: a choice of other areas would be reported and believed, and is refused.
std::vector<Area> AreasOfErase(const Options& o, const DeviceAreas& device) {
    std::vector<Area> covered;
    for (Area area : {Area::kProgram, Area::kId}) {
        if (device.Find(area)) covered.push_back(area);
    }
    auto same = [&covered](std::vector<Area> areas) {
        std::sort(areas.begin(), areas.end());
        areas.erase(std::unique(areas.begin(), areas.end()), areas.end());
        return areas == covered;
    };
    const std::string covers = "erase covers program memory from the range start to its end and "
                               "the ID locations, whatever the areas";
    if (!o.areasFromProject) {
        if (same(*o.areas)) return covered;
        throw UsageError("-a " + AreaList(*o.areas, ",") + ": " + covers +
                         "; give erase without -a");
    }
    // A project file's EEPROM and configuration memory are for program, verify and read.
    std::vector<Area> cleared;
    for (Area area : *o.areas) {
        if (area == Area::kProgram || area == Area::kId) cleared.push_back(area);
    }
    if (same(cleared)) return covered;
    throw UsageError(o.projectFile + " gives areas " + AreaList(*o.areas, ", ") + ": " + covers +
                     "; give -a " + AreaList(covered, ",") + " to erase, or --no-config");
}

Plan MakePlan(const Options& o, const DeviceAreas& device) {
    Plan plan;
    if (NeedsFile(o.command)) {
        RefuseBinaryWithoutOffset(o, device);
        plan.fileData = ReadFiles(o, device);
        if (plan.fileData.empty()) {
            throw UsageError(o.files.size() == 1 ? o.file + ": the file holds no data"
                                                 : FilesWords(o, "hold") + " no data");
        }
    }
    if (o.command == Command::kRead) {
        if (FormatOf(o, o.file) == formats::ImageFormat::kElf) {
            throw UsageError("read " + o.file + ": knqp reads ELF files but does not write them; "
                             "write " + formats::WrittenFormatsWords() + ", or name the format "
                             "with --format");
        }
        std::string problem = formats::OutputProblem(o.file);
        if (!problem.empty()) throw UsageError(problem);
        if (FormatOf(o, o.file) == formats::ImageFormat::kRawBinary) {
            RefuseSeveralAreasInBinary(o, device);
        }
        try {
            plan.output = std::make_unique<formats::PendingOutput>(o.file);
        } catch (const formats::OutputError& e) {
            throw UsageError(e.what());
        }
    }
    if (o.areas && o.command == Command::kErase) {
        plan.areas = AreasOfErase(o, device);
    } else if (o.areas) {
        for (Area area : *o.areas) {
            const AreaPlace* place = device.Find(area);
            if (!place) {
                throw UsageError(device.Name() + " has no " + AreaName(area) + " memory (" +
                                 (o.areasFromProject ? "areas in " + o.projectFile
                                                     : std::string("--areas")) +
                                 ")");
            }
            if (!place->hex && (NeedsFile(o.command) || o.command == Command::kRead)) {
                throw UsageError(device.Name() + ": the database gives " + AreaName(area) +
                                 " memory no place in hex files (hex." + AreaName(area) + ")");
            }
        }
        plan.areas = *o.areas;
        if (NeedsFile(o.command) && o.areasFromProject) {
            // A project's areas are those its files may fill; a file fills some of them.
            std::vector<Area> filled;
            std::string missing;
            for (Area area : *o.areas) {
                if (plan.fileData.count(area)) {
                    filled.push_back(area);
                } else {
                    missing += (missing.empty() ? "" : " or ") + std::string(AreaWords(area));
                }
            }
            if (filled.empty()) {
                throw UsageError(o.projectFile + " gives areas " + AreaList(*o.areas, ", ") +
                                 ", and " + FilesWords(o, "holds") + " no data for " + missing);
            }
            plan.areas = filled;
        } else if (NeedsFile(o.command)) {
            for (Area area : *o.areas) {
                if (!plan.fileData.count(area)) {
                    throw UsageError("--areas " + std::string(AreaName(area)) + ": " +
                                     FilesWords(o, "holds") + " no data for " + AreaWords(area));
                }
            }
        }
    } else if (NeedsFile(o.command)) {
        std::vector<Area> inFile;
        for (const auto& [area, bytes] : plan.fileData) inFile.push_back(area);
        plan.areas = inFile;
    } else if (o.command == Command::kBlankCheck) {
        std::vector<Area> blank;
        for (Area area : {Area::kProgram, Area::kId}) {
            if (device.Find(area)) blank.push_back(area);
        }
        plan.areas = blank;
    }
    if (o.command == Command::kProgram) {
        for (Area area : *plan.areas) {
            const AreaPlace* place = device.Find(area);
            if (KeepsBoardBytes(area) && place &&
                plan.fileData[area].size() < std::uint64_t{place->last} - place->first + 1) {
                plan.readFirst.push_back(area);
            }
        }
    }
    return plan;
}

// Turns the areas the sheet ended up with into inclusive address spans, in the sheet's order. Only
// program memory follows the address range; the other areas are taken from first to last. With
// `programToEnd` the program span keeps the range's start but runs to the end of the memory: a
// range 800:FFF on a device ending at 7FFF gives 800 to 7FFF.
std::vector<Span> SpansOf(const SheetOutcome& sheet, const DeviceAreas& device,
                          bool programToEnd) {
    std::vector<Span> spans;
    for (Area area : sheet.selected) {
        const AreaPlace* place = device.Find(area);
        // An area the device does not have adds no span, so the result can be shorter than the
        // selection, or empty.
        if (!place) continue;
        if (area == Area::kProgram) {
            spans.push_back(Span{area, sheet.range.start,
                                 programToEnd ? place->last : sheet.range.end});
        } else {
            spans.push_back(Span{area, place->first, place->last});
        }
    }
    return spans;
}

// Bytes of the file that the operation will not cover: said once, on standard error.
void WarnAboutLeftOut(const Plan& plan, const std::vector<Span>& spans, const Options& o,
                      Console& console) {
    for (const auto& [area, bytes] : plan.fileData) {
        // The area is copied into the capture under a new name because C++17 does not let a lambda
        // capture a structured binding directly.
        auto span = std::find_if(spans.begin(), spans.end(),
                                 [a = area](const Span& s) { return s.area == a; });
        std::size_t outside = 0;
        for (const auto& [address, value] : bytes) {
            // An erased byte left out changes nothing on the board.
            if (value == kErasedByte) continue;
            // The test for a missing span comes first, as the other two read through the iterator.
            // With a span 0 to 1FFF, a byte at 2000 counts as outside and one at 1FFF does not.
            if (span == spans.end() || address < span->first || address > span->last) ++outside;
        }
        if (outside == 0) continue;
        std::string why = span == spans.end()
                              ? "that area is not selected"
                              : "they lie outside the range " + HexNumber(span->first) + ":" +
                                    HexNumber(span->last);
        console.Err("knqp: warning: " + FilesWords(o, "holds") + " " + Count(outside, "byte") +
                    " of " + AreaWords(area) + " left out: " + why);
    }
}

// How the user knows the port in force; a port left as the plug-in keeps it is named by number.
std::string PortWords(const BoardPort& port, int chosen) {
    return port.Kept() ? DescribeComPort(chosen) : port.Describe();
}

std::unique_ptr<BoardPort> StartSimulatedBoard(const formats::DeviceRecord& record, bool reset,
                                               Console& console) {
    std::string error;
    std::unique_ptr<BoardPort> board = StartEmbeddedBoard(record, reset, &error);
    if (!board) Fail(console, error);
    return board;
}

// What went over the line during the whole run, from the transport's own counts.
void SayLineCounts(const PortReport& report, Console& console) {
    // Without counts from the transport nothing is said, rather than printing figures that mean
    // nothing.
    if (!report.counted) return;
    console.FinishOutLine();
    console.Out("Line: " + Count(report.packets, "packet") + " and " + Count(report.sent, "byte") +
                " sent, " + Count(report.received, "byte") + " received, " +
                Count(report.timeouts, "read") + " timed out\n");
}

// Why a board did not answer as it should, in the words the hint and the record share.
void HintIfNoAnswer(const std::string& text, const BoardPort& port, int chosen, int baud,
                    const std::string& device, bool embedded, Console& console) {
    if (std::none_of(std::begin(kNoAnswer), std::end(kNoAnswer),
                     [&](const char* words) { return Says(text, words); })) {
        return;
    }
    PortReport report = TakePortReport();
    // What else there is to try; the embedded board has no neighbours.
    auto others = [&] {
        // A port over the network has no neighbours on this machine.
        if (!embedded && !IsNetworkPortName(port.Describe())) {
            console.Err("knqp: serial ports of this machine: " + PortNames(ListSerialPorts()) +
                        " ('knqp ports' tells more)");
        }
    };
    if (report.openFailure.empty() && !report.lost.empty()) {
        console.Err("knqp: " + PortWords(port, chosen) + ": " + report.lost);
        return;
    }
    Fail(console, LineFailureHint(report, PortWords(port, chosen), baud, device,
                                  port.NoAnswerAdvice()));
    others();
}

// The transport opens the trace itself and, when it cannot, goes on without one: a trace asked
// for must be there, so it is opened once here, before the board is touched.
void CheckTraceFile(const std::string& path) {
    // Append mode leaves the contents of an existing trace alone; a missing file is created by
    // this check.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) throw UsageError("--trace " + path + ": " + std::strerror(errno));
    std::fclose(file);
}

// Clears every area of the device that has an image in the session, selected or not, so nothing
// from an earlier step remains in any of them.
void ClearImages(Session& session, const DeviceAreas& device) {
    for (const AreaPlace& place : device.All()) {
        if (MemoryImage* image = session.Image(place.kind)) image->Clear();
    }
}

// Sets the bytes of `data` that the spans cover (all of them without spans) in the images,
// where they are: a copy of a large image would double what program holds.
void FillImages(Session& session, const DeviceAreas& device, const AreaData& data,
                const std::vector<Span>* spans = nullptr) {
    ClearImages(session, device);
    for (const auto& [area, bytes] : data) {
        const AreaPlace* place = device.Find(area);
        MemoryImage* image = place ? session.Image(place->kind) : nullptr;
        if (!image) continue;
        if (spans == nullptr) {
            for (const auto& [address, value] : bytes) {
                image->Set(place->ImageAddress(address), value);
            }
            continue;
        }
        for (const Span& span : *spans) {
            if (span.area != area) continue;
            for (auto at = bytes.lower_bound(span.first);
                 at != bytes.end() && at->first <= span.last; ++at) {
                image->Set(place->ImageAddress(at->first), at->second);
            }
        }
    }
}

// Reads the spans through the plug-in's read operation; false when the read failed.
// `seconds`: the phase that the read's time goes to.
bool ReadBack(Session& session, const DeviceAreas& device, const std::vector<Span>& spans,
              std::string* text, double* seconds) {
    ClearImages(session, device);
    Session::Outcome outcome =
        session.Run([](IKorvanProgrammer* p) { return p->Read(); }, SpanBytes(spans));
    *text = outcome.text;
    *seconds = outcome.seconds;
    bool read = outcome.ended && Says(outcome.text, kRead);
    if (read) NoteRead(spans);
    return read;
}

// The Memory Ranges page's range unit, from what it says of a one-address range at `first`;
// its words are the probe's, kept from the user and the record.
std::uint32_t RangeAlignment(Session& session, std::uint32_t first) {
    const std::size_t mark = session.OutputText().size();
    session.HoldOutput(true);
    const HRESULT tried =
        session.ShowSettings([&](Sheet& sheet) { return TryOneAddressRange(sheet, first); });
    session.HoldOutput(false);
    return tried == S_OK ? AlignmentReported(session.OutputText().substr(mark)) : 1;
}

// What a read-back reads and compares: the other areas whole, program memory in ranges.
struct ReadBackPlan {
    std::vector<Area> others;
    std::vector<AddressRange> program;  // each a read of its own
    std::vector<Span> spans;   // compared, in the areas' order; program memory inside the range
    std::vector<Span> beyond;  // program memory that the last read brings past the range's end
};

// Merges `more` into `into`, the first differences kept in the order they were found.
void AddComparison(Comparison& into, const Comparison& more) {
    into.compared += more.compared;
    for (const auto& [area, n] : more.comparedIn) into.comparedIn[area] += n;
    into.differing += more.differing;
    for (const Difference& d : more.first) {
        if (into.first.size() < kDifferencesShown) into.first.push_back(d);
    }
}

// The bytes of `data` that the spans cover.
AreaData Within(const AreaData& data, const std::vector<Span>& spans) {
    AreaData within;
    for (const Span& span : spans) {
        auto area = data.find(span.area);
        if (area == data.end()) continue;
        // Starts at the first byte at or after span.first and includes span.last itself: a span 10
        // to 1F takes a byte at 1F and leaves one at 20. Areas without bytes in a span do not
        // appear in the result.
        for (auto at = area->second.lower_bound(span.first);
             at != area->second.end() && at->first <= span.last; ++at) {
            within[span.area].insert(*at);
        }
    }
    return within;
}

// The calibration word at the top of program memory is written with a range that runs to the
// end of program memory: its erase row is erased then. It then belongs to what is written.
std::vector<Span> WithCalibrationWord(std::vector<Span> spans, const SheetOutcome& sheet,
                                      const DeviceAreas& device) {
    const std::optional<std::uint32_t> word = device.CalibrationWord();
    if (!word || sheet.range.end + 1 != *word) return spans;
    for (Span& span : spans) {
        if (span.area == Area::kProgram) span.last = *word;
    }
    return spans;
}

// Whether the board's calibration word must be read first: a program writes it when its range
// runs to the end of program memory, and the file does not give it.
bool NeedsCalibrationFirst(const Options& o, const DeviceAreas& device, const Plan& plan,
                           const SheetOutcome& sheet) {
    const std::optional<std::uint32_t> word = device.CalibrationWord();
    if (o.command != Command::kProgram || !word || !sheet.programSelected ||
        sheet.range.end + 1 != *word) {
        return false;
    }
    auto held = plan.fileData.find(Area::kProgram);
    return held == plan.fileData.end() || held->second.count(*word) == 0;
}

class CommandRun {
public:
    // `written`: what program writes, the file's bytes merged with the board's.
    CommandRun(const Options& o, Console& console, Session& session, const DeviceAreas& device,
               const Plan& plan, const AreaData& written, const SheetOutcome& sheet,
               const Chooser& choose)
        : o_(o), console_(console), session_(session), device_(device), plan_(plan),
          written_(written), sheet_(sheet), choose_(choose),
          image_([&session](std::uint32_t kind) { return session.Image(kind); }) {}

    // Returns the exit status and leaves the plug-in's words in `text`, which the caller searches
    // for signs of a missing connection. RunCommand deals with the last three commands earlier, so
    // they only end in kExitUsage here.
    int Execute(std::string* text) {
        switch (o_.command) {
            case Command::kEnable: return Simple([](IKorvanProgrammer* p) { return p->Enable(); },
                                                 kEnabled, text);
            case Command::kErase: return Simple([](IKorvanProgrammer* p) { return p->Erase(); },
                                                kErased, text);
            case Command::kProgram: return Program(text);
            case Command::kRead: return Read(text);
            case Command::kVerify: return Verify(text);
            case Command::kBlankCheck: return BlankCheck(text);
            case Command::kDevices:
            case Command::kPorts:
            case Command::kSettings: break;
        }
        return kExitUsage;
    }

private:
    int Simple(const std::function<HRESULT(IKorvanProgrammer*)>& start, const char* success,
               std::string* text) {
        Session::Outcome outcome = session_.Run(start, 0);
        *text = outcome.text;
        if (o_.command == Command::kErase) ThisRun().phases.erase = outcome.seconds;
        if (!outcome.ended || !Says(outcome.text, success)) return kExitFailed;
        if (o_.command == Command::kEnable) {
            console_.Note("knqp: that is the version of the bootloader firmware on the board "
                         "('knqp --version' gives knqp's)");
        }
        return kExitSuccess;
    }

    int Program(std::string* text) {
        // Only the range goes into the images: a file's bytes past it are left out, as the
        // warning says, and not counted as written.
        const std::vector<Span> range = WithCalibrationWord(SpansOf(sheet_, device_, false),
                                                            sheet_, device_);
        WarnAboutLeftOut(plan_, range, o_, console_);
        ReadBackPlan readBack;
        AreaData before;
        if (!o_.noVerify) {
            readBack = PlanReadBack(written_);
            if (!readBack.beyond.empty() && !ReadBeyondFirst(readBack, &before, text)) {
                return kExitFailed;
            }
        }
        FillImages(session_, device_, written_, &range);
        Session::Outcome outcome = session_.Run(
            [](IKorvanProgrammer* p) { return p->Program(); },
            SpanBytes(SpansOf(sheet_, device_, true)));
        *text += outcome.text;
        Phases& phases = ThisRun().phases;
        phases.erase = outcome.untilFirstMoved < 0 ? outcome.seconds : outcome.untilFirstMoved;
        if (outcome.untilFirstMoved >= 0) phases.write = outcome.seconds - outcome.untilFirstMoved;
        if (!outcome.ended || !Says(outcome.text, kProgrammed)) return kExitFailed;
        NoteWritten(range);
        if (std::optional<std::string> sha256 = Sha256OfHexBytes(written_, range, device_)) {
            NoteImageSha256(*sha256);
        } else {
            NoteImageBytes(HexBytesOfAreas(Within(written_, range), device_));
        }
        if (o_.noVerify) {
            // The plug-in's report follows its success text; quiet keeps the success.
            console_.SetResultLine(kProgrammed);
            return kExitSuccess;
        }
        if (!ReadPlanned(readBack, text, &ThisRun().phases.readBack)) return kExitFailed;
        // Every byte of the range was written: the gaps of program memory as erased ones.
        Comparison comparison =
            CompareWithImages(readBack.spans, written_, device_, image_, Compare::kWholeSpans);
        AddComparison(comparison, CompareBeyond(readBack, before));
        return Conclude(comparison, " read back as written", "wrote");
    }

    int Verify(std::string* text) {
        WarnAboutLeftOut(plan_, SpansOf(sheet_, device_, false), o_, console_);
        ReadBackPlan readBack = PlanReadBack(plan_.fileData);
        if (!ReadPlanned(readBack, text, &ThisRun().phases.readBack)) return kExitFailed;
        // Only a read of the whole range asks that what the files do not hold be erased.
        Comparison comparison;
        for (const Span& span : readBack.spans) {
            const Compare how = span.area == Area::kProgram && o_.verifyWholeRange
                                    ? Compare::kWholeSpans
                                    : Compare::kGivenBytes;
            AddComparison(comparison,
                          CompareWithImages({span}, plan_.fileData, device_, image_, how));
        }
        AreaData board;
        std::string missing;
        if (CollectImages(readBack.spans, device_, image_, &board, &missing)) {
            NoteImageBytes(HexBytesOfAreas(std::move(board), device_));
        }
        return Conclude(comparison, "", "file holds");
    }

    int Conclude(const Comparison& comparison, const char* matchWords, const char* expectedWord) {
        NoteComparison(comparison);
        const char* scope = o_.verifyWholeRange ? "whole range" : "blocks written";
        if (comparison.comparedIn.count(Area::kProgram)) ThisRun().readBack = scope;
        if (comparison.differing != 0) {
            const std::string described = DescribeDifferences(comparison, expectedWord);
            console_.Out("\n" + described);
            NoteError(described.substr(0, described.find_first_of(";\n")));
            return kExitFailed;
        }
        console_.Out("\nVerify OK: " +
                     CountsByArea(comparison.comparedIn, std::string(" in the ") + scope) +
                     matchWords + "\n");
        return kExitSuccess;
    }

    // The reads of a read-back of `held`, and what each compares.
    ReadBackPlan PlanReadBack(const AreaData& held) {
        ReadBackPlan plan;
        const AreaPlace* program = device_.Find(Area::kProgram);
        for (Area area : sheet_.selected) {
            const AreaPlace* place = device_.Find(area);
            if (!place) continue;
            if (area != Area::kProgram) {
                plan.others.push_back(area);
                plan.spans.push_back(Span{area, place->first, place->last});
                continue;
            }
            const AddressRange range = sheet_.range;
            if (o_.verifyWholeRange) {
                plan.program = {range};
            } else {
                auto bytes = held.find(Area::kProgram);
                if (bytes != held.end()) {
                    plan.program = ReadBackRanges(bytes->second, range,
                                                  RangeAlignment(session_, program->first),
                                                  program->last);
                }
            }
            // A calibration word written with the range is compared as written.
            const std::uint32_t end = WithCalibrationWord({Span{area, range.start, range.end}},
                                                          sheet_, device_)
                                          .front()
                                          .last;
            for (const AddressRange& r : plan.program) {
                const AddressRange read = AddressesRead(r, program->last);
                plan.spans.push_back(Span{area, r.start, std::min(read.end, end)});
                if (read.end > end) plan.beyond.push_back(Span{area, end + 1, read.end});
            }
        }
        return plan;
    }

    // Reads the plan: the other areas with the first range of program memory, then a read for
    // each further range. The images keep what every read brought; `seconds` adds up the time.
    bool ReadPlanned(const ReadBackPlan& plan, std::string* text, double* seconds) {
        ClearImages(session_, device_);
        const std::size_t reads =
            std::max<std::size_t>(plan.program.size(), plan.others.empty() ? 0 : 1);
        for (std::size_t k = 0; k < reads; ++k) {
            std::vector<Area> areas = k == 0 ? plan.others : std::vector<Area>{};
            std::optional<AddressRange> range;
            if (k < plan.program.size()) {
                areas.push_back(Area::kProgram);
                range = plan.program[k];
            }
            SheetOutcome sheet = choose_(areas, range);
            if (!sheet.problem.empty()) {
                console_.FinishOutLine();
                console_.Err("knqp: the read-back could not be set up: " + sheet.problem);
                return false;
            }
            std::vector<Span> spans = SpansOf(sheet, device_, false);
            for (Span& span : spans) {
                const AreaPlace* place = device_.Find(span.area);
                if (span.area == Area::kProgram) {
                    span.last = AddressesRead(sheet.range, place->last).end;
                }
            }
            Session::Outcome outcome =
                session_.Run([](IKorvanProgrammer* p) { return p->Read(); }, SpanBytes(spans));
            *text += outcome.text;
            *seconds = std::max(*seconds, 0.0) + outcome.seconds;
            if (!outcome.ended || !Says(outcome.text, kRead)) return false;
            NoteRead(spans);
        }
        return true;
    }

    // The board's bytes past the range's end in its last read block, read before the program
    // touches anything: they must read the same after it.
    bool ReadBeyondFirst(const ReadBackPlan& readBack, AreaData* before, std::string* text) {
        char end[16];
        std::snprintf(end, sizeof end, "0x%X", sheet_.range.end);
        console_.Out("The range ends inside a read block: its " +
                     Count(SpanBytes(readBack.beyond), "byte") + " past " + end +
                     " are read first, to see that they keep the board's values\n");
        ReadBackPlan first;
        first.program = {readBack.program.back()};
        std::string missing;
        if (!ReadPlanned(first, text, &ThisRun().phases.readFirst) ||
            !CollectImages(readBack.beyond, device_, image_, before, &missing)) {
            console_.Err("knqp: nothing was written: the bytes past the range could not be read "
                         "first");
            return false;
        }
        SheetOutcome sheet = choose_(plan_.areas, std::nullopt);
        if (!sheet.problem.empty()) {
            console_.FinishOutLine();
            console_.Err("knqp: " + sheet.problem);
            return false;
        }
        return true;
    }

    // Past the range's end the bytes keep their values; where an erase row of the range
    // reaches over its end, they may read erased instead.
    Comparison CompareBeyond(const ReadBackPlan& readBack, const AreaData& before) {
        if (readBack.beyond.empty()) return Comparison{};
        constexpr std::uint32_t kEraseRow = 64;
        const AddressRange range = sheet_.range;
        const std::uint64_t lastErase =
            range.start + (std::uint64_t{range.end} - range.start) / kEraseRow * kEraseRow;
        AreaData expected = before;
        formats::ByteMap& bytes = expected[Area::kProgram];
        const AreaPlace* program = device_.Find(Area::kProgram);
        MemoryImage* image = image_(program->kind);
        for (const Span& span : readBack.beyond) {
            for (std::uint64_t a = span.first; a <= span.last; ++a) {
                const auto address = static_cast<std::uint32_t>(a);
                const std::uint32_t at = program->ImageAddress(address);
                const std::uint8_t erased = device_.ErasedValue(Area::kProgram, address);
                if (a < lastErase + kEraseRow && image && image->WrittenByPlugin(at) &&
                    image->Get(at) == erased) {
                    bytes[address] = erased;
                }
            }
        }
        return CompareWithImages(readBack.beyond, expected, device_, image_, Compare::kGivenBytes);
    }

    int Read(std::string* text) {
        // With the calibration word, which a program of the file then writes back.
        std::vector<Span> spans = WithCalibrationWord(SpansOf(sheet_, device_, false), sheet_,
                                                      device_);
        if (!ReadBack(session_, device_, spans, text, &ThisRun().phases.readBack)) {
            return kExitFailed;
        }
        AreaData data;
        std::string missing;
        if (!CollectImages(spans, device_, image_, &data, &missing)) {
            Fail(console_, "the read delivered no byte for " + missing + "; nothing was written");
            return kExitFailed;
        }
        formats::ByteMap bytes = HexBytesOfAreas(std::move(data), device_);
        NoteImageBytes(bytes);
        const formats::ImageFormat format = FormatOf(o_, o_.file);
        try {
            formats::WriteImageFile(*plan_.output, format, bytes);
        } catch (const formats::HexError& e) {
            Fail(console_, e.what());
            return kExitFailed;
        }
        // Where the binary starts is known only here; --offset needs it to program it back.
        std::string start;
        if (format == formats::ImageFormat::kRawBinary && !bytes.empty()) {
            const std::uint32_t first = bytes.begin()->first;
            start = " from hex address 0x" + HexNumber(first) + " (program it back with --offset " +
                    HexNumber(first) + ")";
        }
        if (o_.file == "-") {
            if (!start.empty()) console_.Out("\nThe binary runs" + start + "\n");
            return kExitSuccess;
        }
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(o_.file, error);
        console_.Out("\nWrote " + Count(bytes.size(), "data byte") + " to " + o_.file +
                     (error ? std::string()
                            : std::string(", ") + formats::FormatWords(format) + " of " +
                                  Count(size, "byte")) +
                     start + "\n");
        return kExitSuccess;
    }

    int BlankCheck(std::string* text) {
        std::vector<Span> spans = SpansOf(sheet_, device_, false);
        if (spans.empty()) {
            Fail(console_, device_.Name() + " has neither program memory nor ID locations to "
                           "check");
            return kExitUsage;
        }
        if (!ReadBack(session_, device_, spans, text, &ThisRun().phases.readBack)) {
            return kExitFailed;
        }
        Comparison comparison = CompareWithImages(spans, AreaData{}, device_, image_);
        NoteComparison(comparison);
        if (comparison.differing == 0) {
            console_.Out("\nBlank: " + CountsByArea(comparison.comparedIn) + " are erased\n");
            return kExitSuccess;
        }
        const Difference& d = comparison.first.front();
        char line[128];
        if (d.actual < 0) {
            std::snprintf(line, sizeof line, "\nNot blank: nothing was read at %s 0x%06X\n",
                          AreaName(d.area), d.address);
        } else {
            std::snprintf(line, sizeof line,
                          "\nNot blank: %s 0x%06X holds 0x%02X (%llu bytes are not erased)\n",
                          AreaName(d.area), d.address, d.actual,
                          static_cast<unsigned long long>(comparison.differing));
        }
        console_.Out(line);
        NoteError(std::string(line).substr(1, std::strlen(line) - 2));
        return kExitFailed;
    }

    const Options& o_;
    Console& console_;
    Session& session_;
    const DeviceAreas& device_;
    const Plan& plan_;
    const AreaData& written_;
    const SheetOutcome& sheet_;
    const Chooser& choose_;
    // Looks images up by kind through the session when asked, so it is valid only as long as the
    // session is.
    ImageOf image_;
};

// A factory value that nothing restores: unless the file gives the calibration word, the
// board's is read first and written back, as for the other areas the file holds part of. It
// takes one read of the range unit at the top of program memory.
int ReadCalibrationFirst(Console& console, Session& session, const DeviceAreas& device,
                         const Chooser& choose, AreaData* written, std::string* text,
                         std::string* failure) {
    const std::optional<std::uint32_t> word = device.CalibrationWord();
    const AreaPlace* program = device.Find(Area::kProgram);
    const std::uint32_t unit = std::max<std::uint32_t>(1, RangeAlignment(session, program->first));
    const AddressRange top{(*word - 1) / unit * unit, *word - 1};
    SheetOutcome read = choose(std::vector<Area>{Area::kProgram}, top);
    const std::vector<Span> spans = {Span{Area::kProgram, top.start, *word}};
    const std::vector<Span> cell = {Span{Area::kProgram, *word, *word}};
    ImageOf image = [&session](std::uint32_t kind) { return session.Image(kind); };
    AreaData board;
    std::string missing;
    if (!read.problem.empty() ||
        !ReadBack(session, device, spans, text, &ThisRun().phases.readFirst) ||
        !CollectImages(cell, device, image, &board, &missing)) {
        *failure = "nothing was written: the board's calibration word could not be read first";
        return kExitFailed;
    }
    const std::uint8_t value = board[Area::kProgram][*word];
    char line[96];
    std::snprintf(line, sizeof line,
                  "The calibration word at 0x%X keeps the board's value 0x%02X, read first\n",
                  *word, value);
    console.Out(line);
    (*written)[Area::kProgram].insert({*word, value});
    return kExitSuccess;
}

// The board's bytes of the areas that the file holds part of, merged into `written`.
int ReadFirst(const Options& o, Console& console, Session& session, const DeviceAreas& device,
              const Plan& plan, const Chooser& choose, AreaData* written, std::string* text,
              std::string* failure) {
    for (Area area : plan.readFirst) {
        const AreaPlace* place = device.Find(area);
        std::uint64_t size = std::uint64_t{place->last} - place->first + 1;
        std::uint64_t held = plan.fileData.at(area).size();
        console.Out(FilesWords(o, "holds") + " " + std::to_string(held) + " of the " +
                    Count(size, "byte") + " of " + AreaWords(area) + "; the other " +
                    std::to_string(size - held) + " keep the board's values, read first\n");
    }
    SheetOutcome sheet = choose(plan.readFirst, std::nullopt);
    if (!sheet.problem.empty()) {
        console.FinishOutLine();
        Fail(console, sheet.problem);
        return kExitUsage;
    }
    std::vector<Span> spans = SpansOf(sheet, device, false);
    ImageOf image = [&session](std::uint32_t kind) { return session.Image(kind); };
    AreaData board;
    std::string missing;
    if (!ReadBack(session, device, spans, text, &ThisRun().phases.readFirst) ||
        !CollectImages(spans, device, image, &board, &missing)) {
        *failure = "nothing was written: the board's own bytes could not be read first" +
                   (missing.empty() ? std::string() : " (nothing for " + missing + ")");
        return kExitFailed;
    }
    for (auto& [area, bytes] : board) {
        // insert() keeps the file's bytes where it has them.
        (*written)[area].insert(bytes.begin(), bytes.end());
    }
    return kExitSuccess;
}

// The plug-in's word that the port chosen on its page could not be kept, repeated where a
// script sees it: the output tab's text goes to standard output, which is often a file.
bool SayIfPortNotKept(const std::string& text, Console& console) {
    static const char kNotKept[] = "The chosen port could not be kept: ";
    const std::size_t at = text.find(kNotKept);
    if (at == std::string::npos) return false;
    const std::size_t end = text.find('\n', at);
    console.FinishOutLine();
    console.Err("knqp: warning: " + text.substr(at, end == std::string::npos ? end : end - at));
    return true;
}

int RunWithPlugin(const Options& o, Console& console, Questioner& questioner,
                  const formats::DeviceRecord& record, const DeviceAreas& device,
                  const Plan& plan, BoardPort& port) {
    Session session(console, questioner, record, device);
    std::string error;
    if (!session.Start(&error)) {
        Fail(console, error);
        return kExitUsage;
    }
    SheetChoices choices;
    choices.portNumber = port.PortNumber();
    choices.baud = o.baud;
    choices.range = o.range;
    choices.defaultStart = device.BootBlockSize();
    Chooser choose = [&](const std::optional<std::vector<Area>>& areas,
                         const std::optional<AddressRange>& range) {
        choices.areas = areas;
        choices.range = range ? range : o.range;
        SheetOutcome outcome;
        const std::size_t mark = session.OutputText().size();
        HRESULT shown = session.ShowSettings([&](Sheet& pages) {
            return OperateSheet(pages, choices, device.Name(), &outcome);
        });
        SayIfPortNotKept(session.OutputText().substr(mark), console);
        if (FAILED(shown) && outcome.problem.empty()) {
            outcome.problem = session.SheetError().empty()
                                  ? "the plug-in did not show its settings sheet"
                                  : session.SheetError();
        }
        return outcome;
    };
    SheetOutcome sheet = choose(plan.areas, std::nullopt);
    if (!sheet.problem.empty()) {
        console.FinishOutLine();
        Fail(console, sheet.problem);
        return kExitUsage;
    }
    port.Bind(sheet.portNumber);
    NotePort(o.port, sheet.portNumber, o.sim ? "sim" : "");
    if (port.Kept()) {
        console.Note("knqp: no --port given: using " + PortWords(port, sheet.portNumber) +
                     ", the port the plug-in keeps (" + ThisCliSystem().otherPort + ")");
    }
    // What program writes: the file's own bytes unless the board's are merged in first.
    const AreaData* written = &plan.fileData;
    AreaData merged;
    std::string text;
    int status = StopSignal() ? kExitFailed : kExitSuccess;
    std::string failure;  // said after the reason that the plug-in's texts give
    if (status == kExitSuccess && !plan.readFirst.empty()) {
        merged = plan.fileData;
        written = &merged;
        status = ReadFirst(o, console, session, device, plan, choose, &merged, &text, &failure);
        if (status == kExitSuccess) sheet = choose(plan.areas, std::nullopt);
        if (!sheet.problem.empty()) {
            console.FinishOutLine();
            Fail(console, sheet.problem);
            status = kExitUsage;
        }
    }
    if (status == kExitSuccess && !StopSignal() && NeedsCalibrationFirst(o, device, plan, sheet)) {
        if (written != &merged) merged = plan.fileData;
        written = &merged;
        status = ReadCalibrationFirst(console, session, device, choose, &merged, &text, &failure);
        if (status == kExitSuccess) sheet = choose(plan.areas, std::nullopt);
        if (!sheet.problem.empty()) {
            console.FinishOutLine();
            Fail(console, sheet.problem);
            status = kExitUsage;
        }
    }
    bool boardWritten = false;  // the operation that changes the board has begun
    if (status == kExitSuccess && !StopSignal()) {
        boardWritten = o.command == Command::kProgram || o.command == Command::kErase;
        NoteSheet(sheet.selected, sheet.range, sheet.programSelected);
        CommandRun run(o, console, session, device, plan, *written, sheet, choose);
        std::string runText;
        status = run.Execute(&runText);
        text += runText;
    }
    session.Stop();
    console.FinishOutLine();
    if (int signal = StopSignal()) {
        console.ClearProgress();
        if (!boardWritten || status == kExitSuccess) {
            Fail(console, "stopped");
        } else if (o.command == Command::kProgram) {
            Fail(console, "stopped: the board is left partly written; program it again before it "
                          "is used");
        } else {
            Fail(console, "stopped: the board is left partly erased; erase it again, or program "
                          "it");
        }
        return 128 + signal;
    }
    if (status == kExitFailed) {
        HintIfNoAnswer(text, port, sheet.portNumber, o.baud, device.Name(), o.sim, console);
    }
    if (!failure.empty()) Fail(console, failure);
    return status;
}

// One device's memory map. The range unit is the plug-in's own rule: the Memory Ranges page is
// given a one-address range and says what it refuses.
int ShowDevice(const std::string& name, const formats::DeviceDatabaseFile& database,
               Console& console, Questioner& questioner) {
    const formats::DeviceRecord* record = database.Find(name);
    if (!record) throw UsageError(formats::UnknownDeviceMessage(name, database));
    DeviceAreas device(*record);
    std::uint32_t alignment = 0;
    if (const AreaPlace* program = device.Find(Area::kProgram)) {
        // The plug-in's words of this probe are its own business, not the user's.
        std::FILE* nowhere = std::tmpfile();
        // If no temporary file can be had, the probe's texts go to standard error, which keeps
        // them off standard output.
        Console quiet(nowhere ? nowhere : stderr, nowhere ? nowhere : stderr, false);
        Session session(quiet, questioner, *record, device);
        std::string problem;
        if (session.Start(&problem)) {
            // Only text printed after this point belongs to the probe; what the session said while
            // starting must not be searched for the alignment.
            const std::size_t mark = session.OutputText().size();
            const HRESULT tried = session.ShowSettings(
                [&](Sheet& sheet) { return TryOneAddressRange(sheet, program->first); });
            // The alignment stays 0 when the session does not start, the probe fails or the device
            // has no program memory.
            if (tried == S_OK) alignment = AlignmentReported(session.OutputText().substr(mark));
            session.Stop();
        }
        if (nowhere) std::fclose(nowhere);
    }
    console.Out(DescribeDevice(*record, device, alignment));
    return kExitSuccess;
}

// What the plug-in reads back in a fresh object: the port it keeps in its settings file.
int KeptPortNumber(Questioner& questioner, const formats::DeviceRecord& record,
                   const DeviceAreas& device) {
    // Its words (the first-run notice) are not the user's business here.
    std::FILE* nowhere = std::tmpfile();
    Console quiet(nowhere ? nowhere : stderr, nowhere ? nowhere : stderr, false);
    Session fresh(quiet, questioner, record, device);
    std::string problem;
    SheetState kept;
    if (fresh.Start(&problem)) {
        fresh.ShowSettings([&](Sheet& sheet) {
            kept = ReadSheet(sheet);
            sheet.Cancel();
            return S_OK;
        });
        fresh.Stop();
    }
    if (nowhere) std::fclose(nowhere);
    return kept.portNumber;
}

// The choices of the sheet that last only while the plug-in is loaded, as the options that give
// them to a command: "57600 baud (-b 57600)", ...; empty when none changed.
std::string ChoicesNotKept(const SheetState& before, const SheetState& after) {
    std::vector<std::string> lost;
    if (after.baud != before.baud && after.baud != 0) {
        lost.push_back(std::to_string(after.baud) + " baud (-b " + std::to_string(after.baud) + ")");
    }
    if (after.selected != before.selected && !after.selected.empty()) {
        lost.push_back("the areas (-a " + AreaList(after.selected, ",") + ")");
    }
    if (after.programSelected &&
        (!before.programSelected || after.range.start != before.range.start ||
         after.range.end != before.range.end)) {
        lost.push_back("the range (-r " + HexNumber(after.range.start) + ":" +
                       HexNumber(after.range.end) + ")");
    }
    std::string words;
    for (std::size_t i = 0; i < lost.size(); ++i) {
        words += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ") + lost[i];
    }
    return words;
}

// The settings sheet in front of the user, as the IDE's Settings command shows it; then what of
// it lasts beyond this run.
int ShowSettingsToUser(Console& console, Questioner& questioner,
                       const formats::DeviceRecord& record, const DeviceAreas& device) {
    Session session(console, questioner, record, device);
    std::string problem;
    if (!session.Start(&problem)) {
        console.Err("knqp: " + problem);
        return kExitUsage;
    }
    SheetState before, after;
    bool applied = false;
    const std::size_t mark = session.OutputText().size();
    HRESULT shown = session.ShowSettings([&](Sheet& sheet) {
        before = ReadSheet(sheet);
        if (!sheet.ShowToUser(&problem)) return E_FAIL;
        applied = sheet.Applied();
        return S_OK;
    });
    const bool portLost = SayIfPortNotKept(session.OutputText().substr(mark), console);
    if (FAILED(shown) && problem.empty()) {
        problem = session.SheetError().empty() ? "the plug-in did not show its settings sheet"
                                               : session.SheetError();
    }
    if (problem.empty() && applied) {
        session.ShowSettings([&](Sheet& sheet) {
            after = ReadSheet(sheet);
            sheet.Cancel();
            return S_OK;
        });
    }
    session.Stop();
    console.FinishOutLine();
    if (!problem.empty()) {
        console.Err("knqp: " + problem);
        return kExitUsage;
    }
    if (!applied) {
        console.Out("\nCancelled: nothing of the sheet is kept; the plug-in keeps " +
                    DescribeComPort(before.portNumber) + " as before\n");
        return kExitSuccess;
    }
    // Where the plug-in said it could not keep the port, its words stand.
    if (!portLost) {
        const int kept = KeptPortNumber(questioner, record, device);
        if (kept != after.portNumber) {
            console.Err("knqp: " + DescribeComPort(after.portNumber) +
                        " was chosen, but the plug-in keeps " + DescribeComPort(kept) +
                        ": its setting could not be written");
            return kExitFailed;
        }
        console.Out("\nKept: " + DescribeComPort(kept) +
                    ", the port the plug-in uses when a command gives no -p\n");
    }
    const std::string lost = ChoicesNotKept(before, after);
    if (!lost.empty()) {
        console.Out("Not kept, as the plug-in holds them only while it runs: " + lost +
                    "; give them to each command\n");
    }
    return kExitSuccess;
}

}  // namespace

int RunCommand(const Options& o, Console& console, Questioner& questioner) {
    if (o.command == Command::kPorts) {
        const std::vector<SerialPort> ports = ListSerialPorts();
        if (ports.empty()) console.Out("No serial ports found.\n");
        for (const SerialPort& port : ports) console.Out(DescribePort(port) + "\n");
        std::string error;
        if ((!o.json.empty() || !o.jsonAppend.empty()) &&
            !WriteJsonLines(o, {FormatPortsRecord(ports)}, &error)) {
            console.Err("knqp: " + error);
            return kExitFailed;
        }
        return kExitSuccess;
    }
    try {
        std::string databasePath;
        formats::DeviceDatabaseFile database = LoadDatabase(o.database, &databasePath);
        if (o.command == Command::kDevices && o.file.empty()) {
            console.Out(ListDevices(database, databasePath));
            return kExitSuccess;
        }
        if (o.command == Command::kDevices) return ShowDevice(o.file, database, console, questioner);
        const formats::DeviceRecord* record = database.Find(o.device);
        if (!record) throw UsageError(formats::UnknownDeviceMessage(o.device, database));
        DeviceAreas device(*record);
        if (o.command == Command::kSettings) {
            return ShowSettingsToUser(console, questioner, *record, device);
        }
        Plan plan = MakePlan(o, device);
        if (!o.trace.empty()) CheckTraceFile(o.trace);

        std::unique_ptr<BoardPort> port;
        if (!o.port.empty()) {
            port = OpenNamedPort(o.port);
        } else if (o.sim) {
            port = StartSimulatedBoard(*record, o.simReset, console);
            if (!port) return kExitFailed;
        } else {
            port = KeptBoardPort();
        }
        if (!o.trace.empty()) SetEnvironment("KNBOOT_TRACE", o.trace);
        if (!o.reset.empty()) SetEnvironment("KNBOOT_RESET", o.reset);
        if (o.port.rfind("socket://", 0) == 0 && o.baud != 9600) {
            console.Err("knqp: warning: " + o.port + " carries the bytes only: the far port "
                        "keeps the baud rate its server set (rfc2217:// sets it to " +
                        std::to_string(o.baud) + ")");
        }
        StartPortReport();
        if (o.command == Command::kRead && o.file == "-") console.SendOutToErr();

        int status = RunWithPlugin(o, console, questioner, *record, device, plan, *port);
        std::string error;
        if (!port->Finish(&error)) {
            Fail(console, error);
            if (status == kExitSuccess) status = kExitFailed;
        }
        if (o.verbose) SayLineCounts(TakePortReport(), console);
        return status;
    } catch (const UsageError& e) {
        NoteError(e.what());
        console.FinishOutLine();
        console.Err(std::string("knqp: ") + e.what());
        return kExitUsage;
    }
}

}  // namespace knqp
