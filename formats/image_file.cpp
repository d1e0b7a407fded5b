#include "formats/image_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "formats/elf_file.h"
#include "formats/file_kind.h"
#include "formats/motorola_srec.h"
#include "formats/output_file.h"
#include "formats/raw_binary.h"

namespace formats {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which non-ASCII bytes become where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

HexFile Parse(std::istream& in, const std::string& name, ImageFormat format,
              std::uint32_t offset) {
    switch (format) {
        case ImageFormat::kMotorolaSrec: return ParseMotorolaSrec(in, name);
        case ImageFormat::kRawBinary: return ParseRawBinary(in, name, offset);
        case ImageFormat::kElf: return ParseElf(in, name);
        case ImageFormat::kIntelHex: break;
    }
    return ParseIntelHex(in, name);
}

// ELF is told by its first bytes, which no text format begins with; a binary file is bytes as
// they are, whatever they are.
ImageFormat Recognised(std::istream& in, ImageFormat format) {
    if (format == ImageFormat::kRawBinary) return format;
    char start[4] = {};
    in.read(start, sizeof start);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    in.clear();
    in.seekg(0);
    return HasElfMagic(start, got) ? ImageFormat::kElf : format;
}

// Hands each piece read from `source` to the tap on its way to a reader that reads straight on.
class TapBuffer : public std::streambuf {
public:
    TapBuffer(std::streambuf* source, const ByteTap& tap) : source_(source), tap_(tap) {}

protected:
    int_type underflow() override {
        const std::streamsize got = source_->sgetn(buffer_, sizeof buffer_);
        if (got <= 0) return traits_type::eof();
        tap_(buffer_, static_cast<std::size_t>(got));
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    std::streambuf* source_;
    const ByteTap& tap_;
    char buffer_[65536];
};

// Where `address`, one of the chunk's own, stands in its bytes: below their count, so it fits.
std::size_t IndexIn(const HexChunk& chunk, std::uint64_t address) {
    return static_cast<std::size_t>(address - chunk.address);
}

std::string Where(const HexFile& file, const HexChunk& chunk, std::uint64_t address) {
    return PlaceOf(file.name, chunk, IndexIn(chunk, address));
}

// The other chunk of the same file: "line N", "segment 2", or the file when neither is known.
std::string WhereInSameFile(const HexFile& file, const HexChunk& chunk, std::uint64_t address) {
    const int line = chunk.LineAt(IndexIn(chunk, address));
    if (line > 0) return "line " + std::to_string(line);
    return chunk.part.empty() ? file.name : chunk.part;
}

}  // namespace

ImageFormat FormatOfName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return ImageFormat::kIntelHex;
    const std::string extension = Lower(base.substr(dot + 1));
    if (extension == "s19" || extension == "s28" || extension == "s37" || extension == "srec" ||
        extension == "mot") {
        return ImageFormat::kMotorolaSrec;
    }
    if (extension == "bin") return ImageFormat::kRawBinary;
    if (extension == "elf") return ImageFormat::kElf;
    return ImageFormat::kIntelHex;
}

// Takes format words, not extensions: "SREC" matches, "s19" gives nullopt.
std::optional<ImageFormat> FormatNamed(const std::string& name) {
    const std::string lower = Lower(name);
    if (lower == "hex") return ImageFormat::kIntelHex;
    if (lower == "srec") return ImageFormat::kMotorolaSrec;
    if (lower == "bin") return ImageFormat::kRawBinary;
    return std::nullopt;
}

const char* FormatWords(ImageFormat format) {
    switch (format) {
        case ImageFormat::kMotorolaSrec: return "an S-record file";
        case ImageFormat::kRawBinary: return "a binary file";
        case ImageFormat::kElf: return "an ELF file";
        case ImageFormat::kIntelHex: break;
    }
    return "an Intel HEX file";
}

const char* WrittenFormatsWords() {
    return "Intel HEX (.hex, .ihx), S-records (.s19, .s28, .s37, .srec, .mot) or binary (.bin)";
}

