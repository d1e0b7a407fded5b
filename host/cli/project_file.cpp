/*
 * Finds, reads and applies the project file, which supplies options that the command line left
 * open. FindProjectFile climbs from a directory to the nearest such file, LoadProjectFile reads it
 * and ParseProjectFile checks each key, and ApplyProjectFile copies the values into Options.
 * Parsing yields a complete ProjectFile or throws ProjectFileError at the first problem, so a
 * faulty file never gets half applied. Applying comes after the command line is parsed, as it
 * looks at the command, the simulation and noVerify already in Options.
 */
#include "host/cli/project_file.h"
#include "host/cli/command_line.h"
#include "transport/reset_sequence.h"
#include "hostapi/baud_rates.h"

// As for the device database: some malformed keys assert before they are reported.
#ifndef TOML_ASSERT
#define TOML_ASSERT(expr) static_cast<void>(0)
#endif
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/cli/cli_system.h"

namespace knqp {
namespace {


std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Takes 1 to 8 hexadecimal digits with or without 0x, so the value fits 32 bits: "0x1F" gives 31.
// A bare "0x" keeps its x and is refused, as are signs and spaces, which strtoul alone would
// accept. On failure `*value` is left as it was.
bool ParseHex(std::string digits, std::uint32_t* value) {
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isxdigit(c); })) {
        return false;
    }
    *value = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// Checks the values of one file and words its errors, so that each names the path, the line and,
// where there is one, the key.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    // Always throws, giving for example "knqp.toml:3: device: must not be empty". The callers rely
    // on that: they use a pointer right after the check that calls this for null.
    [[noreturn]] void Fail(const toml::source_region& where, std::string_view key,
                           const std::string& problem) const {
        std::ostringstream text;
        text << path_ << ':' << where.begin.line << ": ";
        if (!key.empty()) text << key << ": ";
        text << problem;
        throw ProjectFileError(text.str());
    }

    std::string Text(const toml::node& node, std::string_view key) const {
        const auto* text = node.as_string();
        if (!text) Fail(node.source(), key, "expected a string");
        if (text->get().empty()) Fail(node.source(), key, "must not be empty");
        return text->get();
    }

    // A string, or an array of strings; `comma` splits a string at its commas too.
    std::vector<std::pair<std::string, const toml::node*>> List(const toml::node& node,
                                                                std::string_view key,
                                                                bool comma) const {
        // Each item keeps the node it came from, so a later error can point at the line of that
        // array element. The pointers lead into the parsed document and hold only as long as it
        // lives.
        std::vector<std::pair<std::string, const toml::node*>> items;
        if (const auto* array = node.as_array()) {
            if (array->empty()) Fail(node.source(), key, "the array is empty");
            // Commas inside array elements are not split, whatever `comma` says: ["program,id"] is
            // one item.
            for (const toml::node& item : *array) items.emplace_back(Text(item, key), &item);
            return items;
        }
        if (!node.is_string()) Fail(node.source(), key, "expected a string or an array of strings");
        std::string text = Text(node, key);
        if (!comma) return {{text, &node}};
        std::stringstream parts(text);
        for (std::string part; std::getline(parts, part, ',');) {
            // Catches a leading or doubled comma, as in "program,,id". Spaces are not trimmed:
            // "program, id" gives " id" as its second item.
            if (part.empty()) Fail(node.source(), key, "an empty item in '" + text + "'");
            items.emplace_back(part, &node);
        }
        // std::getline yields no last empty part after a closing comma: "program," gives just
        // "program", so this needs its own check. Text() has refused an empty string, so back()
        // has a character to read.
        if (text.back() == ',') Fail(node.source(), key, "an empty item in '" + text + "'");
        return items;
    }

private:
    std::string path_;
};

// Ports as --port takes them: a device path, or COM1..COM4 by the plug-in's numbering.
std::string PortProblem(const std::string& port) {
    // Network names are accepted first, as they do not depend on how the system names its ports.
    // An empty result means no problem found.
    if (IsNetworkPortName(port)) return {};
    if (!ThisCliSystem().devicePaths) {
        return WindowsComPort(port) ? std::string()
                                    : "'" + port + "': give a port such as COM7, \\\\.\\COM12 "
                                      "or rfc2217://HOST:PORT";
    }
    std::string lower = Lower(port);
    bool comName = lower.rfind("com", 0) == 0 && lower.find('/') == std::string::npos;
    // Without regard to case: "com3" passes, while "COM7" and "COM12" get the message below.
    if (comName && lower.size() == 4 && lower[3] >= '1' && lower[3] <= '4') return {};
    if (comName && lower.size() > 3 &&
        std::all_of(lower.begin() + 3, lower.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return "'" + port + "': the plug-in knows COM1 to COM4 only; give the device path instead";
    }
    // Other names pass as device paths; whether the device exists is not looked at here.
    return {};
}

}  // namespace

