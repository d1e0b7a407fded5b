// Every device of the tests' database, built through the host's database object, against the
// description and default choices worked out for it by hand. A field not named in a row is 0.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>

#include "device/family_variants.h"
#include "device/programmer_state.h"
#include "formats/device_database_file.h"
#include "host/ide/device_database.h"

namespace {

// One device's expected outcome. `info` and `choices` hold key=value text that Parse reads, so a
// row names just the fields it expects to be non-zero or wants to stress. `variant` is a reference
// to a type_info object, which lives as long as the program; it makes a Row copyable but not
// assignable. `bootBlock` and `everyday` are compared with the database record itself, not with
// the description built from it.
struct Row {
    const char* name;
    const std::type_info& variant;
    std::string info;     // DeviceInfo fields
    std::string choices;  // ProgrammerState after ResetSelections; "reset" is its answer
    std::uint32_t bootBlock;
    bool everyday;
};

using Fields = std::map<std::string, long long>;

// Splits on white space and assigns each value through the map's operator[], which is why the last
// of two equal keys wins: "programEnd=0x7FFF programEnd=0xFFFF" yields 65535. The rows rely on
// this to append their differences to a shared layout.
Fields Parse(const std::string& text) {
    Fields fields;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        const auto equals = item.find('=');
        // Base 0 takes 0x as hexadecimal and a bare leading 0 as octal, so decimal values must not
        // be padded with zeros. An item without '=' reaches std::stoll whole and makes it throw
        // unless it starts with a number.
        fields[item.substr(0, equals)] = std::stoll(item.substr(equals + 1), nullptr, 0);
    }
    return fields;
}

// The keys must be spelled as in the rows, since ExpectFields matches them by text. A DeviceInfo
// field that is not listed here goes unchecked until it is added; the `database` pointer is
// compared in the test body instead.
Fields InfoFields(const DeviceInfo& info) {
    return {{"programBytesPerAddress", info.programBytesPerAddress},
            {"configBytesPerAddress", info.configBytesPerAddress},
            {"eepromBytesPerAddress", info.eepromBytesPerAddress},
            {"eepromEnd", info.eepromEnd},
            {"idEnd", info.idEnd},
            {"eepromOffset", info.eepromOffset},
            {"configStart", info.configStart},
            {"programEnd", info.programEnd},
            {"programStart", info.programStart},
            {"testEnd", info.testEnd},
            {"testStart", info.testStart},
            {"eepromStart", info.eepromStart},
            {"idStart", info.idStart},
            {"configEnd", info.configEnd},
            {"calibrationAddress", info.calibrationAddress},
            {"processorOptionFlag", info.processorOptionFlag},
            {"rangeAlignment", info.rangeAlignment},
            {"familyCode", info.familyCode}};
}

// `reset` is passed in because it is the return value of ResetSelections, not a member of the
// state. Call this after that function has run, or the fields show the state as constructed.
Fields ChoiceFields(const ProgrammerState& state, int reset) {
    return {{"programSelected", state.programSelected},
            {"idSelected", state.idSelected},
            {"eepromSelected", state.eepromSelected},
            {"configSelected", state.configSelected},
            {"calibrationSelected", state.calibrationSelected},
            {"testSelected", state.testSelected},
            {"rangeStart", state.rangeStart},
            {"rangeEnd", state.rangeEnd},
            {"eraseAllBeforeProgram", state.eraseAllBeforeProgram},
            {"preserveEeprom", state.preserveEeprom},
            {"programUnavailable", state.programUnavailable},
            {"reset", reset}};
}

// Works in both directions. The first loop catches a key in the row that the actual fields lack,
// such as a misspelling, which the second loop would never visit. The second loop takes 0 for a
// field the row leaves out, so an unexpected non-zero value fails too. The checks are non-fatal,
// so one run reports every differing field.
void ExpectFields(const Fields& actual, const std::string& expectedText) {
    Fields expected = Parse(expectedText);
    for (const auto& [field, value] : expected) {
        EXPECT_EQ(actual.count(field), 1u) << "no field " << field;
    }
    for (const auto& [field, value] : actual) {
        const auto found = expected.find(field);
        EXPECT_EQ(value, found == expected.end() ? 0 : found->second) << field;
    }
}

