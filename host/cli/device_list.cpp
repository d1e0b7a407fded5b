/*
 * Finds and loads the device database, then turns its records into the text shown to the user.
 * LoadDatabase settles which file to read, reports that path through `used` and, for the bundled
 * database only, adds the files of the device folders. ListDevices tells the two sources apart by
 * comparing each record's file with the main file's path, so both must be spelled alike. Failures
 * to find a database or read a folder leave as UsageError.
 */
#include "host/cli/device_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/cli/cli_system.h"
#include "host/cli/device_areas.h"
#include "host/cli/exit_status.h"
#include "host/ide/plugin_library.h"

#ifndef KNQP_INSTALL_DATADIR
// A relative value is resolved against the parent of the executable's directory, an absolute one
// is taken as it is.
#define KNQP_INSTALL_DATADIR "share"
#endif

namespace knqp {
namespace {

constexpr const char* kDatabaseFile = "devices.toml";

// `width` must be at least the length of the name, since the padding is an unsigned difference: a
// 9-character name at width 11 gets 11 + 2 - 9 = 4 spaces.
std::string Line(const formats::DeviceRecord& device, std::size_t width) {
    std::string line = "  " + device.name + std::string(width + 2 - device.name.size(), ' ');
    char family[32];
    std::snprintf(family, sizeof family, "family %-3d  ", device.familyCode);
    return line + family + device.summary + "\n";
}

// The device files of `folder` in name order: *.toml, hidden ones aside. A folder that does not
// exist holds none; one that cannot be read is an error, since its devices would be missing.
std::vector<std::string> DeviceFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) return {};
    if (!fs::is_directory(status)) throw UsageError(folder + ": is not a folder of device files");
    std::vector<std::string> files;
    // When the folder cannot be opened the iterator equals `end` and `error` is set, so the loop
    // is skipped and the check after it throws.
    fs::directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::string extension = entry->path().extension().string();
        // Lower case lets X.TOML count too; the cast is needed because tolower is undefined for
        // negative char values.
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name.empty() || name[0] == '.' || extension != ".toml") continue;
        if (entry->is_directory(error)) continue;
        files.push_back(entry->path().string());
    }
    if (error) throw UsageError(folder + ": cannot be read: " + error.message());
    // Directory iteration has no defined order; sorting makes the files load in the same order on
    // every run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// The file beside the executable wins over the one in the data directory; the result is empty when
// neither is a regular file.
std::string BundledDatabasePath() {
    std::string dir = ExecutableDirectory();
    std::string datadir = KNQP_INSTALL_DATADIR;
    std::string places[] = {
        dir + "/" + kDatabaseFile,
        (datadir.empty() || datadir[0] != '/' ? dir + "/../" + datadir : datadir) + "/knqp/" +
            kDatabaseFile,
    };
    for (const std::string& place : places) {
        if (IsRegularFile(place)) return place;
    }
    return {};
}

// `used` must not be null; it is set before anything is read, so it names the file even when
// loading throws.
formats::DeviceDatabaseFile LoadDatabase(const std::string& path, std::string* used) {
    *used = path.empty() ? BundledDatabasePath() : path;
    if (used->empty()) {
        throw UsageError("the bundled device database devices.toml is missing beside knqp and "
                         "in its data directory; give one with --database FILE");
    }
    try {
        formats::DeviceDatabaseFile database = formats::LoadDeviceDatabaseFile(*used);
        // --database is the whole database; the folders add to the bundled one.
        if (!path.empty()) return database;
        for (const std::string& folder : DeviceFolders()) {
            for (const std::string& file : DeviceFiles(folder)) {
                formats::AddDeviceDatabaseFile(database, file);
            }
        }
        return database;
    } catch (const formats::DatabaseError& e) {
        throw UsageError(e.what());
    }
}

