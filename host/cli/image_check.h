// What the plug-in read into the memory images, checked against what the board should hold.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/cli/device_areas.h"
#include "host/cli/hex_areas.h"
#include "host/ide/memory_image.h"

namespace knqp {

using ImageOf = std::function<MemoryImage*(std::uint32_t kind)>;

struct Difference {
    Area area;
    std::uint32_t address;
    int expected;  // the byte the board should hold
    int actual;    // the byte read, -1 when the read delivered none
};

struct Comparison {
    std::uint64_t compared = 0;
    std::map<Area, std::uint64_t> comparedIn;
    std::uint64_t differing = 0;
    std::map<Area, std::uint64_t> differingIn;
    std::vector<Difference> first;  // the first differing addresses, in area and address order
};

constexpr std::size_t kDifferencesShown = 8;

// "program 0x000200", as the differences are listed.
std::string AreaAddress(const std::string& area, std::uint32_t address);

enum class Compare {
    kWholeSpans,   // bytes that `expected` does not give must read as erased
    kGivenBytes,   // only the bytes that `expected` gives are compared
};

// Compares the images over `spans` with `expected`.
Comparison CompareWithImages(const std::vector<Span>& spans, const AreaData& expected,
                             const DeviceAreas& device, const ImageOf& image,
                             Compare how = Compare::kWholeSpans);

// How an area is named in knqp's sentences: "program memory", "EEPROM"...
const char* AreaWords(Area area);

// "88 bytes of program memory, 2 of configuration memory"; `programWords` follow program
// memory's count.
std::string CountsByArea(const std::map<Area, std::uint64_t>& counts,
                         const std::string& programWords = "");

std::string Count(std::uint64_t n, const char* noun);

// "Verify failed: 3 of 32256 bytes differ; first differing addresses:" and one line each.
std::string DescribeDifferences(const Comparison& comparison, const char* expectedWord);

// The bytes read over `spans`; false (and `missing` names the first) when the read left a
// byte undelivered.
bool CollectImages(const std::vector<Span>& spans, const DeviceAreas& device,
                   const ImageOf& image, AreaData* data, std::string* missing);

std::uint64_t SpanBytes(const std::vector<Span>& spans);

}  // namespace knqp
