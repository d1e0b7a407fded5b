// The state file is text: a header, the bootloader flag, then each area's non-blank rows.
//
//   knqp-sim state 1
//   device KV176-32K
//   bootloader-erased 0
//   area program 32768
//   200 0102030405...          (offset in hex, then up to 32 bytes)
//   end
//   ...
//   end-of-state
#include "sim/state_file.h"

#include "formats/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

// LoadState compares this line as a whole, so changing any character makes every state file
// already on disk unreadable.
constexpr const char* kHeader = "knqp-sim state 1";
// This governs writing only. LoadState accepts a row of any length that fits its area, so a file
// written with another row size still loads.
constexpr std::size_t kRow = 32;

// Never returns, which lets LoadState end on a call to it without a return value.
[[noreturn]] void Damaged(const std::string& path, int line, const std::string& what) {
    throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

// Takes only the upper-case digits that SaveState prints: "1F" becomes 1 * 16 + 15 = 31, while
// "1f" is refused. Empty text succeeds with no bytes. On failure `bytes` may hold the digits
// decoded so far, so callers must not use it.
bool Hex(const std::string& text, std::vector<std::uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

}  // namespace

// The whole text is built in memory before the file is touched.
void SaveState(const std::string& path, const DeviceMemory& memory) {
    std::ostringstream out;
    out << kHeader << "\ndevice " << memory.Layout().name << "\nbootloader-erased "
        << (memory.bootloaderErased ? 1 : 0) << "\n";
    for (Area area : kAreas) {
        const std::vector<std::uint8_t>& bytes = memory.Bytes(area);
        if (bytes.empty()) continue;
        out << "area " << AreaName(area) << " " << bytes.size() << "\n";
        for (std::size_t row = 0; row < bytes.size(); row += kRow) {
            const std::size_t end = std::min(bytes.size(), row + kRow);
            // Blank rows can be left out because LoadState fills an area with kErased before it
            // applies the rows.
            bool blank = true;
            for (std::size_t i = row; i < end; ++i) blank = blank && bytes[i] == kErased;
            if (blank) continue;
            // Room for the longest offset: 16 digits of a 64-bit size, a space and the terminator.
            char text[24];
            std::snprintf(text, sizeof text, "%zX ", row);
            out << text;
            for (std::size_t i = row; i < end; ++i) {
                std::snprintf(text, sizeof text, "%02X", bytes[i]);
                out << text;
            }
            out << "\n";
        }
        out << "end\n";
    }
    out << "end-of-state\n";

    try {
        formats::WriteOutputFile(path, out.str());
    } catch (const formats::OutputError& e) {
        // Rethrown as the exception type the header promises, with the path in front.
        throw std::runtime_error(path + ": cannot write the board's state: " + e.what());
    }
}

bool LoadState(const std::string& path, DeviceMemory& memory) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return false;
        throw std::runtime_error(path + ": cannot read the board's state: " + std::strerror(errno));
    }
    // Parsing works on a copy, so a throw at any later line leaves the caller's memory as it was.
    // An area the file doesn't mention keeps its present contents.
    DeviceMemory loaded = memory;
    std::string text;
    int line = 0;
    // `line` counts attempts, so when the file ends early the error names the line after the last
    // one.
    auto next = [&]() {
        ++line;
        return static_cast<bool>(std::getline(in, text));
    };
    if (!next() || text != kHeader) Damaged(path, line, "not a knqp-sim state file");
    if (!next() || text != "device " + memory.Layout().name) {
        Damaged(path, line,
                "the state of another device (" + text + "), not of " + memory.Layout().name);
    }
    if (!next() || (text != "bootloader-erased 0" && text != "bootloader-erased 1")) {
        Damaged(path, line, "expected bootloader-erased 0 or 1");
    }
    loaded.bootloaderErased = text.back() == '1';
    // Doubles as the parser's state: null between areas, otherwise the area whose rows are being
    // read.
    std::vector<std::uint8_t>* bytes = nullptr;
    std::vector<std::uint8_t> row;
    while (next()) {
        std::istringstream fields(text);
        std::string first, second, third;
        fields >> first >> second >> third;
        if (bytes == nullptr) {
            if (first == "end-of-state") {
                // The only place the result reaches the caller. A file cut off before its last
                // line therefore changes nothing.
                memory = std::move(loaded);
                return true;
            }
            bool known = false;
            for (Area area : kAreas) {
                // The size must match too, because row offsets are checked against the area of
                // this device.
                if (first == "area" && second == AreaName(area) &&
                    third == std::to_string(loaded.Bytes(area).size())) {
                    bytes = &loaded.Bytes(area);
                    bytes->assign(bytes->size(), kErased);
                    known = true;
                }
            }
            if (!known) Damaged(path, line, "no area of this size in " + memory.Layout().name);
        } else if (first == "end") {
            bytes = nullptr;
        } else {
            char* stop = nullptr;
            const unsigned long offset = std::strtoul(first.c_str(), &stop, 16);
            // The offset is tested first so that the subtraction cannot wrap. In an area of 32768
            // bytes, a row at 7FF0 has 16 bytes left, so 32 bytes there are refused.
            if (first.empty() || *stop != '\0' || !third.empty() || !Hex(second, row) ||
                offset > bytes->size() || row.size() > bytes->size() - offset) {
                Damaged(path, line, "malformed row");
            }
            std::copy(row.begin(), row.end(), bytes->begin() + static_cast<long>(offset));
        }
    }
    Damaged(path, line, "the file ends early");
}

}  // namespace sim
