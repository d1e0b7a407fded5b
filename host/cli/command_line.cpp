/*
 * Turns the words of the command line into Options, or into one refusal with status 2. CLI11 only
 * splits the words: it fills Options directly, or OptionTexts where a value still has to be
 * checked. ParseCommandLine then runs a chain of steps that each return an empty string or a
 * message, and the first message ends the chain. The order counts: the command is known before the
 * files are judged, the project file fills only what the command line left open, and Validate sees
 * the merged result. Validate and OutputClash read nothing but Options and the file system.
 */
#include "host/cli/command_line.h"
#include "hostapi/baud_rates.h"

#include <CLI/CLI.hpp>

#include "formats/image_file.h"
#include "formats/nearest_name.h"
#include "formats/output_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "host/cli/cli_system.h"
#include "host/cli/project_file.h"
#include "transport/reset_sequence.h"

#ifndef KNQP_VERSION
// It has to be a string literal, because BuildParser joins it to "knqp " at compile time.
#define KNQP_VERSION "0"
#endif

namespace knqp {
namespace {

// The usage line names the command and its file, which CLI11 would call a subcommand.
class HelpFormatter : public CLI::Formatter {
public:
    // The parser without a parent is knqp itself. For a command the first positional decides the
    // ending: program, which takes a list, ends in "FILE...", read in "FILE", and erase, which has
    // none, in its bare name.
    std::string make_usage(const CLI::App* app, std::string) const override {
        if (app->get_parent() == nullptr) return "Usage: knqp [OPTIONS] COMMAND [FILE...]\n";
        auto files = app->get_options([](const CLI::Option* o) { return o->get_positional(); });
        std::string file;
        if (!files.empty()) file = files.front()->get_expected_max() > 1 ? " FILE..." : " FILE";
        return "Usage: knqp [OPTIONS] " + app->get_name() + file + "\n";
    }
};


const char* const kDescription =
    "knqp programs, reads, verifies and erases a board through its resident bootloader over a\n"
    "serial line, driving the Vantrel Quick Programmer plug-in as the IDE would.";

// What the help says the same on both systems, between their own paragraphs and examples.
const char* const kSharedHelp =
    "FILE is Intel HEX (.hex, .ihx, and any other name), Motorola S-records (.s19, .s28, .s37,\n"
    ".srec, .mot) or raw binary (.bin), by its extension or as --format says. program and verify\n"
    "merge several files; an address two of them give different values is refused. A binary\n"
    "file's first byte goes to the hex address that --offset gives, which it needs; read into a\n"
    "binary file takes one area (-a) and says at which hex address it starts. program and verify\n"
    "also read ELF files (by their first bytes, whatever the name but .bin): each loadable\n"
    "segment at its physical address; read writes no ELF.\n"
    "\n"
    "knqp.toml in the current directory or the nearest parent with one gives defaults for\n"
    "-d, -p, -b, -a and -r: device = \"NAME\", port = \"PORT\" (or [\"PORT\", ...] for several\n"
    "boards), baud = RATE, areas = [\"program\", ...] (or \"program,eeprom\"), range = \"200:7fff\".\n"
    "The search ends at your home folder and at another file system; on Linux a file that is\n"
    "not yours (or root's), or that others can write, is left out. A line on standard error\n"
    "(not with -q) names the file and the keys taken from it. The command line overrides it;\n"
    "--no-config ignores it; any other key is an error.\n"
    "\n"
    "-q prints errors and one result line per board (Verify OK, the plug-in's last words...).\n"
    "-v stamps each line of the plug-in's texts with the time of day and ends with the line's\n"
    "counts: packets and bytes sent, bytes received, reads that timed out.\n"
    "\n"
    "Exit status: 0 when the command succeeded (for verify and blank-check: the board matches),\n"
    "1 when it failed or the board differs, 2 for a usage or input error (the board is not\n"
    "touched then), 141 when it succeeded but standard output closed on the way (its reader\n"
    "went away; the operation went on to its end).\n"
    "\n"
    "Examples:\n";

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Takes one to eight hex digits, with or without 0x, so the value fits 32 bits: "200" and "0x200"
// both give 512. On failure *value keeps what it had.
bool ParseHex(const std::string& text, std::uint32_t* value) {
    std::string digits = text;
    // The prefix is cut only when something follows it. A bare "0x" keeps its x and is refused by
    // the digit test below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    *value = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// A decimal number without sign, spaces or trailing text.
bool ParseNumber(const std::string& text, int* value) {
    // Nine digits at most keep the number within a 32-bit int (999999999), so the atoi below
    // cannot overflow. A sign or a space fails the digit test.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    *value = std::atoi(text.c_str());
    return true;
}

// CLI11's refusals, said as knqp says its own.
std::string ParserWords(const CLI::ParseError& e) {
    std::string what = e.what();
    // The parser's text is cut at its first colon. When what remains begins with a dash it is the
    // option's name, and the message becomes "--port needs a value"; otherwise the parser's own
    // words stand.
    if (e.get_name() == "ArgumentMismatch" || e.get_name() == "RequiredError") {
        std::string option = what.substr(0, what.find(':'));
        if (option.rfind("-", 0) == 0) return option + " needs a value";
    }
    return what;
}

// Splits at the first colon; a second one lands in the end's text and fails the hex test. The
// start may already be written when the end is refused, so the range counts only when the returned
// text is empty. "200:7fff" gives 512 to 32767, and a start equal to the end is accepted.
std::string ParseRange(const std::string& text, AddressRange* range) {
    auto colon = text.find(':');
    if (colon == std::string::npos || !ParseHex(text.substr(0, colon), &range->start) ||
        !ParseHex(text.substr(colon + 1), &range->end)) {
        return "--range '" + text + "': expected START:END in hexadecimal, e.g. 200:7fff";
    }
    if (range->end < range->start) {
        return "--range '" + text + "': the end is below the start";
    }
    return {};
}

// Adds each area once, in the order of first mention: "id,program,id" gives id, then program. An
// unknown name stops the walk with the areas before it already in the list, so a caller must drop
// the list when a message comes back.
std::string ParseAreas(const std::string& text, std::vector<Area>* areas) {
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        Area area;
        if (!AreaNamed(item, &area)) {
            return "--areas: unknown area '" + Lower(item) + "' (use program, config, id, eeprom)";
        }
        if (std::find(areas->begin(), areas->end(), area) == areas->end()) areas->push_back(area);
    }
    if (areas->empty()) return "--areas: give at least one of program, config, id, eeprom";
    return {};
}

}  // namespace

bool IsNetworkPortName(const std::string& port) {
    return port.rfind("socket://", 0) == 0 || port.rfind("rfc2217://", 0) == 0;
}

bool WindowsComPort(const std::string& port) {
    std::string lower = Lower(port);
    if (lower.rfind("\\\\.\\", 0) == 0) lower = lower.substr(4);
    return lower.size() > 3 && lower.size() <= 6 && lower.rfind("com", 0) == 0 &&
           lower[3] != '0' &&
           std::all_of(lower.begin() + 3, lower.end(), [](unsigned char c) { return std::isdigit(c); });
}

namespace {

// A port is a device path, a network port, or a COM port.
std::string CheckPort(const std::string& port) {
    // An empty return means the port is acceptable in form. Nothing is opened here, so a device
    // path that does not exist passes.
    if (port.empty()) return "--port: give a serial device such as /dev/ttyUSB0, or COM1..COM4";
    std::string lower = Lower(port);
    if (IsNetworkPortName(port)) return {};
    if (!ThisCliSystem().devicePaths) {
        return WindowsComPort(port) ? std::string()
                                    : "--port '" + port + "': give a port such as COM7, "
                                      "\\\\.\\COM12 or rfc2217://HOST:PORT";
    }
    // A word that begins with "com" and holds no slash is judged as a COM port: COM3 passes and
    // COM7 is refused. A name such as "comfort" fails the digit test and is taken as a device
    // path.
    if (lower.rfind("com", 0) == 0 && lower.find('/') == std::string::npos) {
        if (lower.size() == 4 && lower[3] >= '1' && lower[3] <= '4') return {};
        // With "com" alone there is nothing left to test, and all_of is true for an empty range,
        // so the bare word is refused as well.
        if (std::all_of(lower.begin() + 3, lower.end(),
                        [](unsigned char c) { return std::isdigit(c); })) {
            return "--port '" + port + "': the plug-in knows COM1 to COM4 only; give the device "
                   "path instead";
        }
    }
    return {};
}

// --format and --offset, and what they say of the files.
std::string CheckFormats(Options& o, bool formatGiven, const std::string& offsetText,
                         bool offsetGiven) {
    // Stays empty without --format, and then each file is judged by its own name further down.
    std::optional<formats::ImageFormat> forced;
    if (formatGiven) {
        forced = formats::FormatNamed(o.format);
        if (!forced) return "--format '" + o.format + "': use hex, srec or bin";
        // The accepted name is kept in lower case, so code that reads o.format later meets one
        // spelling.
        o.format = Lower(o.format);
    }
    if (!offsetGiven) return {};
    std::uint32_t offset = 0;
    if (!ParseHex(offsetText, &offset)) {
        return "--offset '" + offsetText + "': expected an address in hexadecimal, e.g. 200";
    }
    // This relies on o.command being set already, which is why ParseCommandLine runs the command
    // checks before this one.
    if (o.command != Command::kProgram && o.command != Command::kVerify) {
        return std::string("--offset places a binary file that program or verify reads; it "
                           "does not apply to ") + CommandName(o.command);
    }
    // One binary file among several is enough. A forced format outranks the extension, so with
    // "--format bin" a file named a.hex counts as binary too.
    const bool binary = std::any_of(o.files.begin(), o.files.end(), [&](const std::string& f) {
        return forced.value_or(formats::FormatOfName(f)) == formats::ImageFormat::kRawBinary;
    });
    if (!binary) {
        return "--offset places a binary file, and none is given (.bin, or --format bin)";
    }
    o.offset = offset;
    return {};
}

}  // namespace

// Case does not matter: "EEPROM" finds eeprom. When the name is unknown, *area is left as it was.
bool AreaNamed(const std::string& name, Area* area) {
    static const struct {
        const char* name;
        Area area;
    } kNames[] = {{"program", Area::kProgram}, {"config", Area::kConfig}, {"id", Area::kId},
                  {"eeprom", Area::kEeprom}};
    const std::string lower = Lower(name);
    for (const auto& entry : kNames) {
        if (lower == entry.name) {
            *area = entry.area;
            return true;
        }
    }
    return false;
}

const char* AreaName(Area area) {
    switch (area) {
        case Area::kProgram: return "program";
        case Area::kConfig: return "config";
        case Area::kId: return "id";
        case Area::kEeprom: return "eeprom";
    }
    // Reached only by a value outside the enumeration, since each of the four areas returns above.
    return "?";
}

const char* CommandName(Command command) {
    switch (command) {
        case Command::kEnable: return "enable";
        case Command::kProgram: return "program";
        case Command::kRead: return "read";
        case Command::kVerify: return "verify";
        case Command::kErase: return "erase";
        case Command::kBlankCheck: return "blank-check";
        case Command::kDevices: return "devices";
        case Command::kPorts: return "ports";
        case Command::kSettings: return "settings";
    }
    return "?";
}

namespace {

// What the options give as text, checked and converted once the whole command line is parsed.
struct OptionTexts {
    // Kept as typed so that a refusal can quote the user's own text. An empty text stands for "not
    // given" in later steps, so TakeNumbers must first refuse the options that were given empty.
    std::string range, areas, baud, simBoards, offset, portList;
};

using Commands = std::vector<std::pair<CLI::App*, Command>>;

// The options, which fill `o` and `texts`.
void AddOptions(CLI::App& app, Options& o, OptionTexts& texts) {
    // CLI11 keeps references to the fields bound here and writes to them during parse, so both
    // structures have to outlive the parser. ParseCommandLine declares them before it for that
    // reason of lifetime.
    const CliSystem& system = ThisCliSystem();
    app.add_option("-d,--device", o.device, "device from the database (see `knqp devices`)")
        ->type_name("NAME");
    // Each -p takes exactly one value, and repeating it adds boards. Without the limit a list
    // option also takes the plain words after it, so in "program -p COM1 a.hex" the file would
    // become a second port.
    app.add_option("-p,--port", o.ports, system.portHelp)
        ->type_name("PORT")
        ->allow_extra_args(false);
    app.add_option("--ports", texts.portList, "comma list of ports: all these boards at once")
        ->type_name("LIST");
    app.add_flag("--fail-fast", o.failFast,
                 "several boards: stop the others once one has failed");
    // Where the system has no simulated boards, the option is not registered at all. Code that
    // asks the parser about it by name must make the same test first, as TakeNumbers does.
    if (system.simulatedBoards) {
        app.add_option("--sim-boards", texts.simBoards,
                       "serve N simulated boards at once instead of ports (1..32)")
            ->type_name("N");
    }
    // An empty group keeps the option out of the help. A non-empty value marks a worker, which
    // changes what is said of a distrusted project file and how trace names are built.
    app.add_option("--gang-worker", o.gangWorker)->group("");
    app.add_option("-b,--baud", texts.baud, BaudRatesText() + " (default 9600)")
        ->type_name("RATE");
    app.add_option("-r,--range", texts.range,
                   "program-memory range, hexadecimal (default: above the bootloader)")
        ->type_name("START:END");
    app.add_option("-a,--areas", texts.areas,
                   "comma list of program, config, id, eeprom (default: the device's;\n"
                   "for program and verify, those the files hold data for)")
        ->type_name("LIST");
    app.add_flag("-y,--yes", o.yes, "answer Yes to the warning before an erase from address 0");
    app.add_flag("--no-verify", o.noVerify, "program: skip the read-back after writing");
    app.add_flag("--verify-whole-range", o.verifyWholeRange,
                 "program and verify: read back the whole range, every erased byte\n"
                 "too (default: the blocks that hold bytes of the files)");
    app.add_option("--reset", o.reset,
                   "drive DTR and RTS before the operation: levels and waits, e.g.\n"
                   "dtr=0,rts=1,100ms,dtr=1,rts=0,50ms,dtr=0 (1 asserts, 0 releases)")
        ->type_name("SEQUENCE");
    app.add_option("--format", o.format,
                   "hex, srec or bin: the format of every FILE (default: by extension)")
        ->type_name("NAME");
    app.add_option("--offset", texts.offset,
                   "hex address of a binary FILE's first byte, hexadecimal (needed for one)")
        ->type_name("ADDR");
    app.add_option("--database", o.database, "device database to use instead of the bundled one and the device folders")
        ->type_name("FILE");
    app.add_option("--trace", o.trace,
                   "log every byte on the line, both directions, timestamped")
        ->type_name("FILE");
    app.add_flag("-q,--quiet", o.quiet, "print only errors and one result line per board");
    app.add_flag("-v,--verbose", o.verbose,
                 "timestamp the plug-in's texts, end with the line's counts");
    app.add_flag("--no-config", o.noConfig, "ignore knqp.toml (see below)");
    app.add_option("--json", o.json,
                   "write the results as JSON Lines to FILE (- for standard output, the\n"
                   "texts then going to standard error)")
        ->type_name("FILE");
    app.add_option("--json-append", o.jsonAppend,
                   "add the results as JSON Lines to the end of FILE, a log of runs")
        ->type_name("FILE");
    if (system.simulatedBoards) {
        app.add_flag("--sim", o.sim, "serve the command from the embedded simulated board");
        app.add_flag("--sim-reset", o.simReset,
                     "with --sim: start the embedded board blank (its state file is replaced)");
    }
}

// The commands, each with its FILE where it takes one.
Commands AddCommands(CLI::App& app, Options& o) {
    // One row per command. A null fileHelp means that the command takes no positional word, and
    // the code that asks for a FILE later goes by the positional registered from it.
    struct Sub {
        Command command;
        const char* name;
        const char* help;
        const char* fileHelp;
    };
    // The order of the rows is the order in the help and in the lists that CommandList writes.
    const Sub subs[] = {
        {Command::kEnable, "enable", "ask the bootloader for its firmware version", nullptr},
        {Command::kProgram, "program", "program FILE...: erase, write the files, read back "
                                       "and compare", "files to write, or - for standard input"},
        {Command::kRead, "read", "read FILE: read the board into FILE (- for standard output)",
         "file to write, or - for standard output"},
        {Command::kVerify, "verify", "verify FILE...: read the board and compare it with the files",
         "files to compare with, or - for standard input"},
        {Command::kErase, "erase",
         "erase program memory from the range start to its end, and the ID locations", nullptr},
        {Command::kBlankCheck, "blank-check",
         "check that program memory and the ID locations are erased", nullptr},
        {Command::kDevices, "devices",
         "list the devices of the database; devices NAME: that device's memory map",
         "a device of the database"},
        {Command::kPorts, "ports",
         "list the serial ports of this machine: driver, USB ids and names, who holds them",
         nullptr},
        {Command::kSettings, "settings",
         "show the plug-in's settings sheet, to choose the port it keeps", nullptr},
    };
    Commands commands;
    for (const Sub& s : subs) {
        if (s.command == Command::kSettings && !ThisCliSystem().settingsSheet) continue;
        CLI::App* sub = app.add_subcommand(s.name, s.help);
        // Lets an option that the command does not know go up to the main parser. As the options
        // are registered there, "program a.hex -d NAME" works only through this.
        sub->fallthrough();
        sub->group("Commands");
        // The commands that take one word fill o.file, and program and verify fill the list
        // o.files. CommandProblem later makes the two agree.
        if (s.fileHelp && s.command == Command::kDevices) {
            sub->add_option("NAME", o.file, s.fileHelp);
        } else if (s.fileHelp && s.command != Command::kRead) {
            sub->add_option("FILE", o.files, s.fileHelp);
        } else if (s.fileHelp) {
            sub->add_option("FILE", o.file, s.fileHelp);
        }
        commands.emplace_back(sub, s.command);
    }
    // No command at all is let through here, so that CommandProblem can answer with the list of
    // commands.
    app.require_subcommand(0, 1);
    // What CLI11 would refuse in its own words is refused after parsing in knqp's.
    app.allow_extras();
    for (auto& [sub, command] : commands) sub->allow_extras();
    return commands;
}

// knqp's options and commands, which fill `o` and `texts`.
Commands BuildParser(CLI::App& app, Options& o, OptionTexts& texts) {
    const CliSystem& system = ThisCliSystem();
    app.footer(std::string(system.helpIntro) + kSharedHelp + system.helpExamples);
    app.set_version_flag("--version", "knqp " KNQP_VERSION);
    // The formatter and the footer are set before the commands are added, because a CLI11
    // subcommand takes them over from its parent when it is created. Set later, "knqp read --help"
    // would lose the usage line made above.
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->column_width(22);
    app.formatter(formatter);
    AddOptions(app, o, texts);
    return AddCommands(app, o);
}

// Every command this system offers, in the help's order: "enable, program FILE, ..., ports" with
// `withFiles`, else "enable, program, ... or ports".
std::string CommandList(const Commands& commands, bool withFiles) {
    std::string list;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const CLI::App* sub = commands[i].first;
        // With files every separator is a comma. Without them the last one is " or ": three
        // commands a, b and c give "a, b or c".
        if (i > 0) list += withFiles || i + 1 < commands.size() ? ", " : " or ";
        list += sub->get_name();
        // The word after devices is optional, so it is not shown as a FILE that the command needs.
        const bool takesFile = commands[i].second != Command::kDevices &&
                               !sub->get_options([](const CLI::Option* x) {
                                       return x->get_positional();
                                   }).empty();
        if (withFiles && takesFile) list += " FILE";
    }
    return list;
}

// "; did you mean 'NAME'?" for the name nearest a mistyped word, when it is close enough to be
// a slip of the fingers (a third of the word, at least two edits, as for device names).
std::string DidYouMean(const std::string& word, const std::vector<std::string>& names,
                       const std::string& prefix = "") {
    const std::string lower = Lower(word);
    auto same = [](const std::string& name) { return name; };
    // A name that the word begins is what it was cut from, before one as near by other edits.
    std::vector<std::string> begun;
    for (const std::string& name : names) {
        // The test asks whether the name starts with the typed word, not the reverse: "prog" puts
        // "program" on this list.
        if (name.rfind(lower, 0) == 0) begun.push_back(name);
    }
    const std::string* nearest = formats::NearestName(lower, begun, same);
    // The full list is searched only when the cut-off names gave nothing. The pointer leads into
    // one of the two lists, and both live until the message is built.
    if (!nearest) nearest = formats::NearestName(lower, names, same);
    return nearest ? "; did you mean '" + prefix + *nearest + "'?" : std::string();
}

std::vector<std::string> LongOptionNames(const CLI::App& app, const CLI::App* chosen) {
    std::vector<std::string> names;
    // chosen is null when no command was recognised; then only the main parser's options are
    // collected. The names come without their dashes, which is why DidYouMean is given "--" as a
    // prefix.
    for (const CLI::App* a : {&app, chosen}) {
        if (!a) continue;
        for (const CLI::Option* option : a->get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back(name);
        }
    }
    return names;
}

// The words the parser left: an unknown option or command, a second command, a FILE too many.
std::string LeftOverProblem(const CLI::App& app, const CLI::App* chosen, const Commands& commands,
                            const Options& o) {
    // Each parser keeps its own leftover words, so those of the chosen command are added after
    // those of the main one. Only the first word of the joined list is reported.
    std::vector<std::string> extra = app.remaining();
    if (chosen) {
        std::vector<std::string> more = chosen->remaining();
        extra.insert(extra.end(), more.begin(), more.end());
    }
    if (extra.empty()) return {};
    const std::string& first = extra.front();
    std::string problem;
    // A lone "-" stands for standard input or output and is not treated as an option.
    if (first.size() > 1 && first[0] == '-') {
        std::string name = first.substr(first.find_first_not_of('-'));
        // Cuts a value that was attached to the name: "--devcie=X" is compared as "devcie".
        name = name.substr(0, name.find('='));
        problem = "unknown option '" + first + "'";
        if (first.rfind("--", 0) == 0) problem += DidYouMean(name, LongOptionNames(app, chosen), "--");
    } else if (!chosen) {
        std::vector<std::string> names;
        for (const auto& [sub, command] : commands) names.push_back(sub->get_name());
        problem = "unknown command '" + first + "'" + DidYouMean(first, names) + " (use " +
                  CommandList(commands, false) + ")";
    } else if (std::any_of(commands.begin(), commands.end(), [&](const auto& c) {
                   return c.first->get_name() == first;
               })) {
        problem = "one command at a time: '" + chosen->get_name() + "' and '" + first + "'";
    } else {
        // At this point o.file holds only a word that the chosen command took for itself, since
        // CommandProblem has not run yet. Empty therefore means that the command takes none, and
        // filled means that one word came too many.
        problem = "'" + first + "': " + chosen->get_name() +
                  (o.file.empty() ? " takes no FILE" : " takes one FILE");
    }
    return problem + "\nRun 'knqp --help' for the commands and options.";
}

// -r and -a given empty, and the numbers of -b and --sim-boards.
std::string TakeNumbers(const CLI::App& app, const OptionTexts& texts, Options& o) {
    // The parser's count tells an option that was given empty from one that was not given. Without
    // this refusal, TakeProjectFile and TakeLists would both read --range '' as absent, and a
    // range from knqp.toml could take its place.
    if (app.count("--range") && texts.range.empty()) {
        return "--range '': expected START:END in hexadecimal, e.g. 200:7fff";
    }
    if (app.count("--json") && o.json.empty()) {
        return "--json '': give a FILE, or - for standard output";
    }
    if (app.count("--json-append") && o.jsonAppend.empty()) {
        return "--json-append '': give a FILE";
    }
    if (app.count("--areas") && texts.areas.empty()) {
        return "--areas '': give at least one of program, config, id, eeprom";
    }
    if (!texts.baud.empty() || app.count("--baud")) {
        if (!ParseNumber(texts.baud, &o.baud)) return "--baud " + texts.baud + ": not a number";
        // A well-formed number is not enough: the rate must be in kBaudRates, the table behind the
        // message's list. o.baud already holds the number by now, but a refusal ends the run.
        if (std::find(std::begin(kBaudRates), std::end(kBaudRates), o.baud) ==
            std::end(kBaudRates)) {
            return "--baud " + texts.baud + ": use " + BaudRatesText();
        }
    }
    // The system test has to come first. Where --sim-boards was never registered, asking CLI11 for
    // its count throws an exception.
    if (ThisCliSystem().simulatedBoards &&
        (!texts.simBoards.empty() || app.count("--sim-boards"))) {
        if (!ParseNumber(texts.simBoards, &o.simBoards)) {
            return "--sim-boards " + texts.simBoards + ": not a number";
        }
        if (o.simBoards < 1 || o.simBoards > 32) {
            return "--sim-boards " + texts.simBoards + ": give 1 to 32 boards";
        }
    }
    return {};
}

// The command and its files: a second command among them, a missing FILE, no command at all.
std::string CommandProblem(const CLI::App* chosen, const Commands& commands, Options& o) {
    // Whichever of the two was filled is copied to the other, so later code may read either. With
    // several files, o.file is the first of them.
    if (o.file.empty() && !o.files.empty()) o.file = o.files.front();
    if (o.files.empty() && !o.file.empty()) o.files = {o.file};
    // program and verify take every word after them as a file: a second command among them
    // is one only when no file of that name exists.
    for (auto& [sub, command] : commands) {
        if (!chosen || o.files.size() < 2) break;
        const std::string name = sub->get_name();
        // The search starts at the second file, since the first word after the command is always
        // its FILE. "program a.hex verify" is refused, unless a file named verify can be opened in
        // the current directory.
        if (std::find(o.files.begin() + 1, o.files.end(), name) != o.files.end() &&
            !std::ifstream(name)) {
            return "one command at a time: '" + chosen->get_name() + "' and '" + name +
                   "'\nRun 'knqp --help' for the commands and options.";
        }
    }
    bool haveCommand = false;
    for (auto& [sub, command] : commands) {
        if (!sub->parsed()) continue;
        o.command = command;
        haveCommand = true;
        // A command with a positional needs it filled, except devices, which without a name lists
        // the whole database.
        if (command != Command::kDevices &&
            !sub->get_options([](const CLI::Option* x) { return x->get_positional(); }).empty() &&
            o.file.empty()) {
            return std::string(CommandName(command)) +
                   " needs a FILE (Intel HEX, S-records or binary)\n"
                   "Run 'knqp --help' for the commands and options.";
        }
    }
    if (!haveCommand) {
        return "no command given (" + CommandList(commands, true) +
               ")\nRun 'knqp --help' for the commands and options.";
    }
    return {};
}

// knqp.toml's defaults for what the command line leaves open.
std::string TakeProjectFile(const CLI::App& app, const OptionTexts& texts, Options& o,
                            std::ostream& err) {
    // Returns an empty text both when defaults were taken and when there was nothing to take. Only
    // a mistake in a file that the command needs becomes a refusal.
    if (o.noConfig) return {};
    FoundProjectFile found;
    try {
        found = FindProjectFile(std::filesystem::current_path());
    } catch (const std::filesystem::filesystem_error&) {
        return {};  // No current directory: nothing to search from.
    }
    if (found.path.empty()) return {};
    if (!found.distrust.empty()) {
        // Said once, by the knqp the user started.
        if (o.gangWorker.empty()) {
            err << "knqp: " << found.path << " is left out: " << found.distrust << "\n";
        }
        // A file that is not trusted leaves the run going without its defaults, with no failure
        // status.
        return {};
    }
    try {
        GivenOnCommandLine given;
        given.device = app.count("--device") > 0;
        // Simulated boards count as a port given, so a port in the file cannot clash with --sim.
        // The text of --ports is looked at because TakeLists has not split it into o.ports yet.
        given.port = !o.ports.empty() || !texts.portList.empty() || o.sim || o.simBoards > 0;
        given.baud = app.count("--baud") > 0;
        given.reset = app.count("--reset") > 0;
        // An empty text can only mean "not given" here, as TakeNumbers has already refused an
        // empty --range or --areas.
        given.range = !texts.range.empty();
        given.areas = !texts.areas.empty();
        given.verifyWholeRange = o.verifyWholeRange;
        o.projectKeys = ApplyProjectFile(LoadProjectFile(found.path), given, &o);
        o.projectFile = found.path;
    } catch (const ProjectFileError& e) {
        // The listings need nothing of the file: a mistake in it must not hide them.
        if (o.command != Command::kDevices && o.command != Command::kPorts) return e.what();
        // For the two listings the mistake becomes a warning on the error stream, and the command
        // goes on.
        err << "knqp: " << e.what() << "; left out for " << CommandName(o.command) << "\n";
    }
    return {};
}

// -r, -a and --ports as lists.
std::string TakeLists(const OptionTexts& texts, Options& o) {
    if (!texts.range.empty()) {
        AddressRange r;
        std::string problem = ParseRange(texts.range, &r);
        if (!problem.empty()) return problem;
        // Set only after the text has passed, so a refused range never reaches o.
        o.range = r;
    }
    if (!texts.areas.empty()) {
        std::vector<Area> list;
        std::string problem = ParseAreas(texts.areas, &list);
        if (!problem.empty()) return problem;
        o.areas = list;
    }
    std::stringstream listed(texts.portList);
    // The ports of --ports follow those given with -p. "-p COM1 --ports COM2,COM3" gives three
    // boards, with COM1 first.
    for (std::string item; std::getline(listed, item, ',');) o.ports.push_back(item);
    // getline yields no item after a closing comma, so "COM1," would look like one good port. The
    // last character is therefore tested apart from the empty items within the list.
    if (!texts.portList.empty() &&
        (texts.portList.back() == ',' ||
         std::find(o.ports.begin(), o.ports.end(), "") != o.ports.end())) {
        return "--ports '" + texts.portList + "': an empty item; give ports separated by commas";
    }
    return {};
}

// "-", or another name of what standard output is (/dev/stdout, /proc/self/fd/1).
bool IsStandardOutput(const std::string& path) {
    // An empty path names no file and must not reach the system's check.
    return path == "-" || (!path.empty() && IsStandardOutputFile(path));
}

// Where a path leads once its links are followed, dangling ones too (writing through one creates
// its target).
std::filesystem::path Destination(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path at = fs::absolute(path, error);
    if (error) return path;
    // The limit of 40 links ends the walk when links point at each other in a circle.
    for (int hops = 0; hops < 40 && fs::is_symlink(at, error); ++hops) {
        fs::path target = fs::read_symlink(at, error);
        if (error) break;
        // A relative target counts from the folder of the link, not from the current directory:
        // /a/out linked to ../b/x leads to /a/../b/x.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    // Only the leading part of the path has to exist. An output that is yet to be created can thus
    // be compared by name.
    fs::path resolved = fs::weakly_canonical(at, error);
    return error ? at.lexically_normal() : resolved;
}

bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Two names of a device (/dev/null, NUL) are no file that one could write over.
    for (const std::string& path : {a, b}) {
        if (fs::exists(path, error) && !fs::is_regular_file(path, error)) return false;
    }
    // Finds one file under two names as long as it exists. When it does not, the call reports an
    // error and no match, and the comparison of destinations decides: "out.json" and "./out.json"
    // lead to the same place.
    if (fs::equivalent(a, b, error)) return true;  // hard links too
    return Destination(a) == Destination(b);
}

// path is what gets compared and shown is what the user reads. They differ for the trace of one
// board among several, where the message gives both the name typed and the name derived from it.
struct NamedFile {
    std::string role;  // how the message names it: "--json", "program's FILE"
    std::string path;
    std::string shown;  // the path as the message gives it
};

// An output that is one of the inputs or another output: knqp would write over its own files.
std::string OutputClash(const Options& o) {
    // The project file is among the inputs, so this has to run after TakeProjectFile has set
    // o.projectFile. The FILE of read is an output; those of program and verify are inputs.
    std::vector<NamedFile> inputs, outputs;
    const std::string command = CommandName(o.command);
    if (o.command == Command::kProgram || o.command == Command::kVerify) {
        for (const std::string& file : o.files) inputs.push_back({command + "'s FILE", file, file});
    }
    if (!o.database.empty()) inputs.push_back({"--database", o.database, o.database});
    if (!o.projectFile.empty()) inputs.push_back({"the project file", o.projectFile, o.projectFile});
    if (!o.trace.empty()) {
        // Several boards each have a trace of their own, FILE.1, FILE.2...
        const std::size_t boards = o.simBoards > 0 ? static_cast<std::size_t>(o.simBoards)
                                                   : o.ports.size();
        // With three boards and "--trace t.log" the names t.log.1, t.log.2 and t.log.3 are
        // checked, and t.log itself is not. A gang worker's trace name is taken as it stands.
        if (boards > 1 && o.gangWorker.empty()) {
            for (std::size_t k = 1; k <= boards; ++k) {
                const std::string name = o.trace + "." + std::to_string(k);
                outputs.push_back({"--trace", name,
                                   o.trace + " (" + name + " for board " + std::to_string(k) + ")"});
            }
        } else {
            outputs.push_back({"--trace", o.trace, o.trace});
        }
    }
    if (o.command == Command::kRead) outputs.push_back({"read's FILE", o.file, o.file});
    if (!o.json.empty()) outputs.push_back({"--json", o.json, o.json});
    if (!o.jsonAppend.empty()) outputs.push_back({"--json-append", o.jsonAppend, o.jsonAppend});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedFile& out = outputs[i];
        // "-" is a stream and has no file to write over. Two outputs that both want standard
        // output are a matter for Validate.
        if (out.path == "-" || out.path.empty()) continue;
        std::vector<const NamedFile*> others;
        for (const NamedFile& in : inputs) others.push_back(&in);
        // Looking only at the outputs before this one compares each pair once and never a file
        // with itself.
        for (std::size_t k = 0; k < i; ++k) others.push_back(&outputs[k]);
        for (const NamedFile* other : others) {
            if (other->path == "-" || other->path.empty() || !SameFile(out.path, other->path)) {
                continue;
            }
            return out.role + " " + out.shown + ": the same file as " + other->role + " " +
                   other->shown + "; give another file";
        }
    }
    return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err) {
    ParsedCommandLine parsed;
    Options& o = parsed.options;
    OptionTexts texts;
    CLI::App app(kDescription, "knqp");
    const Commands commands = BuildParser(app, o, texts);

    // Writes the whole message to err but keeps only its first line in parsed.error, which drops
    // the "Run 'knqp --help'" hint. Each refusal from here on ends through it with status 2.
    auto fail = [&](const std::string& message) {
        err << "knqp: " << message << "\n";
        parsed.status = 2;
        parsed.error = message.substr(0, message.find('\n'));
        return parsed;
    };

    // The system's own way of asking, wherever it stands.
    if (const char* word = ThisCliSystem().helpWord) {
        // Runs before the parser, so the help comes even when the other words are wrong. Index 0
        // is the program's name and is skipped.
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == word) {
                out << app.help();
                return parsed;
            }
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return parsed;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return parsed;
    } catch (const CLI::ParseError& e) {
        return fail(ParserWords(e) + "\nRun 'knqp --help' for the commands and options.");
    }
    // The command is noted before any check, since LeftOverProblem and the messages after it
    // depend on it.
    const CLI::App* chosen = nullptr;
    for (auto& [sub, command] : commands) {
        if (!sub->parsed()) continue;
        chosen = sub;
        o.command = command;
        parsed.commandGiven = true;
    }
    // Leftover words come first. A mistyped command leaves no command chosen, and CommandProblem
    // would then say "no command given" instead of naming the wrong word.
    std::string problem = LeftOverProblem(app, chosen, commands, o);
    if (problem.empty()) problem = TakeNumbers(app, texts, o);
    if (problem.empty()) problem = CommandProblem(chosen, commands, o);
    if (problem.empty()) {
        problem = CheckFormats(o, app.count("--format") > 0, texts.offset,
                               app.count("--offset") > 0);
    }
    if (problem.empty() && o.quiet && o.verbose) problem = "-q and -v: give one of them";
    // Comes after the checks of the typed words and before the lists are split. A broken project
    // file thus does not hide a mistake on the command line.
    if (problem.empty()) problem = TakeProjectFile(app, texts, o, err);
    if (problem.empty()) problem = TakeLists(texts, o);
    if (problem.empty()) {
        // The run's port once every port given is one.
        if (!o.ports.empty() && std::all_of(o.ports.begin(), o.ports.end(), [](const auto& p) {
                return CheckPort(p).empty();
            })) {
            o.port = o.ports.front();
        }
        // Runs on the merged options, so ports, a device or areas that came from knqp.toml are
        // judged as well. It also reports the bad port when o.port was left unset just above.
        problem = Validate(o);
    }
    if (!problem.empty()) return fail(problem);
    parsed.run = true;
    return parsed;
}

