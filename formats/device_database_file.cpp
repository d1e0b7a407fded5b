// Reader of the device database file.
//
// Each [[device]] table describes one device. The readable keys stand for the numbered
// properties the host answers (hostapi/device_properties.h gives their numbers); a property may
// also be given by number (property.153 = 1).
// A property that is not given is 0.
//
//   key                        meaning
//   family                     family code (required)
//   program_end                last program-memory address; 0 = no program memory
//   program_word_bytes         bytes in one program word
//   program_word_addresses     addresses one program word spans
//   program_unit_addresses     addresses per program unit (scales the reserved units
//                              and the range alignment)
//   program_writable           true when program memory can be programmed
//   has_calibration            true when a calibration word sits at the top of
//                              program memory
//   calibration_address        address of the calibration word
//   has_test                   true when the device has test memory
//   test_start / test_end      first / last test-memory address
//   has_id                     true when the device has ID locations
//   id_start / id_end          first / last ID-location address
//   config_start / config_end  first / last configuration address; start 0 = none
//   config_word_bytes          bytes in one configuration word
//   config_word_addresses      addresses one configuration word spans
//   has_eeprom                 true when the device has EEPROM data
//   eeprom_offset              device address of EEPROM image index 0 (used when
//                              eeprom_start is 0)
//   eeprom_start               first EEPROM address; 0 = counted from eeprom_offset
//   eeprom_end                 last EEPROM address (from eeprom_offset when
//                              eeprom_start is 0)
//   eeprom_word_bytes          bytes in one EEPROM word
//   eeprom_word_addresses      addresses one EEPROM word spans
//   program_ends_below_config  true: program memory ends right below config_start
//
// Beside the properties: name (required), inherits (name of a device whose values this one
// starts from), everyday, summary, reserved_units (the reserved-memory description),
// [device.processor] with device_id, option_state, alignment, block_size and
// block_size_fails (the processor description), boot_block (bytes of the resident bootloader
// at the bottom of program memory) and hex.<area> = { hex_start, device_start, length } for the
// areas program, eeprom, config and id. Integers are 0 to 0xFFFFFFFF, addresses (and boot_block)
// 0 to 0xFFFFFF. A device inherits through at most 32 levels.
#include "formats/device_database_file.h"
#include "formats/nearest_name.h"

#include "hostapi/device_properties.h"

// toml++ 3.3 asserts on some malformed keys (a bare "[=") that it then reports as a syntax error
// anyway; that error is what the user should see.
#ifndef TOML_ASSERT
#define TOML_ASSERT(expr) static_cast<void>(0)
#endif
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <unordered_map>
#include <sstream>

