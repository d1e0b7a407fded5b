// ELF files: where their bytes go, and that a damaged one is refused with its reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "formats/elf_file.h"

namespace {

using Bytes = std::map<std::uint32_t, std::uint8_t>;

// An executable-style file: the header, its program headers, then each segment's data.
struct Segment {
    // Written to the type field as it stands, so a test can also add entries that are not to be
    // loaded.
    std::uint32_t type = 1;  // PT_LOAD
    std::uint64_t paddr = 0;
    // Its length becomes the size in the file. An empty string makes a segment that takes up
    // memory but has no bytes to place.
    std::string data;
    std::uint64_t vaddr = 0x8000'0000;  // never where the bytes go
};

// Lays out a small ELF file in memory for either class and byte order. Build returns a copy of the
// text; a test damages that copy through the public Put, using Offset, Filesz and Memsz to find
// the field, since both position and width depend on the class.
class ElfBuilder {
  public:
    ElfBuilder(bool wide, bool big) : wide_(wide), big_(big) {}

    std::string Build(const std::vector<Segment>& segments) {
        // Sizes of the file header and of one program header entry: 64 and 56 bytes in the 64-bit
        // class, 52 and 32 in the 32-bit class.
        const std::size_t header = wide_ ? 64 : 52, entry = wide_ ? 56 : 32;
        // Starts again from zeros, so fields not set below read as 0 and nothing remains of an
        // earlier Build.
        text_.assign(header + entry * segments.size(), '\0');
        // The literal is split because E is a hexadecimal digit: "\x7FELF" would take it into the
        // escape.
        text_.replace(0, 4, "\x7F" "ELF");
        // Identification bytes: class 1 is 32-bit and 2 is 64-bit, then data encoding 1 is
        // little-endian and 2 is big-endian, then the version. Being single bytes, they need no
        // Put.
        text_[4] = wide_ ? 2 : 1;
        text_[5] = big_ ? 2 : 1;
        text_[6] = 1;
        Put(16, 2, 2);  // ET_EXEC
        Put(20, 4, 1);
        // The program headers follow the file header directly, so their offset equals the header's
        // size: 0x40 or 0x34, the numbers some expected messages quote.
        Put(wide_ ? 32 : 28, wide_ ? 8 : 4, header);         // e_phoff
        Put(wide_ ? 52 : 40, 2, header);                     // e_ehsize
        Put(wide_ ? 54 : 42, 2, entry);                      // e_phentsize
        Put(wide_ ? 56 : 44, 2, segments.size());            // e_phnum
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Segment& s = segments[i];
            const std::size_t at = header + entry * i;
            // Taken before the data is appended, so it is the position of this segment's first
            // byte.
            const std::uint64_t offset = text_.size();
            text_ += s.data;
            Put(at, 4, s.type);
            // The two classes order the fields differently. The 64-bit entry has its flags right
            // after the type, which moves the offset to byte 8; the 32-bit entry keeps them near
            // its end and has the offset at byte 4.
            if (wide_) {
                Put(at + 8, 8, offset);
                Put(at + 16, 8, s.vaddr);
                Put(at + 24, 8, s.paddr);
                Put(at + 32, 8, s.data.size());
                // Memory size is 16 above file size, as with trailing .bss. The reader must place
                // the file's bytes and invent none for the rest.
                Put(at + 40, 8, s.data.size() + 16);  // memsz: with some zeroed data
            } else {
                Put(at + 4, 4, offset);
                Put(at + 8, 4, s.vaddr);
                Put(at + 12, 4, s.paddr);
                Put(at + 16, 4, s.data.size());
                Put(at + 20, 4, s.data.size() + 16);
            }
        }
        return text_;
    }

    // Field `size` bytes wide at `at` of `text` in this file's byte order.
    void Put(std::size_t at, std::size_t size, std::uint64_t value) { Put(text_, at, size, value); }
    // Works on any text, not just text_, so that copies returned by Build can be altered in the
    // right byte order.
    void Put(std::string& text, std::size_t at, std::size_t size, std::uint64_t value) const {
        for (std::size_t i = 0; i < size; ++i) {
            // Step i writes bits 8*i and up, lowest byte first; big-endian mirrors the position.
            // The value 0x0102 in 2 bytes at 16 puts 0x02 at 17 and 0x01 at 16 when big-endian,
            // the reverse when little-endian.
            text[at + (big_ ? size - 1 - i : i)] = static_cast<char>(value >> (8 * i) & 0xFF);
        }
    }
    // Where segment `i`'s fields are.
    std::size_t Phdr(std::size_t i) const { return (wide_ ? 64 : 52) + (wide_ ? 56 : 32) * i; }
    // For segment 0 this is 64 + 8 = 72 in the 64-bit class and 52 + 4 = 56 in the 32-bit class.
    std::size_t Offset(std::size_t i) const { return Phdr(i) + (wide_ ? 8 : 4); }
    std::size_t Paddr(std::size_t i) const { return Phdr(i) + (wide_ ? 24 : 12); }
    std::size_t Filesz(std::size_t i) const { return Phdr(i) + (wide_ ? 32 : 16); }
    std::size_t Memsz(std::size_t i) const { return Phdr(i) + (wide_ ? 40 : 20); }
    std::size_t Word() const { return wide_ ? 8 : 4; }