// The limits of a search for the user running knqp: the home directory, where the climb ends, and
// the two system queries that FindProjectFile calls for the file system of a folder and for its
// verdict on a file.
SearchBounds ThisUsersBounds() {
    SearchBounds bounds;
    bounds.home = HomeDirectory();
    bounds.fileSystem = [](const std::filesystem::path& p) { return FileSystemOf(p.string()); };
    bounds.trust = NotTheUsersFile;
    return bounds;
}

// Looks in the directory itself, then in each parent, and returns the nearest regular file with
// what `trust` says of it; the verdict does not change the search. An empty result means none was
// found or the start could not be made absolute.
FoundProjectFile FindProjectFile(const std::filesystem::path& directory,
                                 const SearchBounds& bounds) {
    std::error_code error;
    std::filesystem::path at = std::filesystem::absolute(directory, error).lexically_normal();
    if (error) return {};
    std::filesystem::path home;
    if (!bounds.home.empty()) {
        // The folders searched have their links resolved (the current directory's have): so
        // must home, where it is reached through one.
        home = std::filesystem::weakly_canonical(bounds.home, error);
        // Where the links cannot be resolved, home is compared by its plain absolute path.
        if (error) home = std::filesystem::absolute(bounds.home, error).lexically_normal();
        if (!home.has_filename()) home = home.parent_path();
    }
    // A path ending in a slash has no file name, and its parent_path() is the same folder without
    // the slash. Without this "/a/b/" would not equal "/a/b", and the climb would run past home.
    if (!at.has_filename()) at = at.parent_path();
    for (;;) {
        std::filesystem::path candidate = at / kProjectFileName;
        // The error code keeps a folder that cannot be examined from throwing: it counts as having
        // no file, and the climb goes on. A directory of that name is passed over too.
        if (std::filesystem::is_regular_file(candidate, error)) {
            return {candidate.string(), bounds.trust(candidate.string())};
        }
        // Tested after the look, so home and the root are themselves searched: from /home/u/fw/src
        // with home /home/u the folders are src, fw and u, and nothing above.
        if (at == home || !at.has_relative_path()) return {};
        std::filesystem::path parent = at.parent_path();
        std::uint64_t here = bounds.fileSystem(at);
        // The climb does not cross into another file system. An answer of 0 for this folder sets
        // no limit.
        if (here != 0 && here != bounds.fileSystem(parent)) return {};
        at = parent;
    }
}

// Turns the text into a ProjectFile whose optional fields stay unset for keys the file lacks, so
// that ApplyProjectFile can tell "not given" from a given value. `path` serves the messages and
// the result; nothing is opened here.
ProjectFile ParseProjectFile(std::string_view text, const std::string& path) {
    const Reader reader(path);
    // Declared outside the try block because the loop below, and the nodes List() returns, refer
    // into it.
    toml::table root;
    try {
        root = toml::parse(text, std::string_view(path));
    } catch (const toml::parse_error& error) {
        // The library's exception becomes a ProjectFileError, so callers see syntax errors and bad
        // values as one type.
        reader.Fail(error.source(), "", "syntax error: " + std::string(error.description()));
    }
    ProjectFile file;
    file.path = path;
    for (const auto& [keyNode, node] : root) {
        const std::string_view key = keyNode.str();
        if (key == "device") {
            file.device = reader.Text(node, key);
        } else if (key == "port") {
            for (const auto& [port, where] : reader.List(node, key, false)) {
                std::string problem = PortProblem(port);
                if (!problem.empty()) reader.Fail(where->source(), key, problem);
                file.ports.push_back(port);
            }
        } else if (key == "baud") {
            // Strictly an integer: "57600" in quotes or 57600.0 is refused.
            const auto* number = node.as_integer();
            if (!number) reader.Fail(node.source(), key, "expected an integer, e.g. 57600");
            // Compared in TOML's 64-bit integer, before the cast to int below, so a huge number
            // cannot wrap into a valid rate.
            if (std::find(std::begin(kBaudRates), std::end(kBaudRates), number->get()) ==
                std::end(kBaudRates)) {
                reader.Fail(node.source(), key, std::to_string(number->get()) +
                                                    ": use " + BaudRatesText());
            }
            file.baud = static_cast<int>(number->get());
        } else if (key == "reset") {
            std::string sequence = reader.Text(node, key);
            std::vector<ResetStep> steps;
            std::string why;
            // Parsed only to report a mistake with its line; the steps are dropped and the text is
            // what is kept.
            if (!ParseResetSequence(sequence, &steps, &why)) {
                reader.Fail(node.source(), key, "'" + sequence + "': " + why);
            }
            file.reset = sequence;
        } else if (key == "range") {
            std::string range = reader.Text(node, key);
            auto colon = range.find(':');
            AddressRange r;
            // Split at the first colon: "200:7fff" gives 0x200 to 0x7fff. In "1:2:3" the second
            // part is "2:3", which ParseHex refuses. The missing colon is tested first, as the
            // substr calls need its position.
            if (colon == std::string::npos || !ParseHex(range.substr(0, colon), &r.start) ||
                !ParseHex(range.substr(colon + 1), &r.end)) {
                reader.Fail(node.source(), key,
                            "'" + range + "': expected START:END in hexadecimal, e.g. \"200:7fff\"");
            }
            // Equal ends pass.
            if (r.end < r.start) reader.Fail(node.source(), key, "'" + range + "': the end is below the start");
            file.range = r;
        } else if (key == "areas") {
            std::vector<Area> areas;
            for (const auto& [name, where] : reader.List(node, key, true)) {
                Area area;
                if (!AreaNamed(name, &area)) {
                    reader.Fail(where->source(), key, "unknown area '" + name +
                                                          "' (use program, config, id, eeprom)");
                }
                // A repeated area is dropped and the first order kept: "id,program,id" gives id,
                // program.
                if (std::find(areas.begin(), areas.end(), area) == areas.end()) areas.push_back(area);
            }
            file.areas = areas;
        } else if (key == "verify_whole_range") {
            const auto* flag = node.as_boolean();
            if (!flag) reader.Fail(node.source(), key, "expected true or false");
            file.verifyWholeRange = flag->get();
        } else {
            // An unknown key is an error and not skipped, so a misspelt one cannot silently lose
            // its setting.
            reader.Fail(keyNode.source(), key,
                        "unknown key (knqp.toml knows device, port, baud, reset, areas, range, "
                        "verify_whole_range)");
        }
    }
    return file;
}