namespace formats {
namespace {

// Integers are counts or codes (0 to 0xFFFFFFFF), addresses (24 bits: they travel in three
// bytes) or flags.
enum class Kind { kInteger, kAddress, kFlag };

constexpr std::int64_t kLastAddress = 0xFFFFFF;
constexpr int kDeepestInheritance = 32;

struct PropertyKey {
    const char* key;
    int number;
    Kind kind;
};

constexpr PropertyKey kPropertyKeys[] = {
    {"family", kPropertyFamily, Kind::kInteger},
    {"program_end", kPropertyProgramEnd, Kind::kAddress},
    {"program_word_bytes", kPropertyProgramWordBytes, Kind::kInteger},
    {"program_word_addresses", kPropertyProgramWordAddresses, Kind::kInteger},
    {"program_unit_addresses", kPropertyProgramUnitAddresses, Kind::kInteger},
    {"program_writable", kPropertyProgramWritable, Kind::kFlag},
    {"has_calibration", kPropertyHasCalibration, Kind::kFlag},
    {"calibration_address", kPropertyCalibrationAddress, Kind::kAddress},
    {"has_test", kPropertyHasTest, Kind::kFlag},
    {"test_start", kPropertyTestStart, Kind::kAddress},
    {"test_end", kPropertyTestEnd, Kind::kAddress},
    {"has_id", kPropertyHasId, Kind::kFlag},
    {"id_start", kPropertyIdStart, Kind::kAddress},
    {"id_end", kPropertyIdEnd, Kind::kAddress},
    {"config_start", kPropertyConfigStart, Kind::kAddress},
    {"config_end", kPropertyConfigEnd, Kind::kAddress},
    {"config_word_bytes", kPropertyConfigWordBytes, Kind::kInteger},
    {"config_word_addresses", kPropertyConfigWordAddresses, Kind::kInteger},
    {"has_eeprom", kPropertyHasEeprom, Kind::kFlag},
    {"eeprom_offset", kPropertyEepromOffset, Kind::kAddress},
    {"eeprom_start", kPropertyEepromStart, Kind::kAddress},
    {"eeprom_end", kPropertyEepromEnd, Kind::kAddress},
    {"eeprom_word_bytes", kPropertyEepromWordBytes, Kind::kInteger},
    {"eeprom_word_addresses", kPropertyEepromWordAddresses, Kind::kInteger},
    {"program_ends_below_config", kPropertyProgramEndsBelowConfig, Kind::kFlag},
};

constexpr std::array<const char*, 4> kAreas = {"program", "eeprom", "config", "id"};

const PropertyKey* FindPropertyKey(std::string_view key) {
    for (const PropertyKey& entry : kPropertyKeys) {
        if (key == entry.key) return &entry;
    }
    return nullptr;
}

const PropertyKey* FindPropertyNumber(int number) {
    for (const PropertyKey& entry : kPropertyKeys) {
        if (number == entry.number) return &entry;
    }
    return nullptr;
}

std::string_view TypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a quoted text";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a fraction";
        case toml::node_type::boolean:
            return "true or false";
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "a list";
        default:
            return "a date or time";
    }
}

// toml++ 3.3 reaches __builtin_unreachable when it asks whether certain non-ASCII characters are
// blanks. It asks that of every character outside a quoted text, and inside a multi-line basic
// text of the character after a backslash and after the blanks that follow it. Such text must
// never get to it, so this follows the parser's reading far enough to tell its texts from the
// rest: a quote opens a text only where a key or a value begins; within a bare value (a number,
// a date) the parser reads on to the value's end, quotes and all. Bare keys and values are ASCII
// in TOML 1.0, so of valid files only a non-ASCII character right after a line-ending backslash
// is turned away.
struct UnsafeSpot {
    std::size_t line = 0;  // 0: none
    const char* problem = "";
};

constexpr char kOutside[] = "non-ASCII character outside a string or comment";
constexpr char kAfterBackslash[] = "non-ASCII character after a backslash in a multi-line string";

bool NonAscii(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool BareKeyCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// Skips the quoted text that opens at i; i is then its last character (or the end of the text).
UnsafeSpot SkipText(std::string_view text, std::size_t& i, std::size_t& line) {
    const char quote = text[i];
    const bool multi = text.substr(i, 3) == std::string(3, quote);
    i += multi ? 3 : 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            // An unclosed text ends at the line break, where the library reports it.
            if (!multi) {
                --i;
                return {};
            }
            ++line;
        }
        if (c == quote && (!multi || text.substr(i, 3) == std::string(3, quote))) {
            // A closing triple quote may follow one or two quotes that belong to the text.
            if (multi) {
                i += 2;
                for (int extra = 0; extra < 2 && i + 1 < text.size() && text[i + 1] == quote;
                     ++extra) {
                    ++i;
                }
            }
            return {};
        }
        if (c != '\\' || quote != '"') continue;
        if (++i >= text.size()) return {};
        if (!multi) {
            if (text[i] == '\n') --i;  // the line break ends the text
            continue;
        }
        if (NonAscii(text[i])) return {line, kAfterBackslash};
        if (!Blank(text[i]) && text[i] != '\n') continue;  // an escaped character
        for (; i < text.size() && (Blank(text[i]) || text[i] == '\n'); ++i) {
            if (text[i] == '\n') ++line;
        }
        if (i < text.size() && NonAscii(text[i])) return {line, kAfterBackslash};
        --i;  // the character after the blanks is read as any other
    }
    return {};
}

