// knqp.toml: a project's defaults for the options that choose the board and what is programmed,
// found in the current directory or the nearest parent that has one.
//
//   device = "KV176-32K"
//   port = "/dev/ttyUSB0"          # or ["/dev/ttyUSB0", "/dev/ttyUSB1"] for several boards
//   baud = 57600
//   areas = ["program", "eeprom"]  # or "program,eeprom"
//   range = "200:7fff"
//   verify_whole_range = true      # program and verify read back the whole range
//
// Every key is optional; any other key is an error, so that a misspelt one is not ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/command_line.h"

namespace knqp {

constexpr const char* kProjectFileName = "knqp.toml";

class ProjectFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProjectFile {
    std::string path;
    std::optional<std::string> device;
    std::vector<std::string> ports;
    std::optional<int> baud;
    std::optional<std::string> reset;
    std::optional<AddressRange> range;
    std::optional<std::vector<Area>> areas;
    std::optional<bool> verifyWholeRange;
};

// Where the search for knqp.toml ends, and who may be trusted.
struct SearchBounds {
    // Searched last: a file above the user's home belongs to no project of theirs.
    std::filesystem::path home;
    // Which file system holds a folder (0: unknown); the search does not cross into another.
    std::function<std::uint64_t(const std::filesystem::path&)> fileSystem;
    // Why a file is not the user's to trust; empty when it is.
    std::function<std::string(const std::string&)> trust;
};
SearchBounds ThisUsersBounds();

struct FoundProjectFile {
    std::string path;      // empty when there is none
    std::string distrust;  // why it is left out; empty when it is used
};

// The knqp.toml of `directory` or of its nearest parent within the bounds.
FoundProjectFile FindProjectFile(const std::filesystem::path& directory,
                                 const SearchBounds& bounds = ThisUsersBounds());

// Throws ProjectFileError as "PATH:LINE: KEY: problem".
ProjectFile ParseProjectFile(std::string_view text, const std::string& path);
ProjectFile LoadProjectFile(const std::string& path);

// What the command line left open, filled from the file; returns the keys that were used.
struct GivenOnCommandLine {
    bool device = false;
    bool port = false;  // a port, a port list, --sim or --sim-boards
    bool baud = false;
    bool reset = false;
    bool range = false;
    bool areas = false;
    bool verifyWholeRange = false;
};
std::vector<std::string> ApplyProjectFile(const ProjectFile& file, const GivenOnCommandLine& given,
                                          Options* o);

}  // namespace knqp
