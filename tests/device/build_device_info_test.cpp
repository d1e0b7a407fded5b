// Building the description: how the sub-objects are asked and released, the device name, and
// database values that would otherwise divide by zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/programmer_state.h"
#include "formats/device_database_file.h"
#include "host/ide/device_database.h"

namespace {

// Reference counts of every object the fake hands out, so that a leak or an extra release shows.
struct Ledger {
    // One total shared by all the fakes of a test. The fakes' own existence is not counted, so it
    // starts at 0 and must come back to 0.
    int live = 0;  // references held outside the fake
    // Ids in the order of the calls, including those answered with a failure.
    std::vector<std::int32_t> collectionsAsked;
};

// The COM plumbing shared by the fakes. AddRef and Release only move the ledger's total and never
// delete, so each fake must be owned by ordinary C++ means and outlive the pointers handed out.
template <typename Interface>
class Counted : public Interface {
public:
    Counted(Ledger& ledger, REFIID iid) : ledger_(ledger), iid_(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // Each fake knows IUnknown and one interface of its own. That refusal of anything else is
        // what makes the kWrongInterface answers work.
        if (iid == IID_IUnknown || iid == iid_) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++ledger_.live); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--ledger_.live); }

protected:
    Ledger& ledger_;
    const IID iid_;
};

// The 0x40 shows up in the expected results: 0x7FFF - 0x40 = 0x7FBF when this item is reached.
class FakeReserved : public Counted<ReservedMemoryDescription> {
public:
    explicit FakeReserved(Ledger& ledger) : Counted(ledger, IID_ReservedMemoryDescription) {}
    HRESULT STDMETHODCALLTYPE GetReservedCount(std::int32_t* count) override {
        *count = 0x40;
        return S_OK;
    }
};