ProjectFile LoadProjectFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Inserting an empty file sets the fail bit of `text`, not of `in`. The test below asks `in`,
    // so an empty file counts as one without keys, while one that did not open is reported.
    text << in.rdbuf();
    if (!in) throw ProjectFileError(path + ": cannot be read");
    return ParseProjectFile(text.str(), path);
}

// Copies into `*o` the values that the command line did not give and that matter to the command,
// and returns the names of the keys that took effect, in the fixed order of the checks below.
std::vector<std::string> ApplyProjectFile(const ProjectFile& file, const GivenOnCommandLine& given,
                                          Options* o) {
    std::vector<std::string> used;
    if (file.device && !given.device) {
        o->device = *file.device;
        used.push_back("device");
    }
    if (!file.ports.empty() && !given.port) {
        // The file's list replaces the ports whole; it is not merged with them.
        o->ports = file.ports;
        used.push_back("port");
    }
    if (file.baud && !given.baud) {
        o->baud = *file.baud;
        used.push_back("baud");
    }
    // A sequence for the file's ports only: simulated boards have no lines.
    if (file.reset && !given.reset && !o->sim && o->simBoards == 0) {
        o->reset = *file.reset;
        used.push_back("reset");
    }
    // The range and areas say what is programmed: the listings need neither.
    bool board = o->command != Command::kDevices && o->command != Command::kPorts &&
                 o->command != Command::kSettings;
    if (file.range && !given.range && board) {
        o->range = file.range;
        used.push_back("range");
    }
    if (file.areas && !given.areas && board) {
        std::vector<Area> areas = *file.areas;
        // Blank-check reads program memory and ID locations only; erase is checked whole.
        if (o->command == Command::kBlankCheck) {
            // Filters the copy, so `file` stays as parsed: "config,program" leaves program for a
            // blank-check.
            areas.erase(std::remove_if(areas.begin(), areas.end(),
                                       [](Area a) { return a != Area::kProgram && a != Area::kId; }),
                        areas.end());
        }
        // If the filter left nothing, as for "eeprom" alone, the areas in Options stay as they
        // were and the key is not reported as used.
        if (!areas.empty()) {
            o->areas = areas;
            o->areasFromProject = true;
            used.push_back("areas");
        }
    }
    // The key matters only where memory is read back to compare: in a verify, and in a program run
    // unless noVerify is set.
    const bool readsBack = o->command == Command::kVerify ||
                           (o->command == Command::kProgram && !o->noVerify);
    // Tests that the key is present, not its value: a false in the file is applied and reported as
    // well.
    if (file.verifyWholeRange && !given.verifyWholeRange && readsBack) {
        o->verifyWholeRange = *file.verifyWholeRange;
        used.push_back("verify_whole_range");
    }
    return used;
}

}  // namespace knqp
