// ELF files made here by the system's binutils (and clang with lld for big-endian executables)
// read the same bytes at the same addresses as objcopy's Intel HEX of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/image_file.h"
#include "formats/intel_hex.h"

#ifndef _WIN32
#include <unistd.h>

namespace {

using Bytes = std::map<std::uint32_t, std::uint8_t>;

// The lookup is left to the shell's `command -v`, so PATH decides, and exit status 0 means found.
// Tests ask this first and skip or pass over whatever the machine cannot build.
bool Have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives each test a scratch directory of its own and the means to run tools in it. A test writes
// its input there, has the tools turn it into ELF, and hands the result to ReadAndCrossCheck.
class ElfOfBinutils : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping returns from SetUp before dir_ is set. The test body is then not run, but
        // TearDown still is, and it finds nothing to remove under the empty path.
        if (!Have("objcopy")) GTEST_SKIP() << "objcopy (Debian binutils) is not installed";
        // Process id and test name together keep test processes that run at the same time out of
        // each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("elf-" + std::to_string(getpid()) + "-" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Files left by an earlier process that had the same id must not mix with this run's.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Returns the status of std::system: 0 means success, and for commands joined by && that each
    // of them succeeded.
    static int Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str());
    }
    // The stream is a temporary, closed at the end of the statement, so the text is complete in
    // the file before a tool is started on it.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    // What our reader finds in `elf`, checked against objcopy's Intel HEX of it.
    Bytes ReadAndCrossCheck(const std::string& elf, bool segments) {
        const formats::HexFile file =
            formats::ReadImageFile(elf, formats::FormatOfName(elf));
        // EXPECT rather than ASSERT throughout: ASSERT returns without a value, which a function
        // returning Bytes cannot do.
        EXPECT_FALSE(file.chunks.empty()) << elf;
        for (const formats::HexChunk& chunk : file.chunks) {
            // rfind with position 0 can match at the start alone, so this is a prefix test. Linked
            // files must be read through their segments, relocatable ones through their sections.
            EXPECT_EQ(chunk.part.rfind(segments ? "segment " : "section ", 0), 0u)
                << elf << ": " << chunk.part;
        }
        // The suffix is added, not exchanged, because `elf` may itself end in .hex and must not be
        // overwritten.
        const std::string hex = elf + ".objcopy.hex";
        EXPECT_EQ(Run("objcopy -O ihex " + elf + " " + hex), 0) << elf;
        // Compares maps of address to byte, so it does not matter how either reader divides the
        // data into chunks.
        EXPECT_EQ(file.Bytes(), formats::ReadIntelHex(hex).Bytes()) << elf;
        return file.Bytes();
    }

    std::filesystem::path dir_;
};

// Code, read-only data and initialised data kept in flash (loaded at 0x40B, run at 0x8000),
// zeroed data and a section that is not loaded: only the first three reach the board.
constexpr char kFirmware[] = R"(.section .text,"ax"
.byte 1,2,3,4,5,6,7,8
.section .rodata,"a"
.byte 0x11,0x22,0x33
.section .data,"aw"
.byte 0xAA,0xBB
.section .bss,"aw",@nobits
.zero 16
.section .keep,"",@progbits
.byte 0x55,0x66
)";
constexpr char kLinkerScript[] = R"(MEMORY { rom (rx) : ORIGIN = 0x400, LENGTH = 0x1000
         ram (rwx) : ORIGIN = 0x8000, LENGTH = 0x1000 }
SECTIONS {
  .text : { *(.text) } > rom
  .rodata : { *(.rodata) } > rom
  .data : { *(.data) } > ram AT> rom
  .bss : { *(.bss) } > ram
  .keep 0 : { *(.keep) }
}
)";
// The load addresses follow on without a gap: 8 bytes of .text from 0x400, 3 of .rodata from
// 0x408, 2 of .data from 0x40B. Neither .bss nor .keep has an entry, so a byte from either makes
// the comparison fail.
const Bytes kLoaded = {{0x400, 1},    {0x401, 2},    {0x402, 3},    {0x403, 4},
                       {0x404, 5},    {0x405, 6},    {0x406, 7},    {0x407, 8},
                       {0x408, 0x11}, {0x409, 0x22}, {0x40A, 0x33}, {0x40B, 0xAA},
                       {0x40C, 0xBB}};