UnsafeSpot FindUnsafeNonAscii(std::string_view text) {
    enum class At {
        kLine,        // the start of a line of the document
        kKey,         // a key (or the next part of a dotted one) is due
        kBareKey,     // within a bare key
        kAfterKey,    // blanks after a part of a key
        kValue,       // a value is due
        kBareValue,   // within a bare value, which runs to a blank, ',', ']', '}' or '#'
        kAfterValue,  // after a value
        kLineEnd,     // after a table header
        kBroken,      // past a syntax error: the library stops before it; no text opens here
    };
    At at = At::kLine;
    std::string nesting;  // '[' for each open list, '{' for each open inline table
    bool header = false, doubleHeader = false;
    std::size_t line = 1;
    std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // the library skips a BOM
    auto in = [&](char container) { return !nesting.empty() && nesting.back() == container; };
    auto closeHeader = [&] {
        if (doubleHeader && i + 1 < text.size() && text[i + 1] == ']') ++i;
        header = false;
        at = At::kLineEnd;
    };
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (NonAscii(c)) return {line, kOutside};
        if (c == '\n') ++line;
        if (at == At::kBareKey) {
            if (BareKeyCharacter(c)) continue;
            at = At::kAfterKey;
        }
        if (at == At::kBareValue) {
            if (!Blank(c) && c != '\n' && c != ',' && c != ']' && c != '}' && c != '#') continue;
            at = At::kAfterValue;
        }
        if (Blank(c)) continue;
        const bool comment = c == '#';
        if (comment) {
            // To the line break, which is then read as itself.
            const std::size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end - 1;
        }
        switch (at) {
            case At::kLine:
                if (c == '\n' || comment) break;
                if (c == '[') {
                    header = true;
                    doubleHeader = i + 1 < text.size() && text[i + 1] == '[';
                    if (doubleHeader) ++i;
                    at = At::kKey;
                    break;
                }
                [[fallthrough]];
            case At::kKey:
                if (c == '"' || c == '\'') {
                    if (const UnsafeSpot spot = SkipText(text, i, line); spot.line != 0) return spot;
                    at = At::kAfterKey;
                } else if (BareKeyCharacter(c)) {
                    at = At::kBareKey;
                } else if (c == '}' && in('{')) {
                    nesting.pop_back();
                    at = At::kAfterValue;
                } else {
                    at = At::kBroken;
                }
                break;
            case At::kAfterKey:
                if (c == '.') {
                    at = At::kKey;
                } else if (c == ']' && header) {
                    closeHeader();
                } else {
                    at = c == '=' && !header ? At::kValue : At::kBroken;
                }
                break;
            case At::kValue:
                if ((c == '\n' || comment) && in('[')) break;
                if (c == '"' || c == '\'') {
                    if (const UnsafeSpot spot = SkipText(text, i, line); spot.line != 0) return spot;
                    at = At::kAfterValue;
                } else if (c == '[' || c == '{') {
                    nesting.push_back(c);
                    at = c == '[' ? At::kValue : At::kKey;
                } else if (c == ']' && in('[')) {
                    nesting.pop_back();
                    at = At::kAfterValue;
                } else if (c == '\n' || comment || c == ',' || c == ']' || c == '}') {
                    at = At::kBroken;
                } else {
                    at = At::kBareValue;
                }
                break;
            case At::kAfterValue:
                if (c == '\n' || comment) {
                    if (nesting.empty()) {
                        if (c == '\n') at = At::kLine;
                    } else if (!in('[')) {
                        at = At::kBroken;
                    }
                } else if (c == ',' && !nesting.empty()) {
                    at = in('[') ? At::kValue : At::kKey;
                } else if ((c == ']' && in('[')) || (c == '}' && in('{'))) {
                    nesting.pop_back();
                } else if (c == ',' || c == ']' || c == '}') {
                    at = At::kBroken;
                } else {
                    at = At::kBareValue;  // the time of a date and time, or an error
                }
                break;
            case At::kLineEnd:
                if (c == '\n') {
                    at = At::kLine;
                } else if (!comment) {
                    at = At::kBroken;
                }
                break;
            case At::kBareKey:
            case At::kBareValue:
            case At::kBroken:
                break;
        }
    }
    return {};
}

