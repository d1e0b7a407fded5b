// A file on a disk gets the new content in a file beside it, moved over it in one step once
// written; a device (NUL, CON) or a pipe is written in place, and "-" is standard output.
#include "formats/output_file.h"
#include "formats/output_buffer.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string.h>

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

// The system's words for an error, without the full stop and line end it gives them.
std::string Reason(DWORD error) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

[[noreturn]] void Fail(const std::string& path, DWORD error) {
    throw OutputError("cannot write " + path + ": " + Reason(error));
}

// NUL given as itself is meant; any other device name (aux.hex, com1.hex, con.hex) is taken
// for a file's by the user and would go to the device instead.
std::string DeviceProblem(const std::string& path) {
    const std::string device = WindowsDeviceName(path);
    if (device.empty() || (device == "NUL" && _stricmp(path.c_str(), "NUL") == 0)) return {};
    return "cannot write " + path + ": " + device +
           " is a device of Windows, not a file; give another name (NUL on purpose writes "
           "nothing)";
}

// A stream onto a file's handle that keeps the first error.
class HandleBuffer : public OutputBuffer {
  public:
    explicit HandleBuffer(HANDLE handle) : handle_(handle) {}
    DWORD Error() const { return error_; }

  protected:
    bool Put(const char* data, std::size_t size) override {
        for (const char* at = data; at < data + size;) {
            DWORD wrote = 0;
            if (!WriteFile(handle_, at, static_cast<DWORD>(data + size - at), &wrote, nullptr) ||
                wrote == 0) {
                error_ = GetLastError();
                if (error_ == 0) error_ = ERROR_WRITE_FAULT;
                return false;
            }
            at += wrote;
        }
        return true;
    }

  private:
    HANDLE handle_;
    DWORD error_ = 0;
};

}  // namespace

PendingOutput::PendingOutput(const std::string& path) : path_(path) {
    if (path == "-") return;
    const std::string refused = DeviceProblem(path);
    if (!refused.empty()) throw OutputError(refused);
    if (IsDevice(path)) return;  // NUL or a pipe: written in place at Commit
    target_ = path;
    // Made now, so that a name the system refuses (bad<name>.hex, a quote a batch file left)
    // or a folder closed to us is known before the board is read.
    for (int attempt = 0; attempt < 100 && open_ == -1; ++attempt) {
        temporary_ = path + ".tmp" + std::to_string(std::random_device{}() % 1000000000u);
        HANDLE handle = CreateFileA(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            open_ = reinterpret_cast<std::intptr_t>(handle);
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            temporary_.clear();
            Fail(path, error);
        }
    }
    if (open_ == -1) {
        temporary_.clear();
        Fail(path, ERROR_FILE_EXISTS);
    }
}

PendingOutput::~PendingOutput() { Discard(); }

void PendingOutput::Discard() {
    if (open_ != -1) CloseHandle(reinterpret_cast<HANDLE>(open_));
    open_ = -1;
    if (!temporary_.empty()) DeleteFileA(temporary_.c_str());
    temporary_.clear();
}

void PendingOutput::Commit(const std::function<void(std::ostream&)>& produce) {
    if (path_ == "-") {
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
    if (temporary_.empty()) {
        std::ofstream out(path_, std::ios::binary);
        WriteInPlace(out, path_, produce);
        return;
    }
    DWORD error = 0;
    {
        HandleBuffer buffer(reinterpret_cast<HANDLE>(open_));
        std::ostream out(&buffer);
        produce(out);
        out.flush();
        error = buffer.Error();
    }
    if (error == 0 && !FlushFileBuffers(reinterpret_cast<HANDLE>(open_))) {
        error = GetLastError();
    }
    CloseHandle(reinterpret_cast<HANDLE>(open_));
    open_ = -1;
    // One step, so that a failure or a stop in between never leaves the old file deleted.
    if (error == 0 && !MoveFileExA(temporary_.c_str(), target_.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != 0) {
        Discard();
        Fail(path_, error);
    }
    temporary_.clear();
}

// Whether the file may be written is only known by trying; a missing folder is known before.
std::string OutputProblem(const std::string& path) {
    if (path == "-") return {};
    const std::string refused = DeviceProblem(path);
    if (!refused.empty()) return refused;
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
    // A name the system refuses (bad<name>.hex, a quote a batch file left) or a folder closed
    // to us is only known by trying: a file made and gone again at once.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return "cannot write " + path + ": " + Reason(error);
        }
    } else {
        CloseHandle(probe);
    }
    return {};
}

}  // namespace formats