// Shared layouts; a later key=value in a row overrides an earlier one.
const std::string kKv176 =
    "programBytesPerAddress=1 configBytesPerAddress=1 eepromBytesPerAddress=1 eepromEnd=0xFF "
    "idStart=0x200000 idEnd=0x200007 configStart=0x300000 configEnd=0x30000D programEnd=0x7FFF "
    "processorOptionFlag=1 rangeAlignment=64 familyCode=176";
// rangeEnd repeats the layout's programEnd, so a row that overrides one has to override the other:
// KV176-64K appends 0xFFFF to both strings. rangeStart is left out, which expects the range to
// start at 0.
const std::string kKv176Choices =
    "programSelected=1 idSelected=1 eepromSelected=1 configSelected=1 rangeEnd=0x7FFF "
    "eraseAllBeforeProgram=1 reset=1";
const std::string kKv128 =
    "programBytesPerAddress=1 configBytesPerAddress=1 eepromBytesPerAddress=1 eepromEnd=0x7F "
    "idStart=0x200000 idEnd=0x200007 configStart=0x300000 configEnd=0x300007 programEnd=0x3FFF "
    "processorOptionFlag=1 rangeAlignment=64 familyCode=128";
const std::string kKv128Choices =
    "programSelected=1 idSelected=1 eepromSelected=1 configSelected=1 rangeEnd=0x3FFF "
    "eraseAllBeforeProgram=1 reset=1";
// The EEPROM's addresses start at its offset, 0xF000, and run to 0xFFFF, which is 0x1000
// addresses. They overlap the program addresses 0 to 0xFFFF numerically, but the two are described
// as separate areas.
const std::string kKd24 =
    "programBytesPerAddress=1 configBytesPerAddress=1 eepromBytesPerAddress=1 "
    "eepromOffset=0xF000 eepromStart=0xF000 eepromEnd=0xFFFF idStart=0x800000 idEnd=0x800007 "
    "configStart=0xF80000 configEnd=0xF80017 programEnd=0xFFFF processorOptionFlag=1 "
    "rangeAlignment=512 familyCode=0";
const std::string kKd24Choices =
    "programSelected=1 idSelected=1 eepromSelected=1 configSelected=1 rangeEnd=0xFFFF "
    "eraseAllBeforeProgram=1 reset=1";
// Gives no rangeAlignment, so each row built on it must append its own; without one the expected
// value would be 0. No EEPROM or ID area is named either, and the matching choices expect both
// unselected.
const std::string kKv160 =
    "programBytesPerAddress=1 configBytesPerAddress=1 configStart=0x300000 configEnd=0x300007 "
    "programEnd=0x7FFF processorOptionFlag=1 familyCode=160";
const std::string kKv160Choices =
    "programSelected=1 configSelected=1 rangeEnd=0x7FFF eraseAllBeforeProgram=1 reset=1";