// Mixes successful zeros with one failure. GetBlockSize leaves `size` unwritten, so the code under
// test must not rely on it after E_FAIL.
class FakeProcessor : public Counted<ProcessorDescription> {
public:
    explicit FakeProcessor(Ledger& ledger) : Counted(ledger, IID_ProcessorDescription) {}
    HRESULT STDMETHODCALLTYPE GetDeviceId(std::int32_t* id) override {
        *id = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOptionState(std::int32_t* state) override {
        *state = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBlockSize(std::int32_t* size) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE GetAlignment(std::int32_t* alignment) override {
        *alignment = 0;
        return S_OK;
    }
};

// Holds at most one item, without owning it. A null item stands for an empty collection.
class FakeEnumerator final : public Counted<IEnumUnknown> {
public:
    FakeEnumerator(Ledger& ledger, IUnknown* item)
        : Counted(ledger, IID_IEnumUnknown), item_(item) {}
    // Does not advance: every call hands out the same item again. A request for more than one gets
    // one item and S_FALSE, as COM prescribes for a short fetch.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** items, ULONG* fetched) override {
        if (item_ == nullptr) {
            *fetched = 0;
            return S_FALSE;
        }
        // The caller receives its own reference and has to release it; a forgotten release leaves
        // the ledger above 0.
        item_->AddRef();
        items[0] = item_;
        *fetched = 1;
        return count == 1 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown**) override { return E_NOTIMPL; }

private:
    IUnknown* item_;
};

// How a collection responds: with its proper item, with an enumerator that has nothing, with
// E_FAIL and no enumerator, or with an item that refuses the expected interface.
enum class Answer { kItem, kEmpty, kFails, kWrongInterface };

// Family 176, byte-addressed program memory 0..0x7FFF; collections answer as told.
class FakeDatabase : public Counted<DeviceDatabase> {
public:
    FakeDatabase(Ledger& ledger, std::int32_t programEnd, Answer reserved, Answer processor)
        : Counted(ledger, IID_DeviceDatabase),
          programEnd_(programEnd),
          reservedAnswer_(reserved),
          processorAnswer_(processor),
          reserved_(ledger),
          processor_(ledger) {}
    HRESULT STDMETHODCALLTYPE GetDeviceName(OLECHAR** name) override {
        *name = nullptr;
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE GetProperty(std::int32_t id, std::int32_t* value) override {
        // Built on each call because program end varies by case. Ids not listed succeed with 0
        // rather than fail, so the code under test sees zeros for everything else.
        const std::map<std::int32_t, std::int32_t> values = {{68, 176}, {5, programEnd_}, {6, 2},
                                                             {7, 2},    {2, 2},           {10, 1}};
        const auto found = values.find(id);
        *value = found == values.end() ? 0 : found->second;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCollection(std::int32_t id, IEnumUnknown** items) override {
        ledger_.collectionsAsked.push_back(id);
        // Any id other than the processor collection gets the reserved-memory answer; the test
        // catches a wrong id through collectionsAsked.
        const Answer answer = id == kProcessorCollection ? processorAnswer_ : reservedAnswer_;
        IUnknown* item = id == kProcessorCollection ? static_cast<IUnknown*>(&processor_)
                                                    : static_cast<IUnknown*>(&reserved_);
        switch (answer) {
            case Answer::kFails:
                *items = nullptr;
                // Leaves before an enumerator is made, so there is no reference for the caller to
                // release.
                return E_FAIL;
            case Answer::kEmpty:
                item = nullptr;
                break;
            case Answer::kWrongInterface:
                // Swaps the two items. Both are valid objects, but QueryInterface for the expected
                // interface returns E_NOINTERFACE, and the reference from Next must still be
                // released.
                item = id == kProcessorCollection ? static_cast<IUnknown*>(&reserved_)
                                                  : static_cast<IUnknown*>(&processor_);
                break;
            case Answer::kItem:
                break;
        }
        // The vector keeps the enumerator alive until the database goes, since Release does not
        // delete it.
        enumerators_.emplace_back(new FakeEnumerator(ledger_, item));
        // Counts the reference that passes to the caller, in place of an AddRef call.
        ledger_.live++;
        *items = enumerators_.back().get();
        return S_OK;
    }

private:
    std::int32_t programEnd_;
    Answer reservedAnswer_, processorAnswer_;
    FakeReserved reserved_;
    FakeProcessor processor_;
    std::vector<std::unique_ptr<FakeEnumerator>> enumerators_;
};

// One row gives the answers of both collections and what must come of them. In the last row
// program end is 0, so 183 is not asked for at all, while 139 still is and still sets the option
// flag.
struct CollectionCase {
    const char* what;
    std::int32_t programEnd;
    Answer reserved, processor;
    std::vector<std::int32_t> asked;
    std::int32_t expectedEnd, expectedAlignment, expectedFlag;
};

// With the processor answering, family 176 with option state 0 and a failing block size: 4 x 2.
const CollectionCase kCollectionCases[] = {
    {"both items", 0x7FFF, Answer::kItem, Answer::kItem, {183, 139}, 0x7FBF, 8, 1},
    {"empty collections", 0x7FFF, Answer::kEmpty, Answer::kEmpty, {183, 139}, 0x7FFF, 1, 0},
    {"failing collections", 0x7FFF, Answer::kFails, Answer::kFails, {183, 139}, 0x7FFF, 1, 0},
    {"items of the other kind",
     0x7FFF,
     Answer::kWrongInterface,
     Answer::kWrongInterface,
     {183, 139},
     0x7FFF,
     1,
     0},
    {"no program memory", 0, Answer::kItem, Answer::kItem, {139}, 0, 1, 1},
};

class Collections : public ::testing::TestWithParam<CollectionCase> {};

TEST_P(Collections, AreAskedInOrderAndEveryReferenceIsReleased) {
    const CollectionCase& c = GetParam();
    Ledger ledger;
    FakeDatabase database(ledger, c.programEnd, c.reserved, c.processor);
    ProgrammerState state(&database);
    EXPECT_EQ(ledger.collectionsAsked, c.asked);
    // Checked while `state` is still alive, so the references must be gone once construction is
    // over, not merely after destruction.
    EXPECT_EQ(ledger.live, 0);
    EXPECT_EQ(state.deviceInfo->programEnd, c.expectedEnd);
    EXPECT_EQ(state.deviceInfo->rangeAlignment, c.expectedAlignment);
    EXPECT_EQ(state.deviceInfo->processorOptionFlag, c.expectedFlag);
    // GetDeviceName fails in the fake, and the name must then be an empty string.
    EXPECT_STREQ(state.deviceName, "");
}

INSTANTIATE_TEST_SUITE_P(Answers, Collections, ::testing::ValuesIn(kCollectionCases),
                         [](const ::testing::TestParamInfo<CollectionCase>& p) {
                             std::string name = p.param.what;
                             for (char& ch : name) {
                                 // GoogleTest allows no spaces in test names: "both items" becomes
                                 // "both_items".
                                 if (ch == ' ') ch = '_';
                             }
                             return name;
                         });

// `answers` overrides properties with values the database file refuses but a host may give.
DeviceInfo BuildFrom(const std::string& toml, std::string* name = nullptr,
                     const std::map<int, std::int32_t>& answers = {}) {
    const auto file = formats::ParseDeviceDatabase(toml, "inline.toml");
    formats::DeviceRecord record = file.devices.at(0);
    // Applied after parsing, so these values bypass the parser's checks.
    for (const auto& [number, value] : answers) record.properties[number] = value;
    DeviceDatabase* database = host::CreateDeviceDatabase(record);
    DeviceInfo info;
    {
        // The inner block destroys the state before the database is released. The description and
        // name are copied out first because they belong to the state.
        ProgrammerState state(database);
        info = *state.deviceInfo;
        if (name != nullptr) *name = state.deviceName;
    }
    database->Release();
    return info;
}

// Zero divisors in the database must not bring the host down.
TEST(BuildDeviceInfo, SurvivesZeroDivisors) {
    // program_unit_addresses is left out on purpose of the zero. The bytes-per-address values must
    // then be 0, the 64 reserved units must not lower program end, and the alignment falls back to
    // 1.
    const DeviceInfo info = BuildFrom(R"(
[[device]]
name = "Z"
family = 176
program_end = 0x7FFF
program_word_bytes = 2
reserved_units = 64
config_start = 0x300000
has_eeprom = true
eeprom_end = 0xFF
[device.processor]
block_size = 64
)");
    EXPECT_EQ(info.programBytesPerAddress, 0);
    EXPECT_EQ(info.configBytesPerAddress, 0);
    EXPECT_EQ(info.eepromBytesPerAddress, 0);
    EXPECT_EQ(info.programEnd, 0x7FFF);
    EXPECT_EQ(info.rangeAlignment, 1);
}

TEST(BuildDeviceInfo, WrapsLikeTheHostAt32Bits) {
    // Property 73 arrives as the EEPROM start. Adding the end of 1 to 0x7FFFFFFF passes the
    // largest 32-bit value and must wrap to INT32_MIN.
    const DeviceInfo info = BuildFrom(R"(
[[device]]
name = "W"
family = 128
program_end = 0x100
program_word_bytes = 2
program_unit_addresses = 1
has_eeprom = true
eeprom_end = 1
program_ends_below_config = true
)",
                                      nullptr, {{73, 0x7FFFFFFF}});
    EXPECT_EQ(info.eepromStart, 0x7FFFFFFF);
    EXPECT_EQ(info.eepromEnd, INT32_MIN);
    EXPECT_EQ(info.programEnd, -1);  // config_start 0 - 1
}

TEST(BuildDeviceInfo, CutsLongNamesAtTheBufferLimit) {
    std::string name;
    const std::string longName(300, 'N');
    BuildFrom("[[device]]\nname = \"" + longName + "\"\nfamily = 128\n", &name);
    // One byte of the buffer is kept for the terminator.
    EXPECT_EQ(name, longName.substr(0, ProgrammerState::kDeviceNameSize - 1));
}

#ifndef _WIN32
TEST(BuildDeviceInfo, NeverCutsACharacterInHalf) {
    std::string name;
    // 258 ASCII letters, then a two-byte character that would need bytes 259 and 260.
    const std::string longName = std::string(258, 'N') + "\xC3\xA9" + "N";
    BuildFrom("[[device]]\nname = \"" + longName + "\"\nfamily = 128\n", &name);
    // The two-byte character is dropped whole, and the N after it goes too, since the result must
    // be a prefix of the name.
    EXPECT_EQ(name, std::string(258, 'N'));
    // A short name with the same character inside must come through unchanged.
    BuildFrom("[[device]]\nname = \"K\xC3\xA9-8\"\nfamily = 128\n", &name);
    EXPECT_EQ(name, "K\xC3\xA9-8");
}
#endif

}  // namespace