class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void Fail(const toml::source_region& where, std::string_view key,
                           std::string_view problem) const {
        Fail(where.begin.line, key, problem);
    }

    [[noreturn]] void Fail(std::size_t line, std::string_view key, std::string_view problem) const {
        std::ostringstream text;
        text << file_ << ':' << line << ": ";
        if (!key.empty()) text << key << ": ";
        text << problem;
        throw DatabaseError(text.str());
    }

    std::int64_t Integer(const toml::node& node, std::string_view key, std::int64_t low,
                         std::int64_t high) const {
        const auto* value = node.as_integer();
        if (value == nullptr)
            Fail(node.source(), key,
                 std::string("expected an integer, not ") + std::string(TypeName(node)));
        const std::int64_t number = value->get();
        if (number < 0 && low >= 0) {
            Fail(node.source(), key, std::to_string(number) + " is negative");
        }
        if (number < low || number > high) {
            std::ostringstream text;
            text << number << " is out of range (" << low << " to " << high << ")";
            Fail(node.source(), key, text.str());
        }
        return number;
    }

    // A 32-bit value of 0 or more; stored as its two's-complement bits.
    std::int32_t Word(const toml::node& node, std::string_view key) const {
        return static_cast<std::int32_t>(Unsigned(node, key));
    }

    std::uint32_t Address(const toml::node& node, std::string_view key) const {
        const std::uint32_t address = Unsigned(node, key);
        if (address > kLastAddress) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%X is beyond 24 address bits (at most 0x%X)",
                          static_cast<unsigned>(address), static_cast<unsigned>(kLastAddress));
            Fail(node.source(), key, text);
        }
        return address;
    }

    std::uint32_t Unsigned(const toml::node& node, std::string_view key) const {
        return static_cast<std::uint32_t>(
            Integer(node, key, 0, std::numeric_limits<std::uint32_t>::max()));
    }

    bool Flag(const toml::node& node, std::string_view key) const {
        const auto* value = node.as_boolean();
        if (value == nullptr)
            Fail(node.source(), key,
                 std::string("expected true or false, not ") + std::string(TypeName(node)));
        return value->get();
    }

    std::string Text(const toml::node& node, std::string_view key) const {
        const auto* value = node.as_string();
        if (value == nullptr)
            Fail(node.source(), key,
                 std::string("expected a quoted text, not ") + std::string(TypeName(node)));
        return value->get();
    }

    const toml::table& Table(const toml::node& node, std::string_view key) const {
        const auto* table = node.as_table();
        if (table == nullptr)
            Fail(node.source(), key,
                 std::string("expected a table, not ") + std::string(TypeName(node)));
        return *table;
    }

    // Writes the values that `device` gives over those already in `record`.
    void Apply(const toml::table& device, DeviceRecord& record) const {
        std::map<int, std::string> given;  // property number -> key that gave it
        auto setProperty = [&](int number, std::int32_t value, const std::string& key,
                               const toml::node& node) {
            auto [at, fresh] = given.emplace(number, key);
            if (!fresh) {
                Fail(node.source(), key,
                     "property " + std::to_string(number) + " already given by " + at->second);
            }
            record.properties[number] = value;
        };
        for (const auto& [keyNode, node] : device) {
            const std::string key(keyNode.str());
            if (key == "name" || key == "inherits" || key == "summary") {
                Text(node, key);  // read by the caller; checked here for its type
            } else if (key == "everyday") {
                record.everyday = Flag(node, key);
            } else if (key == "boot_block") {
                record.bootBlockSize = Address(node, key);
            } else if (key == "reserved_units") {
                record.hasReservedMemory = true;
                record.reservedCount = Word(node, key);
            } else if (key == "processor") {
                ApplyProcessor(Table(node, key), record);
            } else if (key == "hex") {
                ApplyHexMap(Table(node, key), record);
            } else if (key == "property") {
                for (const auto& [numberKey, value] : Table(node, key)) {
                    const std::string fullKey = "property." + std::string(numberKey.str());
                    int number = 0;
                    if (!ParseNumber(numberKey.str(), number)) {
                        Fail(numberKey.source(), fullKey, "expected a property number");
                    }
                    // An address given by its number is still an address.
                    const bool address = FindPropertyNumber(number) != nullptr &&
                                         FindPropertyNumber(number)->kind == Kind::kAddress;
                    setProperty(number,
                                address ? static_cast<std::int32_t>(Address(value, fullKey))
                                        : Word(value, fullKey),
                                fullKey, value);
                }
            } else if (const PropertyKey* entry = FindPropertyKey(key)) {
                std::int32_t value = 0;
                switch (entry->kind) {
                    case Kind::kFlag:
                        value = Flag(node, key) ? 1 : 0;
                        break;
                    case Kind::kAddress:
                        value = static_cast<std::int32_t>(Address(node, key));
                        break;
                    case Kind::kInteger:
                        value = Word(node, key);
                        break;
                }
                setProperty(entry->number, value, key, node);
            } else {
                Fail(keyNode.source(), key, "unknown key");
            }
        }
    }

