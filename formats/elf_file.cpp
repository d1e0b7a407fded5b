#include "formats/elf_file.h"
#include "formats/image_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <vector>

namespace formats {
namespace {

constexpr char kMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr std::uint32_t kLoadSegment = 1;         // PT_LOAD
constexpr std::uint32_t kNoBitsSection = 8;       // SHT_NOBITS
constexpr std::uint64_t kAllocatedSection = 0x2;  // SHF_ALLOC
constexpr std::uint32_t kManyEntries = 0xFFFF;    // PN_XNUM, SHN_XINDEX: the count is elsewhere
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Where a field lies in a header, for each class: 32-bit offset and size, then 64-bit ones.
struct Field {
    std::uint8_t offset32, size32, offset64, size64;
};

namespace header {
constexpr Field kPhoff{28, 4, 32, 8}, kShoff{32, 4, 40, 8}, kPhentsize{42, 2, 54, 2},
    kPhnum{44, 2, 56, 2}, kShentsize{46, 2, 58, 2}, kShnum{48, 2, 60, 2},
    kShstrndx{50, 2, 62, 2};
constexpr std::uint64_t kSize32 = 52, kSize64 = 64;
}  // namespace header

namespace segment {
constexpr Field kType{0, 4, 0, 4}, kOffset{4, 4, 8, 8}, kPaddr{12, 4, 24, 8},
    kFilesz{16, 4, 32, 8}, kMemsz{20, 4, 40, 8};
constexpr std::uint64_t kSize32 = 32, kSize64 = 56;
}  // namespace segment

namespace section {
constexpr Field kName{0, 4, 0, 4}, kType{4, 4, 4, 4}, kFlags{8, 4, 8, 8}, kAddr{12, 4, 16, 8},
    kOffset{16, 4, 24, 8}, kSize{20, 4, 32, 8}, kLink{24, 4, 40, 4}, kInfo{28, 4, 44, 4};
constexpr std::uint64_t kSize32 = 40, kSize64 = 64;
}  // namespace section

// A table of fixed-size entries in the file: the program or the section headers.
struct Table {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    std::uint64_t entrySize = 0;
};

class Reader {
  public:
    Reader(std::istream& in, const std::string& name) : in_(in), name_(name) {}

    HexFile Parse() {
        in_.seekg(0, std::ios::end);
        const std::streamoff end = in_.tellg();
        if (!in_ || end < 0) Fail("cannot be read to its end (it must be a regular file)");
        size_ = static_cast<std::uint64_t>(end);

        std::vector<std::uint8_t> ident = Bytes(0, std::min<std::uint64_t>(size_, 16), "");
        if (ident.size() < 4 || std::memcmp(ident.data(), kMagic, 4) != 0) {
            Fail("not an ELF file (it does not begin with 7F 'E' 'L' 'F')");
        }
        if (ident.size() < 16) Fail("truncated: the ELF identification takes 16 bytes");
        if (ident[4] != 1 && ident[4] != 2) {
            Fail("unknown ELF class " + std::to_string(ident[4]) + " (1 is 32-bit, 2 is 64-bit)");
        }
        if (ident[5] != 1 && ident[5] != 2) {
            Fail("unknown ELF byte order " + std::to_string(ident[5]) +
                 " (1 is little-endian, 2 is big-endian)");
        }
        wide_ = ident[4] == 2;
        big_ = ident[5] == 2;
        const std::uint64_t headerSize = wide_ ? header::kSize64 : header::kSize32;
        if (size_ < headerSize) {
            Fail("truncated: the ELF header takes " + std::to_string(headerSize) +
                 " bytes, the file has " + std::to_string(size_));
        }
        head_ = Bytes(0, headerSize, "the ELF header");
        const std::vector<std::uint8_t>& head = head_;

        Table sections{Value(head, header::kShoff), Value(head, header::kShnum),
                       Value(head, header::kShentsize)};
        Table segments{Value(head, header::kPhoff), Value(head, header::kPhnum),
                       Value(head, header::kPhentsize)};
        // Counts too large for the header are kept in the first section header.
        if (sections.offset != 0 && (sections.count == 0 || segments.count == kManyEntries)) {
            const std::vector<std::uint8_t> first =
                Entry(Table{sections.offset, 1, sections.entrySize}, 0, SectionSize(),
                      "section header table");
            if (sections.count == 0) sections.count = Value(first, section::kSize);
            if (segments.count == kManyEntries) segments.count = Value(first, section::kInfo);
        }
        if (segments.offset == 0) segments.count = 0;
        if (sections.offset == 0) sections.count = 0;

        HexFile file;
        file.name = name_;
        if (segments.count > 0) {
            ReadSegments(segments, file);
        } else {
            ReadSections(sections, file);
        }
        RefuseConflicts(file);
        return file;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const { throw HexError(name_ + ": " + what); }

    std::uint64_t SectionSize() const { return wide_ ? section::kSize64 : section::kSize32; }
    std::uint64_t SegmentSize() const { return wide_ ? segment::kSize64 : segment::kSize32; }

    // `count` bytes from `offset`, which the caller has checked lie in the file.
    std::vector<std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t count,
                                    const std::string& what) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
        if (static_cast<std::uint64_t>(in_.gcount()) != count) {
            Fail(what.empty() ? std::string("read error") : "read error in " + what);
        }
        return bytes;
    }

    std::uint64_t Value(const std::vector<std::uint8_t>& bytes, Field field) const {
        const std::size_t offset = wide_ ? field.offset64 : field.offset32;
        const std::size_t size = wide_ ? field.size64 : field.size32;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t byte = bytes[offset + (big_ ? i : size - 1 - i)];
            value = value << 8 | byte;
        }
        return value;
    }

