#include "formats/device_database_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using formats::DatabaseError;
using formats::ParseDeviceDatabase;

struct BadCase {
    const char* what;
    bool afterGood;  // the text follows a good device (whose three lines the line counts)
    const char* text;
    std::vector<const char*> fragments;  // each must appear in the message
};

// A good device before the bad one must not survive the error.
const char kGood[] = "[[device]]\nname = \"GOOD\"\nfamily = 128\n";

const BadCase kBadCases[] = {
    {"syntax error", false, "[[device]]\nname = \"A\"\nfamily = \n", {"bad.toml:3: "}},
    {"unclosed table", false, "[[device]\nname = \"A\"\n", {"bad.toml:1: "}},
    {"unknown key",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nprogram_ned = 5\n",
     {"bad.toml:4: program_ned: unknown key"}},
    {"unknown top-level key", false, "title = \"x\"\n", {"bad.toml:1: title: unknown key"}},
    {"device not a table list", false, "device = 5\n", {"bad.toml:1: device: expected [[device]]"}},
    {"missing name",
     false,
     "[[device]]\nfamily = 128\n",
     {"bad.toml:1: name: required key missing"}},
    {"empty name", false, "[[device]]\nname = \"\"\nfamily = 128\n", {"bad.toml:2: name: "}},
    {"missing family",
     false,
     "[[device]]\nname = \"A\"\nprogram_end = 5\n",
     {"bad.toml:1: family: required key missing", "'A'"}},
    {"integer as text",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nprogram_end = \"0x7FFF\"\n",
     {"bad.toml:4: program_end: expected an integer"}},
    {"flag as integer",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nhas_eeprom = 1\n",
     {"bad.toml:4: has_eeprom: expected true or false"}},
    {"name as integer",
     false,
     "[[device]]\nname = 5\nfamily = 128\n",
     {"bad.toml:2: name: expected a quoted text"}},
    {"above 32 bits",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nprogram_end = 0x100000000\n",
     {"bad.toml:4: program_end: 4294967296 is out of range"}},
    {"below 32 bits",
     false,
     "[[device]]\nname = \"A\"\nfamily = -2147483649\n",
     {"bad.toml:3: family: -2147483649 is negative"}},
    {"negative boot block",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nboot_block = -1\n",
     {"bad.toml:4: boot_block: -1 is negative"}},
    {"negative address",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\ncalibration_address = -5\n",
     {"bad.toml:4: calibration_address: -5 is negative"}},
    {"negative family", false, "[[device]]\nname = \"A\"\nfamily = -1\n", {"bad.toml:3: family: -1 is negative"}},
    {"negative property by number",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nproperty.153 = -2\n",
     {"bad.toml:4: property.153: -2 is negative"}},
    {"negative processor value",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nprocessor.block_size = -16\n",
     {"bad.toml:4: processor.block_size: -16 is negative"}},
    {"negative reserved units",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nreserved_units = -64\n",
     {"bad.toml:4: reserved_units: -64 is negative"}},
    // Addresses travel in three bytes: 0x7FFFFFFF would make 2 GiB images.
    {"program end beyond 24 bits",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nprogram_end = 0x7FFFFFFF\n",
     {"bad.toml:4: program_end: 0x7FFFFFFF is beyond 24 address bits (at most 0xFFFFFF)"}},
    {"address by its number beyond 24 bits",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nproperty.5 = 0x7FFFFFFF\n",
     {"bad.toml:4: property.5: 0x7FFFFFFF is beyond 24 address bits"}},
    {"ID start beyond 24 bits",
     true,
     "[[device]]\nname = \"A\"\nfamily = 128\nhas_id = true\nid_start = 0x1000000\n",
     {"bad.toml:8: id_start: 0x1000000 is beyond 24 address bits"}},
    {"EEPROM offset beyond 24 bits",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\neeprom_offset = 0xF0000000\n",
     {"bad.toml:4: eeprom_offset: 0xF0000000 is beyond 24 address bits"}},
    {"boot block beyond 24 bits",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nboot_block = 0x1000001\n",
     {"bad.toml:4: boot_block: 0x1000001 is beyond 24 address bits"}},
    {"hex window's device start beyond 24 bits",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\n"
     "hex.id = { hex_start = 0, device_start = 0x1000000, length = 1 }\n",
     {"bad.toml:4: hex.id.device_start: 0x1000000 is beyond 24 address bits"}},
    {"names differ only in case",
     true,
     "[[device]]\nname = \"good\"\nfamily = 0\n",
     {"bad.toml:5: name: device 'good' is already defined at line 2"}},
    {"two devices of one name",
     true,
     "[[device]]\nname = \"GOOD\"\nfamily = 0\n",
     {"bad.toml:5: name: device 'GOOD' is already defined at line 2"}},
    {"unknown parent",
     true,
     "[[device]]\nname = \"A\"\ninherits = \"NOPE\"\n",
     {"bad.toml:6: inherits: unknown device 'NOPE'"}},
    {"inheritance cycle",
     false,
     "[[device]]\nname = \"A\"\ninherits = \"B\"\n[[device]]\nname = \"B\"\ninherits = \"A\"\n",
     {"inherits: ", "inherits from itself"}},
    {"property given twice",
     true,
     "[[device]]\nname = \"A\"\nfamily = 128\nprogram_end = 1\n"
     "[device.property]\n5 = 2\n",
     {"bad.toml:9: property.5: property 5 already given by program_end"}},
    {"property not a number",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nproperty.x1 = 2\n",
     {"bad.toml:4: property.x1: expected a property number"}},
    {"unknown processor key",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nprocessor.devise_id = 1\n",
     {"bad.toml:4: processor.devise_id: unknown key"}},
    {"unknown hex area",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\n"
     "hex.flash = { hex_start = 0, device_start = 0, length = 1 }\n",
     {"bad.toml:4: hex.flash: unknown area"}},
    {"hex area without length",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\nhex.id = { hex_start = 0, device_start = 0 }\n",
     {"bad.toml:4: hex.id.length: required key missing"}},
    {"hex area past 4 GiB",
     false,
     "[[device]]\nname = \"A\"\nfamily = 128\n"
     "hex.id = { hex_start = 0xFFFFFFF0, device_start = 0, length = 0x20 }\n",
     {"bad.toml:4: hex.id.length: runs past"}},
    {"key cut short", false, "[=", {"bad.toml:1: syntax error"}},
    {"non-ASCII alone",
     false,
     "\xC3\xB9",
     {"bad.toml:1: non-ASCII character outside a string or comment"}},
    {"non-ASCII after a value", false, "a = 1\xC3\xB9", {"bad.toml:1: non-ASCII"}},
    {"non-ASCII after a header", false, "[a]\xC3\xB9", {"bad.toml:1: non-ASCII"}},
    // Comments and texts, an escaped quote among them, end where they end.
    {"non-ASCII after texts and comments",
     true,
     "[[device]] # \xC2\xB5\nname = \"\\\"\xC2\xB5\"\nsummary = '''x\n\xC2\xB5'''\n"
     "family\xC3\xB9 = 128\n",
     {"bad.toml:8: non-ASCII"}},
    // A quote inside a value is no text to the parser: it reads on to the value's end.
    {"text glued to a value",
     false,
     "name =0\"\xE2\x80\xA6\xCF\xB1\xE2\x80\xA6\"",
     {"bad.toml:1: non-ASCII character outside a string or comment"}},
    {"text after a dot in a value", false, "a = 1.\"\xCF\xB1\"", {"bad.toml:1: non-ASCII"}},
    {"text after an equals sign in a value", false, "a = b=\"\xCF\xB1\"", {"bad.toml:1: non-ASCII"}},
    // After a backslash in a multi-line text the parser looks for blanks to skip.
    {"non-ASCII right after a backslash",
     false,
     "a = \"\"\"\\\xCF\xB1\"\"\"",
     {"bad.toml:1: non-ASCII character after a backslash in a multi-line string"}},
    {"non-ASCII after a line-ending backslash",
     false,
     "a = \"\"\"x \\ \n \n  \xCF\xB1\"\"\"",
     {"bad.toml:3: non-ASCII character after a backslash in a multi-line string"}},
    {"texts in lists and tables pass the check",
     true,
     "notes = [ \"\xCF\xB1\", # \xCF\xB1\n  '\xCF\xB1', { \"\xCF\xB1\" = \"\xCF\xB1\" },\r\n"
     "  \"\"\"\xCF\xB1\\\n  x\xCF\xB1\"\"\"]\n"
     "z.\"\xCF\xB1\" . 'b' = 1979-05-27 07:32:00Z\n",
     {"bad.toml:4: notes: unknown key"}},
};