private:
    static bool ParseNumber(std::string_view text, int& number) {
        if (text.empty() || text.size() > 9) return false;
        number = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + (c - '0');
        }
        return true;
    }

    void ApplyProcessor(const toml::table& processor, DeviceRecord& record) const {
        record.hasProcessor = true;
        for (const auto& [keyNode, node] : processor) {
            const std::string key = "processor." + std::string(keyNode.str());
            const std::string_view name = keyNode.str();
            if (name == "device_id") {
                record.deviceId = Word(node, key);
            } else if (name == "option_state") {
                record.optionState = Word(node, key);
            } else if (name == "alignment") {
                record.alignment = Word(node, key);
            } else if (name == "block_size") {
                record.blockSize = Word(node, key);
            } else if (name == "block_size_fails") {
                record.blockSizeFails = Flag(node, key);
            } else {
                Fail(keyNode.source(), key, "unknown key");
            }
        }
    }

    void ApplyHexMap(const toml::table& hex, DeviceRecord& record) const {
        for (const auto& [areaNode, node] : hex) {
            const std::string area(areaNode.str());
            const std::string key = "hex." + area;
            bool known = false;
            for (const char* name : kAreas) known = known || area == name;
            if (!known) Fail(areaNode.source(), key, "unknown area (program, eeprom, config, id)");
            const toml::table& fields = Table(node, key);
            AreaMap map;
            map.area = area;
            bool hexStart = false, deviceStart = false, length = false;
            for (const auto& [fieldNode, value] : fields) {
                const std::string field(fieldNode.str());
                const std::string fieldKey = key + "." + field;
                if (field == "hex_start") {
                    map.hexStart = Unsigned(value, fieldKey);
                    hexStart = true;
                } else if (field == "device_start") {
                    map.deviceStart = Address(value, fieldKey);
                    deviceStart = true;
                } else if (field == "length") {
                    map.length = Unsigned(value, fieldKey);
                    length = true;
                } else {
                    Fail(fieldNode.source(), fieldKey, "unknown key");
                }
            }
            if (!hexStart) Fail(node.source(), key + ".hex_start", "required key missing");
            if (!deviceStart) Fail(node.source(), key + ".device_start", "required key missing");
            if (!length) Fail(node.source(), key + ".length", "required key missing");
            if (map.length == 0) Fail(node.source(), key + ".length", "must not be 0");
            if (std::uint64_t{map.hexStart} + map.length > (std::uint64_t{1} << 32) ||
                std::uint64_t{map.deviceStart} + map.length > (std::uint64_t{1} << 32)) {
                Fail(node.source(), key + ".length", "runs past the 32-bit address space");
            }
            bool replaced = false;
            for (AreaMap& existing : record.hexMap) {
                if (existing.area == area) {
                    existing = map;
                    replaced = true;
                }
            }
            if (!replaced) record.hexMap.push_back(map);
        }
    }

    std::string file_;
};