    // True when `count` bytes from `offset` lie within the file; no sum may wrap.
    bool Within(std::uint64_t offset, std::uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }

    // Entry `index` of `table`, checked to lie in the file and to be large enough.
    std::vector<std::uint8_t> Entry(const Table& table, std::uint64_t index,
                                    std::uint64_t needed, const char* what) {
        if (table.entrySize < needed) {
            Fail(std::string(what) + ": entries of " + std::to_string(table.entrySize) +
                 " bytes, fewer than the " + std::to_string(needed) + " this class of ELF needs");
        }
        if (table.count > (size_ / table.entrySize) ||
            !Within(table.offset, table.count * table.entrySize)) {
            Fail(std::string(what) + ": " + std::to_string(table.count) + " entries of " +
                 std::to_string(table.entrySize) + " bytes at file offset " + Hex(table.offset) +
                 " run past the end of the file (" + std::to_string(size_) + " bytes)");
        }
        return Bytes(table.offset + index * table.entrySize, needed, what);
    }

    // Places `count` file bytes from `offset` at `address`, as `part` of the file.
    void Place(HexFile& file, const std::string& part, std::uint64_t offset, std::uint64_t count,
               std::uint64_t address) {
        if (!Within(offset, count)) {
            Fail(part + ": its " + std::to_string(count) + " bytes at file offset " + Hex(offset) +
                 " run past the end of the file (" + std::to_string(size_) + " bytes)");
        }
        if (address >= kAddressSpace || count > kAddressSpace - address) {
            Fail(part + ": " + std::to_string(count) + " bytes at address " + Hex(address) +
                 " reach beyond 32-bit addresses");
        }
        // Each byte of a sound file is loaded once at most; more means parts share file bytes,
        // and without this bound a small file could claim gigabytes.
        placed_ += count;
        if (placed_ > size_) {
            Fail(part + ": the loadable parts take more bytes than the file's " +
                 std::to_string(size_) + " (they share file bytes)");
        }
        HexChunk chunk;
        chunk.address = static_cast<std::uint32_t>(address);
        chunk.bytes = Bytes(offset, count, part);
        chunk.part = part;
        file.chunks.push_back(std::move(chunk));
    }

    void ReadSegments(const Table& table, HexFile& file) {
        for (std::uint64_t i = 0; i < table.count; ++i) {
            const std::vector<std::uint8_t> entry =
                Entry(table, i, SegmentSize(), "program header table");
            if (Value(entry, segment::kType) != kLoadSegment) continue;
            const std::uint64_t count = Value(entry, segment::kFilesz);
            if (count == 0) continue;
            const std::string part = "segment " + std::to_string(i);
            if (count > Value(entry, segment::kMemsz)) {
                Fail(part + ": holds " + std::to_string(count) + " bytes of file data, more "
                     "than its " + std::to_string(Value(entry, segment::kMemsz)) +
                     " bytes in memory");
            }
            Place(file, part, Value(entry, segment::kOffset), count,
                  Value(entry, segment::kPaddr));
        }
    }

    // The section's name from the section-name table, or "section N" when there is none.
    std::string SectionName(const Table& table, std::uint64_t index,
                            const std::vector<std::uint8_t>& entry, std::uint64_t namesIndex) {
        const std::string number = "section " + std::to_string(index);
        if (namesIndex == 0 || namesIndex >= table.count) return number;
        const std::vector<std::uint8_t> names =
            Entry(table, namesIndex, SectionSize(), "section header table");
        const std::uint64_t offset = Value(names, section::kOffset);
        const std::uint64_t size = Value(names, section::kSize);
        const std::uint64_t at = Value(entry, section::kName);
        if (!Within(offset, size) || at >= size) return number;
        // Names are short; one that does not end within 64 bytes is not worth showing.
        const std::vector<std::uint8_t> text =
            Bytes(offset + at, std::min<std::uint64_t>(size - at, 64), "section names");
        std::string name;
        for (std::uint8_t c : text) {
            if (c == 0) break;
            if (c < 0x20 || c >= 0x7F) return number;
            name += static_cast<char>(c);
        }
        return name.empty() || name.size() == text.size() ? number : number + " " + name;
    }

    void ReadSections(const Table& table, HexFile& file) {
        if (table.count == 0) return;
        std::uint64_t namesIndex = Value(head_, header::kShstrndx);
        if (namesIndex == kManyEntries) {
            namesIndex = Value(Entry(table, 0, SectionSize(), "section header table"),
                               section::kLink);
        }
        for (std::uint64_t i = 1; i < table.count; ++i) {
            const std::vector<std::uint8_t> entry =
                Entry(table, i, SectionSize(), "section header table");
            if ((Value(entry, section::kFlags) & kAllocatedSection) == 0) continue;
            if (Value(entry, section::kType) == kNoBitsSection) continue;
            const std::uint64_t count = Value(entry, section::kSize);
            if (count == 0) continue;
            Place(file, SectionName(table, i, entry, namesIndex), Value(entry, section::kOffset),
                  count, Value(entry, section::kAddr));
        }
    }

    std::istream& in_;
    const std::string& name_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> head_;
    bool wide_ = false;
    bool big_ = false;
    std::uint64_t placed_ = 0;
};

}  // namespace

bool HasElfMagic(const char* bytes, std::size_t count) {
    return count >= 4 && std::memcmp(bytes, kMagic, 4) == 0;
}

HexFile ParseElf(std::istream& in, const std::string& name) { return Reader(in, name).Parse(); }

}  // namespace formats