// An `alignment` of 0 leaves out the alignment line.
std::string DescribeDevice(const formats::DeviceRecord& device, const DeviceAreas& areas,
                           std::uint32_t alignment) {
    auto hex = [](std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%06X", value);
        return std::string(text);
    };
    std::string text = device.name + (device.summary.empty() ? "" : ": " + device.summary) +
                       " (family " + std::to_string(device.familyCode) + ")\n";
    text += "  file                  " + device.file + ":" + std::to_string(device.line) +
            (device.parent.empty() ? std::string() : ", inherits " + device.parent) + "\n";
    char line[160];
    for (const AreaPlace& place : areas.All()) {
        // Both ends are inclusive, hence the + 1: 0x0000 to 0x7FFF is 32768 bytes.
        std::snprintf(line, sizeof line, "  %-21s %s - %s  %8u bytes", AreaName(place.area),
                      hex(place.first).c_str(), hex(place.last).c_str(),
                      place.last - place.first + 1);
        text += line;
        if (place.hex) {
            // Shifts the area by its distance from the start of the map: with deviceStart 0xF000
            // and hexStart 0x400, an area at 0xF010 begins at 0x410 in the file.
            const std::uint32_t first = place.hex->hexStart + (place.first - place.hex->deviceStart);
            text += "  hex " + hex(first) + " - " + hex(first + (place.last - place.first));
        } else {
            text += "  not in hex files";
        }
        text += "\n";
    }
    const AreaPlace* program = areas.Find(Area::kProgram);
    // With program memory from 0 and a boot block of 0x800, this shows 0x000000 - 0x0007FF and a
    // default range from 0x000800.
    if (program && areas.BootBlockSize() != 0) {
        text += "  boot block            " + hex(program->first) + " - " +
                hex(program->first + areas.BootBlockSize() - 1) +
                "  (knqp's default range starts above it, at " +
                hex(program->first + areas.BootBlockSize()) + ")\n";
    } else if (program) {
        text += "  boot block            none given (knqp's default range is all of program "
                "memory)\n";
    }
    if (program && alignment != 0) {
        text += "  range alignment       " + std::to_string(alignment) +
                (alignment == 1 ? " address" : " addresses") +
                " (-r starts at a multiple and ends one below a multiple, or at the end)\n";
    }
    return text;
}

// Reads the number after the last occurrence of the phrase, so "aligned on a(n) 64" gives 64.
// Without the phrase the answer is 1; a phrase with no number after it gives 0.
std::uint32_t AlignmentReported(const std::string& text) {
    const std::string words = "aligned on a(n) ";
    const std::size_t at = text.rfind(words);
    if (at == std::string::npos) return 1;
    return static_cast<std::uint32_t>(std::strtoul(text.c_str() + at + words.size(), nullptr, 10));
}

// The `everyday` flag sorts only the main file's devices; those of other files form a group of
// their own. Empty groups get no heading.
std::string ListDevices(const formats::DeviceDatabaseFile& database, const std::string& mainFile) {
    std::size_t width = 0;
    for (const formats::DeviceRecord& device : database.devices) {
        width = std::max(width, device.name.size());
    }
    std::string everyday, rules, added;
    for (const formats::DeviceRecord& device : database.devices) {
        if (device.file != mainFile) {
            std::string line = Line(device, width);
            // Goes in before the line end that Line() added. Without a summary the line already
            // ends in two spaces, so no further one is put before the bracket.
            line.insert(line.size() - 1, (device.summary.empty() ? "(" : " (") + device.file + ")");
            added += line;
        } else {
            (device.everyday ? everyday : rules) += Line(device, width);
        }
    }
    std::string text;
    if (!everyday.empty()) text += "Devices:\n" + everyday;
    if (!added.empty()) {
        text += (text.empty() ? "" : "\n") + std::string("Devices of the device folders:\n") + added;
    }
    if (!rules.empty()) {
        text += (text.empty() ? "" : "\n") +
                std::string("Devices that exercise one rule of the plug-in (for tests):\n") +
                rules;
    }
    if (text.empty()) text = "The database holds no device.\n";
    return text;
}

}  // namespace knqp