class BadDatabase : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDatabase, IsRejectedWholeWithOneClearMessage) {
    const BadCase& c = GetParam();
    const std::string text = (c.afterGood ? std::string(kGood) : std::string()) + c.text;
    try {
        ParseDeviceDatabase(text, "bad.toml");
        FAIL() << "accepted: " << text;
    } catch (const DatabaseError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        for (const char* fragment : c.fragments) {
            EXPECT_NE(message.find(fragment), std::string::npos)
                << "'" << fragment << "' not in: " << message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDatabase, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& p) {
                             std::string name = p.param.what;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(DeviceDatabaseFile, MissingFileNamesThePath) {
    try {
        formats::LoadDeviceDatabaseFile("/nonexistent/dir/devices.toml");
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/dir/devices.toml"),
                  std::string::npos);
    }
}

TEST(DeviceDatabaseFile, ReadsKeysIntoTheirNumberedProperties) {
    const auto file = ParseDeviceDatabase(R"(
[[device]]
name = "A"
family = 176
program_end = 0xFFFFFF
program_writable = true
has_id = false
calibration_address = 0x7FFF
reserved_units = 3
boot_block = 0x200
hex.program = { hex_start = 0x10, device_start = 0x20, length = 0x30 }
[device.property]
153 = 7
[device.processor]
device_id = 0x1234
option_state = 1
alignment = 8
block_size = 16
block_size_fails = true
)",
                                          "a.toml");
    ASSERT_EQ(file.devices.size(), 1u);
    const auto& a = file.devices[0];
    EXPECT_EQ(a.familyCode, 176);
    EXPECT_EQ(a.Property(68), 176);
    EXPECT_EQ(a.Property(5), 0xFFFFFF);
    EXPECT_EQ(a.Property(10), 1);
    EXPECT_EQ(a.Property(41), 0);
    EXPECT_EQ(a.Property(24), 0x7FFF);
    EXPECT_EQ(a.Property(153), 7);
    EXPECT_EQ(a.Property(71), 0);  // not given
    EXPECT_TRUE(a.hasReservedMemory);
    EXPECT_EQ(a.reservedCount, 3);
    EXPECT_EQ(a.bootBlockSize, 0x200u);
    ASSERT_NE(a.HexArea("program"), nullptr);
    EXPECT_EQ(a.HexArea("program")->hexStart, 0x10u);
    EXPECT_EQ(a.HexArea("program")->deviceStart, 0x20u);
    EXPECT_EQ(a.HexArea("program")->length, 0x30u);
    EXPECT_EQ(a.HexArea("eeprom"), nullptr);
    EXPECT_TRUE(a.hasProcessor);
    EXPECT_EQ(a.deviceId, 0x1234);
    EXPECT_EQ(a.optionState, 1);
    EXPECT_EQ(a.alignment, 8);
    EXPECT_EQ(a.blockSize, 16);
    EXPECT_TRUE(a.blockSizeFails);
    EXPECT_EQ(a.file, "a.toml");
    EXPECT_EQ(a.line, 2);
}

TEST(DeviceDatabaseFile, ChildChangesOnlyWhatDiffers) {
    // The child comes first: a parent may be defined anywhere in the file.
    const auto file = ParseDeviceDatabase(R"(
[[device]]
name = "CHILD"
inherits = "PARENT"
program_end = 0x1FFF
processor.alignment = 4
hex.eeprom = { hex_start = 0xF00000, device_start = 0, length = 0x40 }

[[device]]
name = "PARENT"
everyday = true
summary = "the parent"
family = 128
program_end = 0x3FFF
has_eeprom = true
reserved_units = 2
boot_block = 0x200
hex.program = { hex_start = 0, device_start = 0, length = 0x4000 }
hex.eeprom = { hex_start = 0xF00000, device_start = 0, length = 0x80 }
[device.processor]
device_id = 0x42
)",
                                          "i.toml");
    const auto* child = file.Find("CHILD");
    const auto* parent = file.Find("PARENT");
    ASSERT_NE(child, nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(child->parent, "PARENT");
    EXPECT_EQ(child->Property(5), 0x1FFF);
    EXPECT_EQ(parent->Property(5), 0x3FFF);
    EXPECT_EQ(child->familyCode, 128);
    EXPECT_EQ(child->Property(71), 1);
    EXPECT_TRUE(child->hasReservedMemory);
    EXPECT_EQ(child->reservedCount, 2);
    EXPECT_EQ(child->bootBlockSize, 0x200u);
    EXPECT_EQ(child->deviceId, 0x42);
    EXPECT_EQ(child->alignment, 4);
    EXPECT_EQ(parent->alignment, 0);
    ASSERT_NE(child->HexArea("program"), nullptr);
    EXPECT_EQ(child->HexArea("eeprom")->length, 0x40u);
    EXPECT_EQ(parent->HexArea("eeprom")->length, 0x80u);
    EXPECT_EQ(child->hexMap.size(), 2u);
    // Being everyday and the summary belong to a device itself.
    EXPECT_FALSE(child->everyday);
    EXPECT_EQ(child->summary, "");
    EXPECT_TRUE(parent->everyday);
    EXPECT_EQ(child->line, 2);
    EXPECT_EQ(file.devices[0].name, "CHILD");
}

TEST(DeviceDatabaseFile, AcceptsNonAsciiInTextsAndComments) {
    const auto file = ParseDeviceDatabase(
        "\xEF\xBB\xBF# \xC2\xB5 parts\n"
        "[[device]]\n"
        "name = \"A\"  # \xC3\xB9\n"
        "summary = \"\xC2\xB5-controller\"\n"
        "family = 128\n"
        "[[device]]\n"
        "name = 'B'\n"
        "summary = \"\"\"\n\xC2\xB5 \"two\"\nlines\"\"\"\"\n"
        "family = 128\n",
        "u.toml");
    ASSERT_EQ(file.devices.size(), 2u);
    EXPECT_EQ(file.devices[0].summary, "\xC2\xB5-controller");
    EXPECT_EQ(file.devices[1].summary, "\xC2\xB5 \"two\"\nlines\"");
    EXPECT_EQ(file.devices[1].line, 6);
}

TEST(DeviceDatabaseFile, UnknownDeviceMessageTellsHowToListTheKnownOnes) {
    EXPECT_EQ(formats::UnknownDeviceMessage("KX-1"),
              "unknown device 'KX-1' (see `knqp devices` for the known ones)");
    const auto file = ParseDeviceDatabase(kGood, "g.toml");
    EXPECT_EQ(file.Find("KX-1"), nullptr);
    EXPECT_NE(file.Find("GOOD"), nullptr);
}

// Names are told apart without regard to case, and a misspelt one gets the nearest name.
TEST(DeviceDatabaseFile, NamesIgnoreCaseAndTheNearestIsSuggested) {
    const auto file = ParseDeviceDatabase(
        "[[device]]\nname = \"KV176-32K\"\nfamily = 176\n"
        "[[device]]\nname = \"KV128-16K\"\nfamily = 128\n"
        "[[device]]\nname = \"kd24-16kw\"\ninherits = \"KV128-16k\"\n",
        "n.toml");
    ASSERT_NE(file.Find("kv176-32k"), nullptr);
    EXPECT_EQ(file.Find("kv176-32k")->name, "KV176-32K");
    ASSERT_NE(file.Find("KD24-16KW"), nullptr);
    EXPECT_EQ(file.Find("KD24-16KW")->familyCode, 128);
    const struct {
        const char* given;
        const char* message;
    } cases[] = {
        {"KV176-23K",
         "unknown device 'KV176-23K'; did you mean 'KV176-32K'? (see `knqp devices` for the "
         "known ones)"},
        {"kv128-16", "unknown device 'kv128-16'; did you mean 'KV128-16K'? (see `knqp devices` "
                     "for the known ones)"},
        {"ATMEGA328P", "unknown device 'ATMEGA328P' (see `knqp devices` for the known ones)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formats::UnknownDeviceMessage(c.given, file), c.message);
    }
}

// A chain of parents is bounded: 32 levels load, 33 are refused at the device that goes deeper,
// and a chain of thousands is refused without exhausting the stack.
TEST(DeviceDatabaseFile, InheritanceIsAtMost32LevelsDeep) {
    auto chain = [](int devices, bool rootFirst) {
        std::string text;
        for (int k = 0; k < devices; ++k) {
            const int i = rootFirst ? k : devices - 1 - k;
            text += "[[device]]\nname = \"D" + std::to_string(i) + "\"\n";
            text += i == 0 ? std::string("family = 128\n")
                           : "inherits = \"D" + std::to_string(i - 1) + "\"\n";
        }
        return text;
    };
    EXPECT_EQ(ParseDeviceDatabase(chain(33, true), "c.toml").Find("D32")->familyCode, 128);
    EXPECT_EQ(ParseDeviceDatabase(chain(33, false), "c.toml").Find("D32")->familyCode, 128);
    const struct {
        int devices;
        bool rootFirst;
        const char* message;
    } cases[] = {
        {34, true, "c.toml:102: inherits: device 'D33' is more than 32 levels of inheritance deep"},
        {34, false, "c.toml:3: inherits: device 'D33' is more than 32 levels of inheritance deep"},
        {12000, true, "c.toml:102: inherits: device 'D33' is more than 32 levels"},
        {12000, false, "c.toml:3: inherits: device 'D11999' is more than 32 levels"},
    };
    for (const auto& c : cases) {
        try {
            ParseDeviceDatabase(chain(c.devices, c.rootFirst), "c.toml");
            ADD_FAILURE() << c.devices << " devices accepted";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, std::strlen(c.message)), c.message);
        }
    }
}

}  // namespace