// The layout strings must stay above this array: objects in one source file are initialised in
// order, and the rows copy and join them. In every row `reset` equals eraseAllBeforeProgram.
// processorOptionFlag alone does not settle them: QTV176-8K keeps the flag at 1 yet expects both
// to be 0. RULE-F0-ID-AT-0 expects an ID area at 0 to 7 to be described but not selected.
const Row kRows[] = {
    {"KV176-32K", typeid(Family176), kKv176, kKv176Choices, 0x200, true},
    {"KV128-16K", typeid(Family128), kKv128, kKv128Choices, 0x200, true},
    {"KD24-16KW", typeid(Family0), kKd24, kKd24Choices, 0x400, true},
    {"KV176-64K", typeid(Family176), kKv176 + " programEnd=0xFFFF",
     kKv176Choices + " rangeEnd=0xFFFF", 0x200, true},
    // 0x3FFF - 64 / (2 / 2)
    {"RULE-RESERVED", typeid(Family128), kKv128 + " programEnd=0x3FBF",
     kKv128Choices + " rangeEnd=0x3FBF", 0x200, false},
    // 0x1FFF - 256 / (2 / 1); no processor description: alignment 1, no erase options
    {"RULE-WORD-RESERVED", typeid(Family208),
     "programBytesPerAddress=2 programEnd=0x1F7F configStart=0x8007 configEnd=0x8008 "
     "configBytesPerAddress=2 rangeAlignment=1 familyCode=208",
     "programSelected=1 configSelected=1 rangeEnd=0x1F7F reset=0", 0, false},
    {"RULE-NOT-WRITABLE", typeid(Family128), kKv128,
     kKv128Choices + " programSelected=0 programUnavailable=1", 0x200, false},
    {"KV128-CAL", typeid(Family128), kKv128 + " programEnd=0x3FFE calibrationAddress=0x3FFF",
     kKv128Choices + " calibrationSelected=1 rangeEnd=0x3FFE", 0x200, false},
    {"RULE-CAL-AT-END", typeid(Family128),
     "programBytesPerAddress=2 programEnd=0x3FE calibrationAddress=0x3FF rangeAlignment=1 "
     "familyCode=128",
     "programSelected=1 configSelected=1 calibrationSelected=1 rangeEnd=0x3FE reset=0", 0, false},
    {"RULE-CAL-BEYOND", typeid(Family128),
     "programBytesPerAddress=2 programEnd=0x3FF rangeAlignment=1 familyCode=128",
     "programSelected=1 configSelected=1 rangeEnd=0x3FF reset=0", 0, false},
    // reserved: 0x7FDF; calibration word there: 0x7FDE; below config: 0x7FEF
    {"RULE-END-BELOW-CONFIG", typeid(Family176),
     kKv176 + " configStart=0x7FF0 configEnd=0x7FFF calibrationAddress=0x7FDF programEnd=0x7FEF",
     kKv176Choices + " calibrationSelected=1 rangeEnd=0x7FEF", 0x200, false},
    {"RULE-EEPROM-ABSOLUTE", typeid(Family128), kKv128 + " eepromStart=0x2100 eepromEnd=0x217F",
     kKv128Choices, 0x200, false},
    {"RULE-EEPROM-OFFSET", typeid(Family128),
     kKv128 + " eepromOffset=0xF000 eepromStart=0xF000 eepromEnd=0xF0FF",
     kKv128Choices, 0x200, false},
    {"RULE-NO-ID", typeid(Family176), kKv176 + " idStart=0 idEnd=0",
     kKv176Choices + " idSelected=0", 0x200, false},
    {"RULE-F0-ID-AT-0", typeid(Family0), kKd24 + " idStart=0 idEnd=7",
     kKd24Choices + " idSelected=0", 0x400, false},
    {"RULE-NO-PROGRAM", typeid(Family176),
     "eepromEnd=0x3F eepromBytesPerAddress=1 processorOptionFlag=1 rangeAlignment=1 "
     "familyCode=176",
     "programSelected=1 eepromSelected=1 configSelected=1 eraseAllBeforeProgram=1 reset=1", 0,
     false},
    {"RULE-TEST-MEMORY", typeid(Family128), kKv128 + " testStart=0x3FFF00 testEnd=0x3FFF1F",
     kKv128Choices, 0x200, false},
    {"RULE-UNKNOWN-FAMILY", typeid(Family128), kKv128 + " familyCode=99", kKv128Choices, 0x200,
     false},
    {"RULE-ALIGN-GIVEN", typeid(Family128), kKv128 + " rangeAlignment=48", kKv128Choices, 0x240,
     false},
    {"RULE-ID-SET-8", typeid(Family128), kKv128 + " rangeAlignment=16", kKv128Choices, 0x200,
     false},
    {"RULE-ID-SET-32", typeid(Family128), kKv128 + " rangeAlignment=64", kKv128Choices, 0x200,
     false},
    {"RULE-ID-SET-4", typeid(Family128), kKv128 + " rangeAlignment=8", kKv128Choices, 0x200, false},
    {"RULE-ID-SET-2", typeid(Family128), kKv128 + " rangeAlignment=4", kKv128Choices, 0x200, false},
    {"RULE-F0-ID-SET", typeid(Family0), kKd24, kKd24Choices, 0x400, false},
    {"RULE-176-NO-OPTION", typeid(Family176), kKv176 + " processorOptionFlag=0 rangeAlignment=2",
     kKv176Choices + " eraseAllBeforeProgram=0 reset=0", 0x200, false},
    {"RULE-176-BLOCK-16", typeid(Family176), kKv176 + " rangeAlignment=16", kKv176Choices, 0x200,
     false},
    {"RULE-176-BLOCK-FAILS", typeid(Family176), kKv176 + " rangeAlignment=8", kKv176Choices, 0x200,
     false},
    {"KV160-32KA", typeid(Family160), kKv160 + " rangeAlignment=16", kKv160Choices, 0, false},
    {"KV160-32KB", typeid(Family160), kKv160 + " rangeAlignment=2", kKv160Choices, 0, false},
    {"KV160-64KA", typeid(Family160), kKv160 + " rangeAlignment=2", kKv160Choices, 0, false},
    {"KV160-8KA", typeid(Family160), kKv160 + " rangeAlignment=2", kKv160Choices, 0, false},
    {"QTV176-8K", typeid(Family176), kKv176 + " programEnd=0x1FFF",
     kKv176Choices + " rangeEnd=0x1FFF eraseAllBeforeProgram=0 reset=0", 0x200, false},
};