struct Entry {
    const toml::table* table;
    std::string name;
    std::string parent;
    toml::source_region parentWhere;
};

// Names are one device whatever their case.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

class Resolver {
public:
    Resolver(const Reader& reader, const std::vector<Entry>& entries,
             const std::unordered_map<std::string, std::size_t>& byName,
             const DeviceDatabaseFile* known)
        : reader_(reader),
          entries_(entries),
          byName_(byName),
          known_(known),
          done_(entries.size()),
          state_(entries.size(), 0),
          depth_(entries.size(), 0) {}

    // `level` counts the devices below this one on the way from the one asked for, so that a
    // chain listed child first is refused before it can exhaust the stack.
    DeviceRecord& Resolve(std::size_t index, int level = 0, std::size_t origin = SIZE_MAX) {
        if (origin == SIZE_MAX) origin = index;
        if (state_[index] == 2) return done_[index];
        const Entry& entry = entries_[index];
        if (state_[index] == 1) {
            reader_.Fail(
                entry.parentWhere, "inherits",
                "device '" + entry.name + "' inherits from itself, directly or through others");
        }
        state_[index] = 1;
        DeviceRecord record;
        if (!entry.parent.empty()) {
            const auto found = byName_.find(Folded(entry.parent));
            const DeviceRecord* elsewhere =
                found == byName_.end() && known_ != nullptr ? known_->Find(entry.parent) : nullptr;
            if (elsewhere != nullptr) {
                // Resolved already, in a file read before this one.
                record = *elsewhere;
                depth_[index] = 1;
            } else if (found == byName_.end()) {
                reader_.Fail(entry.parentWhere, "inherits",
                             "unknown device '" + entry.parent + "'");
            } else {
                const std::size_t parent = found->second;
                if (level >= kDeepestInheritance && state_[parent] != 2) TooDeep(entries_[origin]);
                record = Resolve(parent, level + 1, origin);
                depth_[index] = depth_[parent] + 1;
                if (depth_[index] > kDeepestInheritance) TooDeep(entry);
            }
            record.everyday = false;
            record.summary.clear();
        }
        reader_.Apply(*entry.table, record);
        state_[index] = 2;
        done_[index] = std::move(record);
        return done_[index];
    }

private:
    [[noreturn]] void TooDeep(const Entry& entry) const {
        reader_.Fail(entry.parentWhere, "inherits",
                     "device '" + entry.name + "' is more than " +
                         std::to_string(kDeepestInheritance) + " levels of inheritance deep");
    }

    const Reader& reader_;
    const std::vector<Entry>& entries_;
    const std::unordered_map<std::string, std::size_t>& byName_;
    const DeviceDatabaseFile* known_;  // devices of the files before this one; may be null
    std::vector<DeviceRecord> done_;
    std::vector<int> state_;  // 0 untouched, 1 in progress, 2 done
    std::vector<int> depth_;  // ancestors of a device that is done
};

}  // namespace

std::int32_t DeviceRecord::Property(int number) const {
    const auto found = properties.find(number);
    return found == properties.end() ? 0 : found->second;
}

const AreaMap* DeviceRecord::HexArea(std::string_view area) const {
    for (const AreaMap& map : hexMap) {
        if (map.area == area) return &map;
    }
    return nullptr;
}

const DeviceRecord* DeviceDatabaseFile::Find(std::string_view name) const {
    const std::string folded = Folded(name);
    for (const DeviceRecord& device : devices) {
        if (Folded(device.name) == folded) return &device;
    }
    return nullptr;
}