TEST_F(ElfOfBinutils, RelocatableFilesOfEveryClassAndByteOrderHoldTheHexTheyWereMadeFrom) {
    Bytes bytes;
    // 700 bytes from 0x1FE80 end at 0x2013B, so the run crosses the 64 KiB boundary at 0x20000,
    // where Intel HEX needs a new base record.
    for (std::uint32_t i = 0; i < 700; ++i) bytes[0x1FE80 + i] = static_cast<std::uint8_t>(i * 37);
    for (std::uint32_t i = 0; i < 16; ++i) bytes[0x200 + i] = static_cast<std::uint8_t>(i);
    bytes[0xF00000] = 0x5A;
    formats::WriteIntelHexFile(Path("in.hex"), bytes);
    for (const char* target : {"elf32-little", "elf32-big", "elf64-little", "elf64-big"}) {
        // Named .hex: the file is known by what it holds, not by its name.
        const std::string elf = Path(std::string(target) + ".hex");
        ASSERT_EQ(Run("objcopy -I ihex -O " + std::string(target) + " " + Path("in.hex") + " " +
                      elf),
                  0);
        EXPECT_EQ(ReadAndCrossCheck(elf, false), bytes) << target;
    }
}

TEST_F(ElfOfBinutils, AnAssembledObjectPlacesOnlyItsAllocatedSectionsWithData) {
    if (!Have("as")) GTEST_SKIP() << "as (Debian binutils) is not installed";
    Write("fw.s", kFirmware);
    ASSERT_EQ(Run("as --32 " + Path("fw.s") + " -o " + Path("fw.o")), 0);
    // Sections of an unlinked object all start at address 0, so they are given the addresses the
    // linker script would yield. .keep stays at 0, and its 0x55 0x66 must not turn up there.
    ASSERT_EQ(Run("objcopy --change-section-address .text=0x400 --change-section-address "
                  ".rodata=0x408 --change-section-address .data=0x40B --change-section-address "
                  ".bss=0x500 " + Path("fw.o") + " " + Path("placed.o")),
              0);
    EXPECT_EQ(ReadAndCrossCheck(Path("placed.o"), false), kLoaded);
}

TEST_F(ElfOfBinutils, LinkedExecutablesLoadEachSegmentAtItsPhysicalAddress) {
    Write("fw.s", kFirmware);
    Write("fw.ld", kLinkerScript);
    // `make` ends in "-o ", so that the output path can simply be appended; `tool` is the linker
    // whose presence decides whether this way is tried.
    struct Way {
        const char* name;
        const char* tool;
        std::string make;  // from fw.s to fw.elf
    };
    const std::string s = Path("fw.s"), o = Path("fw.o"), ld = Path("fw.ld");
    // -n: the headers are not part of a loaded segment, as in firmware.
    const Way ways[] = {
        {"32-bit little-endian", "ld",
         "as --32 " + s + " -o " + o + " && ld -m elf_i386 -n -T " + ld + " " + o + " -o "},
        {"64-bit little-endian", "ld",
         "as --64 " + s + " -o " + o + " && ld -m elf_x86_64 -n -T " + ld + " " + o + " -o "},
        {"32-bit big-endian", "ld.lld",
         "clang --target=powerpc-none-elf -c " + s + " -o " + o + " && ld.lld -n -T " + ld +
             " " + o + " -o "},
        {"64-bit big-endian", "ld.lld",
         "clang --target=powerpc64-none-elf -c " + s + " -o " + o + " && ld.lld -n -T " + ld +
             " " + o + " -o "},
    };
    // Counts the executables built and also numbers their files, so each way gets its own
    // fw-N.elf.
    int made = 0;
    for (const Way& way : ways) {
        if (!Have(way.tool) || (std::string(way.tool) == "ld.lld" && !Have("clang"))) continue;
        const std::string elf = Path(std::string("fw-") + std::to_string(made) + ".elf");
        ASSERT_EQ(Run(way.make + elf), 0) << way.name;
        // kLoaded has nothing at 0x8000, so a reader that took the run address of .data instead of
        // its load address fails here.
        EXPECT_EQ(ReadAndCrossCheck(elf, true), kLoaded) << way.name;
        ++made;
    }
    // With no linker at all nothing was checked, and that must show as skipped, not passed. A
    // partial set passes, but says how many kinds it covered.
    if (made == 0) GTEST_SKIP() << "neither ld nor clang with ld.lld is installed";
    if (made < 4) std::printf("only %d of the 4 kinds of executable could be made here\n", made);
}

}  // namespace
#endif