// The rows share one loaded database file, held in a static member, because the test framework
// creates a new fixture object for each row.
class DeviceTable : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() {
        file = new formats::DeviceDatabaseFile(formats::LoadDeviceDatabaseFile(KN_DEVICES_TOML));
    }
    // Clearing the pointer leaves no dangling address behind if the suite is set up again in the
    // same process, as happens when tests are repeated.
    static void TearDownTestSuite() {
        delete file;
        file = nullptr;
    }
    static formats::DeviceDatabaseFile* file;
};

formats::DeviceDatabaseFile* DeviceTable::file = nullptr;

// Follows one device from its record through the database object and the programmer state to the
// family variant, checking each stage before the next can change it.
TEST_P(DeviceTable, BuildsTheDescriptionAndDefaultChoices) {
    const Row& row = GetParam();
    const formats::DeviceRecord* record = file->Find(row.name);
    // Fatal, because the record is dereferenced next. It also leaves before the database object
    // exists, so nothing is left unreleased.
    ASSERT_NE(record, nullptr) << row.name;
    EXPECT_EQ(record->everyday, row.everyday);
    EXPECT_EQ(record->bootBlockSize, row.bootBlock);

    // The caller holds a reference to the returned object and gives it back with the Release at
    // the end.
    DeviceDatabase* database = host::CreateDeviceDatabase(*record);
    {
        // The inner scope destroys the state and the family before that final Release, so that the
        // count can be checked once they are gone.
        ProgrammerState state(database);
        EXPECT_STREQ(state.deviceName, row.name);
        EXPECT_EQ(state.deviceInfo->database, database);
        // Checked before ResetSelections, so the flag must already be set by construction.
        // Indexing the parsed map yields 0 for a row that does not name it.
        EXPECT_EQ(state.programUnavailable, Parse(row.choices)["programUnavailable"]);
        ExpectFields(InfoFields(*state.deviceInfo), row.info);

        const auto family = CreateDeviceFamily(state);
        const DeviceFamily& variant = *family;
        // typeid applied to a reference to a polymorphic object gives its dynamic type, so the
        // match is exact: a class derived from the expected variant would fail.
        EXPECT_EQ(typeid(variant), row.variant);
        const int reset = state.ResetSelections(*family);
        ExpectFields(ChoiceFields(state, reset), row.choices);

        // A size of 0 means there is no bootloader boundary to check. For RULE-ALIGN-GIVEN, 0x240
        // is 576, or 12 times the alignment of 48, whereas 0x200 would leave a remainder of 32.
        if (row.bootBlock != 0) {
            // The host's default range starts right above the bootloader; it must be legal.
            EXPECT_EQ(row.bootBlock % static_cast<std::uint32_t>(state.deviceInfo->rangeAlignment),
                      0u);
            // programEnd is the last address, not one past it, so the strict comparison leaves at
            // least two addresses from the boundary upwards.
            EXPECT_LT(row.bootBlock, static_cast<std::uint32_t>(state.deviceInfo->programEnd));
        }
    }
    // Release returns the references still held. Zero shows that the state gave back whatever it
    // took; the object must not be used afterwards.
    EXPECT_EQ(database->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) {
                             // Test names may hold only letters, digits and underscores, so
                             // "KV176-32K" becomes "KV176_32K". Two devices whose names differ
                             // only in punctuation would collide, and the framework requires
                             // unique names.
                             std::string name = p.param.name;
                             for (char& c : name) {
                                 // The cast matters because std::isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// The table test starts from the rows and so cannot notice a device that has none. Comparing the
// two sets catches that. The file is loaded again because the fixture's copy lives only as long as
// its own suite.
TEST(DeviceTableCoverage, EveryDeviceOfTheFileHasARow) {
    const auto file = formats::LoadDeviceDatabaseFile(KN_DEVICES_TOML);
    std::set<std::string> rows;
    for (const Row& row : kRows) rows.insert(row.name);
    std::set<std::string> devices;
    for (const auto& device : file.devices) devices.insert(device.name);
    EXPECT_EQ(devices, rows);
}

// What users get is the everyday devices, exactly as the rows above describe them.
TEST(DeviceTableCoverage, TheBundledDatabaseHoldsTheEverydayDevicesOnly) {
    const auto bundled = formats::LoadDeviceDatabaseFile(KN_BUNDLED_DEVICES_TOML);
    // Comparing the bundled records with these ties them to the rows, which are checked against
    // this second file.
    const auto tests = formats::LoadDeviceDatabaseFile(KN_DEVICES_TOML);
    std::set<std::string> everyday;
    for (const Row& row : kRows) {
        if (row.everyday) everyday.insert(row.name);
    }
    std::set<std::string> names;
    for (const auto& device : bundled.devices) {
        names.insert(device.name);
        const formats::DeviceRecord* copy = tests.Find(device.name);
        ASSERT_NE(copy, nullptr) << device.name;
        EXPECT_EQ(device.properties, copy->properties) << device.name;
        EXPECT_EQ(device.bootBlockSize, copy->bootBlockSize) << device.name;
        EXPECT_EQ(device.summary, copy->summary) << device.name;
        EXPECT_EQ(device.deviceId, copy->deviceId) << device.name;
        EXPECT_EQ(device.alignment, copy->alignment) << device.name;
        EXPECT_EQ(device.blockSize, copy->blockSize) << device.name;
        // Fatal, because the loop below indexes both maps by the bundled one's size and would run
        // past the end of a shorter copy. Entries are compared by position, so their order counts.
        ASSERT_EQ(device.hexMap.size(), copy->hexMap.size()) << device.name;
        for (std::size_t i = 0; i < device.hexMap.size(); ++i) {
            EXPECT_EQ(device.hexMap[i].area, copy->hexMap[i].area);
            EXPECT_EQ(device.hexMap[i].hexStart, copy->hexMap[i].hexStart);
            EXPECT_EQ(device.hexMap[i].deviceStart, copy->hexMap[i].deviceStart);
            EXPECT_EQ(device.hexMap[i].length, copy->hexMap[i].length);
        }
    }
    // Catches what the loop cannot: an everyday device missing from the bundled file, or an extra
    // one that the tests' file also knows and whose record matches.
    EXPECT_EQ(names, everyday);
}

}  // namespace