namespace {

DeviceDatabaseFile Parse(std::string_view text, const std::string& sourceName,
                         const DeviceDatabaseFile* known) {
    const Reader reader(sourceName);
    if (const UnsafeSpot spot = FindUnsafeNonAscii(text); spot.line != 0) {
        reader.Fail(spot.line, "", spot.problem);
    }
    toml::table root;
    try {
        root = toml::parse(text, std::string_view(sourceName));
    } catch (const toml::parse_error& error) {
        reader.Fail(error.source(), "", "syntax error: " + std::string(error.description()));
    }

    const toml::array* list = nullptr;
    for (const auto& [keyNode, node] : root) {
        if (keyNode.str() != "device") {
            reader.Fail(keyNode.source(), keyNode.str(), "unknown key (devices go in [[device]])");
        }
        list = node.as_array();
        if (list == nullptr || !list->is_array_of_tables()) {
            reader.Fail(node.source(), "device", "expected [[device]] tables");
        }
    }

    std::vector<Entry> entries;
    std::map<std::string, int> lines;
    std::unordered_map<std::string, std::size_t> byName;
    if (list != nullptr) {
        for (const toml::node& node : *list) {
            const toml::table& table = *node.as_table();
            const toml::node* name = table.get("name");
            if (name == nullptr) reader.Fail(table.source(), "name", "required key missing");
            Entry entry{&table, reader.Text(*name, "name"), {}, table.source()};
            if (entry.name.empty()) reader.Fail(name->source(), "name", "must not be empty");
            const auto [at, fresh] =
                lines.emplace(Folded(entry.name), name->source().begin.line);
            if (!fresh) {
                reader.Fail(name->source(), "name",
                            "device '" + entry.name + "' is already defined at line " +
                                std::to_string(at->second));
            }
            if (const DeviceRecord* other = known ? known->Find(entry.name) : nullptr) {
                reader.Fail(name->source(), "name",
                            "device '" + entry.name + "' is already defined in " + other->file +
                                ":" + std::to_string(other->line));
            }
            if (const toml::node* parent = table.get("inherits")) {
                entry.parent = reader.Text(*parent, "inherits");
                entry.parentWhere = parent->source();
            }
            byName.emplace(Folded(entry.name), entries.size());
            entries.push_back(std::move(entry));
        }
    }

    DeviceDatabaseFile database;
    Resolver resolver(reader, entries, byName, known);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        DeviceRecord record = resolver.Resolve(i);
        const toml::table& table = *entries[i].table;
        if (record.properties.count(kPropertyFamily) == 0) {
            reader.Fail(table.source(), "family",
                        "required key missing in device '" + entries[i].name + "'");
        }
        record.name = entries[i].name;
        record.parent = entries[i].parent;
        record.familyCode = record.Property(kPropertyFamily);
        if (const toml::node* summary = table.get("summary")) {
            record.summary = reader.Text(*summary, "summary");
        }
        record.file = sourceName;
        record.line = static_cast<int>(table.source().begin.line);
        database.devices.push_back(std::move(record));
    }
    return database;
}

std::string TextOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DatabaseError(path + ": cannot open the file: " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw DatabaseError(path + ": cannot read the file");
    return text.str();
}

}  // namespace

DeviceDatabaseFile ParseDeviceDatabase(std::string_view text, const std::string& sourceName) {
    return Parse(text, sourceName, nullptr);
}

DeviceDatabaseFile LoadDeviceDatabaseFile(const std::string& path) {
    return ParseDeviceDatabase(TextOfFile(path), path);
}

void AddDeviceDatabase(DeviceDatabaseFile& database, std::string_view text,
                       const std::string& sourceName) {
    DeviceDatabaseFile added = Parse(text, sourceName, &database);
    for (DeviceRecord& device : added.devices) database.devices.push_back(std::move(device));
}

void AddDeviceDatabaseFile(DeviceDatabaseFile& database, const std::string& path) {
    AddDeviceDatabase(database, TextOfFile(path), path);
}

std::string UnknownDeviceMessage(std::string_view name) {
    return "unknown device '" + std::string(name) + "' (see `knqp devices` for the known ones)";
}

std::string UnknownDeviceMessage(std::string_view name, const DeviceDatabaseFile& database) {
    const std::string folded = Folded(name);
    const DeviceRecord* nearest = NearestName(
        folded, database.devices, [](const DeviceRecord& device) { return Folded(device.name); });
    if (nearest == nullptr) return UnknownDeviceMessage(name);
    return "unknown device '" + std::string(name) + "'; did you mean '" + nearest->name +
           "'? (see `knqp devices` for the known ones)";
}

}  // namespace formats