namespace {

// A folder of one's own adds devices to the bundled ones: they may build on them, never take
// their names.
TEST(DeviceDatabaseFile, AddedFilesInheritFromWhatIsThereAndNeverTakeItsNames) {
    auto database = ParseDeviceDatabase(
        "[[device]]\nname = \"BASE\"\nfamily = 128\nprogram_end = 0x3FFF\nsummary = \"s\"\n"
        "hex.program = { hex_start = 0, device_start = 0, length = 0x4000 }\n",
        "bundled.toml");
    formats::AddDeviceDatabase(database,
                               "[[device]]\nname = \"MINE\"\ninherits = \"base\"\n"
                               "program_end = 0x1FFF\n",
                               "lab.toml");
    formats::AddDeviceDatabase(database,
                               "[[device]]\nname = \"MINE-2\"\ninherits = \"MINE\"\n"
                               "has_eeprom = true\n",
                               "more.toml");
    const auto* mine = database.Find("MINE-2");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->file, "more.toml");
    EXPECT_EQ(mine->line, 1);
    EXPECT_EQ(mine->parent, "MINE");
    EXPECT_EQ(mine->familyCode, 128);
    EXPECT_EQ(mine->Property(5), 0x1FFF);
    EXPECT_EQ(mine->Property(71), 1);
    EXPECT_NE(mine->HexArea("program"), nullptr);
    EXPECT_EQ(database.Find("BASE")->Property(5), 0x3FFF);
    EXPECT_EQ(database.Find("base")->file, "bundled.toml");

    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[[device]]\nname = \"Base\"\nfamily = 1\n",
         "late.toml:2: name: device 'Base' is already defined in bundled.toml:1"},
        {"[[device]]\nname = \"X\"\nfamily = 1\n[[device]]\nname = \"mine\"\nfamily = 1\n",
         "late.toml:5: name: device 'mine' is already defined in lab.toml:1"},
        {"[[device]]\nname = \"Y\"\ninherits = \"NONE\"\n",
         "late.toml:3: inherits: unknown device 'NONE'"},
    };
    const std::size_t before = database.devices.size();
    for (const Case& c : cases) {
        try {
            formats::AddDeviceDatabase(database, c.text, "late.toml");
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const DatabaseError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(database.devices.size(), before) << "a refused file adds nothing";
    }
}

}  // namespace
