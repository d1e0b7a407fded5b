// A file on a disk gets the new content in a file beside it, moved over it in one step once
// written; a device (NUL, CON) or a pipe is written in place, and "-" is standard output.
#include "formats/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>

namespace formats {
namespace {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    }
    // The root of a drive or of the current drive keeps its separator.
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// Names no file on a disk: a device or a pipe, which takes what is written as it comes.
bool IsDevice(const std::string& path) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type != FILE_TYPE_DISK;
}

void WriteInPlace(std::ostream& out, const std::string& shown,
                  const std::function<void(std::ostream&)>& produce) {
    produce(out);
    out.flush();
    if (!out) throw OutputError("cannot write " + shown);
}

}  // namespace

void WriteOutputFile(const std::string& path,
                     const std::function<void(std::ostream&)>& produce) {
    if (path == "-") {
        // Text mode would put a CR before every LF of a binary image and end it at a ^Z.
        std::fflush(stdout);
        const int mode = _setmode(_fileno(stdout), _O_BINARY);
        try {
            WriteInPlace(std::cout, "standard output", produce);
        } catch (...) {
            _setmode(_fileno(stdout), mode);
            throw;
        }
        _setmode(_fileno(stdout), mode);
        return;
    }
    if (IsDevice(path)) {
        std::ofstream out(path, std::ios::binary);
        WriteInPlace(out, path, produce);
        return;
    }
    std::string temporary = path + ".tmp" + std::to_string(std::random_device{}());
    try {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        WriteInPlace(out, path, produce);
    } catch (const OutputError&) {
        std::remove(temporary.c_str());
        throw;
    }
    // One step, so that a failure or a stop in between never leaves the old file deleted.
    if (!MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::remove(temporary.c_str());
        throw OutputError("cannot replace " + path);
    }
}

// Whether the file may be written is only known by trying; a missing folder is known before.
std::string OutputProblem(const std::string& path) {
    if (path == "-") return {};
    const DWORD target = GetFileAttributesA(path.c_str());
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "cannot write " + path + ": it is a directory";
    }
    if (target != INVALID_FILE_ATTRIBUTES || IsDevice(path)) return {};
    const std::string directory = DirectoryOf(path);
    const DWORD folder = GetFileAttributesA(directory.c_str());
    if (folder == INVALID_FILE_ATTRIBUTES) {
        return "cannot write " + path + ": no directory " + directory;
    }
    if ((folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return "cannot write " + path + ": " + directory + " is no directory";
    }
    return {};
}

}  // namespace formats