// Returns the first problem found, or an empty text. It changes nothing in o, so it can be called
// again after the options have changed.
std::string Validate(const Options& o) {
    for (const std::string& port : o.ports) {
        std::string problem = CheckPort(port);
        if (!problem.empty()) return problem;
    }
    if (!o.reset.empty()) {
        std::vector<ResetStep> steps;
        std::string why;
        // The sequence is parsed only to find mistakes in it; the steps are dropped at the end of
        // the block.
        if (!ParseResetSequence(o.reset, &steps, &why)) return "--reset '" + o.reset + "': " + why;
        if (o.sim || o.simBoards > 0) {
            return "--reset drives the DTR and RTS lines of a port; the simulated boards of --sim "
                   "have none";
        }
        for (const std::string& port : o.ports) {
            // One raw TCP port among several boards is enough to refuse the whole run.
            if (port.rfind("socket://", 0) == 0) {
                return "--reset drives DTR and RTS, which a raw TCP port (" + port +
                       ") does not carry; use rfc2217://";
            }
        }
    }
    if (o.sim && (!o.ports.empty() || o.simBoards > 0)) {
        return "--sim serves the embedded simulated board; give it without --port, --ports "
               "and --sim-boards";
    }
    // The test for ports leaves --sim-reset with a port to the message further down, which fits
    // that case better. With --sim-boards the option is accepted.
    if (o.simReset && !o.sim && o.simBoards == 0 && o.ports.empty()) {
        return "--sim-reset resets the embedded simulated board; give it with --sim";
    }
    if (o.simBoards > 0 && !o.ports.empty()) {
        return "--sim-boards serves simulated boards instead of ports; give it without "
               "--port and --ports";
    }
    if (o.simReset && !o.ports.empty()) {
        return "--sim-reset starts the embedded board blank; it does not apply with --port";
    }
    if (o.noVerify && o.command != Command::kProgram) {
        return std::string("--no-verify skips the read-back of program; it does not apply to ") +
               CommandName(o.command);
    }
    if (o.verifyWholeRange && o.command != Command::kProgram && o.command != Command::kVerify) {
        return std::string("--verify-whole-range reads back after program and for verify; it "
                           "does not apply to ") +
               CommandName(o.command);
    }
    if (o.verifyWholeRange && o.noVerify) {
        return "--verify-whole-range and --no-verify: program reads back either the whole "
               "range or nothing";
    }
    // A single port or a single simulated board leaves nothing to stop.
    if (o.failFast && o.ports.size() < 2 && o.simBoards < 2) {
        return "--fail-fast stops the other boards of several at once; it does not apply "
               "to one board";
    }
    if (o.command != Command::kDevices && o.command != Command::kPorts && o.device.empty()) {
        return std::string("--device is required for ") + CommandName(o.command) +
               " (see 'knqp devices' for the known devices)";
    }
    // Areas that came from the project file are let through even when they name config or eeprom,
    // since the same file serves the other commands too.
    if (o.command == Command::kBlankCheck && o.areas && !o.areasFromProject) {
        for (Area a : *o.areas) {
            if (a != Area::kProgram && a != Area::kId) {
                return "blank-check reads program memory and ID locations only; --areas may name "
                       "program and id";
            }
        }
    }
    if (!o.json.empty() || !o.jsonAppend.empty()) {
        if (o.command == Command::kDevices || o.command == Command::kSettings) {
            // When both options are given, the message names --json.
            return std::string(o.json.empty() ? "--json-append" : "--json") +
                   " records operations on boards and the ports; it does not apply to " +
                   CommandName(o.command);
        }
    }
    if (!o.json.empty()) {
        // OutputClash skips the name "-", so two outputs on standard output have to be caught
        // here. Other names of it count as well: "read - --json /dev/stdout" is refused.
        if (o.command == Command::kRead && IsStandardOutput(o.json) && IsStandardOutput(o.file)) {
            return "read " + o.file + " and --json " + o.json +
                   " both want standard output; give one of them a FILE";
        }
        std::string problem = formats::OutputProblem(o.json);
        if (!problem.empty()) return "--json: " + problem;
    }
    // Comes last because it looks at the file system, and only for options that are sound in
    // themselves.
    return OutputClash(o);
}

// Gives the clash test alone as yes or no, without its message or the other checks of Validate.
bool WritesOverItsFiles(const Options& o) { return !OutputClash(o).empty(); }

}  // namespace knqp