  private:
    bool wide_, big_;
    std::string text_;
};

formats::HexFile Elf(const std::string& text) {
    std::istringstream in(text);
    return formats::ParseElf(in, "fw.elf");
}

// Turns a refusal into its text. A file that parses gives "<accepted>", which matches no expected
// message, so wrongly accepting a damaged file fails the test.
std::string ElfError(const std::string& text) {
    try {
        Elf(text);
    } catch (const formats::HexError& error) {
        return error.what();
    }
    return "<accepted>";
}

TEST(Elf, LoadableSegmentsGoToTheirPhysicalAddressInEveryClassAndByteOrder) {
    for (bool wide : {false, true}) {
        for (bool big : {false, true}) {
            ElfBuilder elf(wide, big);
            // Four entries, of which two have bytes to load. The note and the memory-only segment
            // stand between them, to show that skipped entries do not disturb what follows.
            const std::string text = elf.Build({
                {1, 0x200, "\x01\x02\x03"},
                {4, 0x300, "note"},           // PT_NOTE: not loaded
                {1, 0x400, ""},               // memory only (.bss)
                {1, 0xF00000, "\xAA\xBB"},
            });
            const formats::HexFile file = Elf(text);
            // Equality of the whole map also rules out extra bytes: none at 0x300 or 0x400, none
            // from the 16 bytes of additional memory size, none at the virtual address.
            EXPECT_EQ(file.Bytes(), (Bytes{{0x200, 1}, {0x201, 2}, {0x202, 3}, {0xF00000, 0xAA},
                                           {0xF00001, 0xBB}}))
                << "wide " << wide << " big " << big;
            ASSERT_EQ(file.chunks.size(), 2u);
            // The number is the index in the program header table, not among the loaded chunks:
            // the second chunk is entry 3.
            EXPECT_EQ(file.chunks[1].part, "segment 3");
        }
    }
}

