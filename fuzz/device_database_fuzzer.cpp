// The device database reader on arbitrary text: either a consistent set of devices or one
// DatabaseError that names the place, never anything else.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "formats/device_database_file.h"
#include "fuzz/check.h"

namespace {

constexpr char kName[] = "fuzz.toml";

// "file:line: ..."
bool NamesThePlace(const std::string& what) {
    const std::string prefix = std::string(kName) + ":";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // At least one digit must follow: "fuzz.toml:12: x" passes, "fuzz.toml:: x" does not.
    if (what.rfind(prefix, 0) != 0) return false;
    std::size_t i = prefix.size();
    const std::size_t digits = i;
    while (i < what.size() && std::isdigit(static_cast<unsigned char>(what[i])) != 0) ++i;
    return i > digits && what.compare(i, 2, ": ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    formats::DeviceDatabaseFile database;
    try {
        database = formats::ParseDeviceDatabase(text, kName);
    } catch (const formats::DatabaseError& error) {
        // Only DatabaseError is caught; an exception of another type leaves the function and
        // counts as a finding.
        FUZZ_CHECK(NamesThePlace(error.what()));
        return 0;
    }
    std::set<std::string> names;
    for (const formats::DeviceRecord& device : database.devices) {
        FUZZ_CHECK(!device.name.empty());
        FUZZ_CHECK(names.insert(device.name).second);
        // Comparing addresses shows that the lookup gives this very record and not an equal copy
        // or an earlier namesake.
        FUZZ_CHECK(database.Find(device.name) == &device);
        // Presence is checked before Property(68) is read for the comparison with familyCode.
        FUZZ_CHECK(device.properties.count(68) == 1);
        FUZZ_CHECK(device.familyCode == device.Property(68));
        FUZZ_CHECK(device.parent.empty() || database.Find(device.parent) != nullptr);
        FUZZ_CHECK(device.file == kName && device.line >= 1);
        std::set<std::string> areas;
        for (const formats::AreaMap& map : device.hexMap) {
            FUZZ_CHECK(areas.insert(map.area).second);
            FUZZ_CHECK(device.HexArea(map.area) == &map);
            FUZZ_CHECK(map.length != 0);
            // The sum is taken in 64 bits: 0xFFFFFFF0 + 0x10 is exactly 2^32 and allowed, where 32
            // bits would wrap to 0 and hide an overrun.
            FUZZ_CHECK(std::uint64_t{map.hexStart} + map.length <= (std::uint64_t{1} << 32));
            FUZZ_CHECK(std::uint64_t{map.deviceStart} + map.length <= (std::uint64_t{1} << 32));
        }
    }
    return 0;
}