HexFile ReadImageFile(const std::string& path, ImageFormat format, std::uint32_t offset,
                      const ByteTap& tap) {
    if (path == "-") {
        const std::string name = "standard input";
        // Text formats read CR LF as well, and an ELF file must come through unchanged.
        ReadStandardInputAsBinary();
        if (format == ImageFormat::kRawBinary || std::cin.peek() != 0x7F) {
            if (!tap) return Parse(std::cin, name, format, offset);
            TapBuffer buffer(std::cin.rdbuf(), tap);
            std::istream tapped(&buffer);
            HexFile file = Parse(tapped, name, format, offset);
            // What follows the end record belongs to the file too.
            tapped.clear();
            tapped.ignore(std::numeric_limits<std::streamsize>::max());
            return file;
        }
        // A pipe cannot seek: the ELF reader is given the whole of it.
        std::stringstream whole;
        whole << std::cin.rdbuf();
        if (std::cin.bad()) throw HexError(name + ": read error");
        if (tap) {
            const std::string bytes = whole.str();
            tap(bytes.data(), bytes.size());
        }
        return Parse(whole, name, Recognised(whole, format), offset);
    }
    FileKind kind = FileKind::kOther;
    if (const int error = KindOfFile(path, kind); error != 0) {
        throw HexError(path + ": " +
                       (error == ENOENT ? std::string("no such file") : std::strerror(error)));
    }
    if (kind == FileKind::kDirectory) {
        throw HexError(path + ": is a directory, not " + FormatWords(format));
    }
    // A FIFO or a device would block or never end: standard input is the way to stream.
    if (kind != FileKind::kRegular) {
        throw HexError(path + ": is not a regular file (- reads standard input)");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HexError(path + ": cannot be opened for reading: " + std::strerror(errno));
    if (tap) {
        // The readers may seek: the file is read once for the tap first.
        char piece[65536];
        while (in.read(piece, sizeof piece) || in.gcount() > 0) {
            tap(piece, static_cast<std::size_t>(in.gcount()));
        }
        in.clear();
        in.seekg(0);
    }
    return Parse(in, path, Recognised(in, format), offset);
}

// Catches chunks of one file that contradict each other.
void RefuseConflicts(const HexFile& file) { RefuseConflicts(std::vector<const HexFile*>{&file}); }

// Two chunks that give one address different values: nothing can say which is meant.
void RefuseConflicts(const std::vector<const HexFile*>& files) {
    struct Run {
        std::uint64_t end;  // one past the last address
        const HexChunk* chunk;
        const HexFile* file;
    };
    std::map<std::uint64_t, Run> covered;  // disjoint runs by first address
    for (const HexFile* file : files) {
        for (const HexChunk& chunk : file->chunks) {
            if (chunk.bytes.empty()) continue;
            const std::uint64_t first = chunk.address;
            const std::uint64_t end = first + chunk.bytes.size();
            auto it = covered.upper_bound(first);
            if (it != covered.begin()) --it;
            std::vector<std::pair<std::uint64_t, Run>> remnants;
            while (it != covered.end() && it->first < end) {
                const std::uint64_t runFirst = it->first;
                const Run run = it->second;
                if (run.end <= first) {
                    ++it;
                    continue;
                }
                for (std::uint64_t a = std::max(first, runFirst); a < std::min(end, run.end);
                     ++a) {
                    const std::uint8_t theirs = run.chunk->bytes[IndexIn(*run.chunk, a)];
                    if (chunk.bytes[IndexIn(chunk, a)] != theirs) {
                        char at[16];
                        std::snprintf(at, sizeof at, "0x%08X", static_cast<unsigned>(a));
                        const HexChunk& their = *run.chunk;
                        const std::string other =
                            run.file == file ? WhereInSameFile(*file, their, a)
                                             : Where(*run.file, their, a);
                        throw HexError(Where(*file, chunk, a) + ": overlaps " + other +
                                       " with other data at " + at);
                    }
                }
                if (runFirst < first) remnants.push_back({runFirst, Run{first, run.chunk, run.file}});
                if (run.end > end) remnants.push_back({end, Run{run.end, run.chunk, run.file}});
                it = covered.erase(it);
            }
            for (const auto& remnant : remnants) covered.insert(remnant);
            covered.emplace(first, Run{end, &chunk, file});
        }
    }
}

void WriteImageFile(PendingOutput& output, ImageFormat format, const ByteMap& bytes) {
    auto produce = [&](std::ostream& content) {
        switch (format) {
            case ImageFormat::kMotorolaSrec: WriteMotorolaSrec(content, bytes); break;
            case ImageFormat::kRawBinary: WriteRawBinary(content, bytes); break;
            case ImageFormat::kIntelHex: WriteIntelHex(content, bytes); break;
            case ImageFormat::kElf: break;
        }
    };
    if (format == ImageFormat::kElf) {
        throw HexError(output.Path() + ": ELF files are read, not written; write " +
                       WrittenFormatsWords());
    }
    try {
        output.Commit(produce);
    } catch (const OutputError& e) {
        throw HexError(e.what());
    }
}

void WriteImageFile(const std::string& path, ImageFormat format, const ByteMap& bytes) {
    if (format == ImageFormat::kElf) {
        throw HexError(path + ": ELF files are read, not written; write " +
                       WrittenFormatsWords());
    }
    try {
        PendingOutput output(path);
        WriteImageFile(output, format, bytes);
    } catch (const OutputError& e) {
        throw HexError(e.what());
    }
}

}  // namespace formats