TEST(Elf, DamagedFilesAreRefusedWithTheirReason) {
    // `make` is a plain function pointer, so the lambdas capture nothing and get the builder as an
    // argument. `message` need only occur somewhere in the error, so it may leave out the
    // beginning or the end.
    struct Case {
        const char* what;
        bool wide;
        std::string (*make)(ElfBuilder&);
        const char* message;
    };
    const Case cases[] = {
        {"text", false, [](ElfBuilder&) { return std::string(":00000001FF\n"); },
         "fw.elf: not an ELF file"},
        {"magic only", false, [](ElfBuilder&) { return std::string("\x7F" "ELF\x01\x01"); },
         "fw.elf: truncated: the ELF identification takes 16 bytes"},
        {"class", false,
         [](ElfBuilder& b) {
             // With no segments the file is the bare 52-byte header, valid but for the one byte
             // changed next.
             std::string t = b.Build({});
             t[4] = 3;
             return t;
         },
         "fw.elf: unknown ELF class 3"},
        {"byte order", true,
         [](ElfBuilder& b) {
             std::string t = b.Build({});
             t[5] = 0;
             return t;
         },
         "fw.elf: unknown ELF byte order 0"},
        {"short header", false, [](ElfBuilder& b) { return b.Build({}).substr(0, 40); },
         "fw.elf: truncated: the ELF header takes 52 bytes, the file has 40"},
        {"table cut off", true,
         [](ElfBuilder& b) { return b.Build({{1, 0, "x"}, {1, 1, "y"}}).substr(0, 64 + 56 + 10); },
         "fw.elf: program header table: 2 entries of 56 bytes at file offset 0x40 run past the "
         "end of the file (130 bytes)"},
        {"entries too small", false,
         [](ElfBuilder& b) {
             std::string t = b.Build({{1, 0, "x"}});
             // Offset 42 is the entry size in the 32-bit header; 8 bytes cannot hold the 32-byte
             // entry.
             b.Put(t, 42, 2, 8);
             return t;
         },
         "fw.elf: program header table: entries of 8 bytes, fewer than the 32"},
        {"huge count", false,
         [](ElfBuilder& b) {
             std::string t = b.Build({{1, 0, "x"}});
             // Offset 44 is the entry count. 0xFFFE is the largest ordinary value, as ELF reserves
             // 0xFFFF to say that the count is stored elsewhere.
             b.Put(t, 44, 2, 0xFFFE);
             return t;
         },
         "65534 entries of 32 bytes at file offset 0x34 run past the end"},
        {"data cut off", false,
         [](ElfBuilder& b) { return b.Build({{1, 0x200, std::string(64, 'x')}}).substr(0, 100); },
         "fw.elf: segment 0: its 64 bytes at file offset 0x54 run past the end of the file "
         "(100 bytes)"},
        {"offset wraps", true,
         [](ElfBuilder& b) {
             std::string t = b.Build({{1, 0x200, std::string(64, 'x')}});
             // Offset plus size wraps: 0xFFFFFFFFFFFFFFF0 + 64 is 0x30 in 64 bits, which lies
             // inside the 184-byte file. A bounds check that simply adds the two would let it
             // through.
             b.Put(t, b.Offset(0), 8, 0xFFFF'FFFF'FFFF'FFF0ull);
             return t;
         },
         "fw.elf: segment 0: its 64 bytes at file offset 0xFFFFFFFFFFFFFFF0 run past the end"},
        {"size wraps", true,
         [](ElfBuilder& b) {
             std::string t = b.Build({{1, 0x200, std::string(64, 'x')}});
             b.Put(t, b.Filesz(0), 8, 0xFFFF'FFFF'FFFF'FFFFull);
             // The memory size is raised along with the file size, so that the file data does not
             // exceed it and the bounds are what is wrong. Here 0x78 plus the size wraps to 0x77.
             b.Put(t, b.Memsz(0), 8, 0xFFFF'FFFF'FFFF'FFFFull);
             return t;
         },
         "fw.elf: segment 0: its 18446744073709551615 bytes at file offset 0x78 run past the end"},
        {"above 32 bits", true,
         [](ElfBuilder& b) { return b.Build({{1, 0x1'0000'0000ull, "x"}}); },
         "fw.elf: segment 0: 1 bytes at address 0x100000000 reach beyond 32-bit addresses"},
        {"across the top", false,
         [](ElfBuilder& b) { return b.Build({{1, 0xFFFF'FFF0u, std::string(32, 'x')}}); },
         "fw.elf: segment 0: 32 bytes at address 0xFFFFFFF0 reach beyond 32-bit addresses"},
        {"file data beyond memory", false,
         [](ElfBuilder& b) {
             std::string t = b.Build({{1, 0x200, std::string(64, 'x')}});
             // Build had set 64 + 16 = 80; 10 is less than the 64 bytes of file data.
             b.Put(t, b.Memsz(0), 4, 10);
             return t;
         },
         "fw.elf: segment 0: holds 64 bytes of file data, more than its 10 bytes in memory"},
        {"segments share bytes", false,
         [](ElfBuilder& b) {
             std::string t = b.Build({{1, 0x200, std::string(200, 'x')}, {1, 0x1000, "y"}});
             // Segment 1 now covers the whole file, segment 0's data included. Each lies within
             // the 317 bytes (52 + 2 * 32 + 200 + 1) and their addresses do not meet, but together
             // they claim 200 + 317 = 517. The limit on the sum keeps many entries that point at
             // the same bytes from growing into a huge image.
             b.Put(t, b.Offset(1), 4, 0);
             b.Put(t, b.Filesz(1), 4, t.size());
             b.Put(t, b.Memsz(1), 4, t.size());
             return t;
         },
         "fw.elf: segment 1: the loadable parts take more bytes than the file's 317"},
        {"segments give an address two values", true,
         [](ElfBuilder& b) { return b.Build({{1, 0x200, "ab"}, {1, 0x201, "c"}}); },
         "fw.elf (segment 1): overlaps segment 0 with other data at 0x00000201"},
    };
    for (const Case& c : cases) {
        // The expected text is the same for both byte orders, so a field read the wrong way round
        // shows up as a different number or reason.
        for (bool big : {false, true}) {
            ElfBuilder builder(c.wide, big);
            const std::string error = ElfError(c.make(builder));
            EXPECT_NE(error.find(c.message), std::string::npos)
                << c.what << (big ? " (big-endian)" : "") << "\nerror: " << error;
        }
    }
}

}  // namespace
