// What the plug-in read into the memory images, checked against what the board should hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/device_areas.h"
#include "host/hex_areas.h"
#include "host/memory_image.h"

namespace knqp {

// Device addresses of one area that an operation covers.
struct Span {
    Area area;
    std::uint32_t first;
    std::uint32_t last;
};

using ImageOf = std::function<MemoryImage*(std::uint32_t kind)>;

struct Difference {
    Area area;
    std::uint32_t address;
    int expected;  // the byte the board should hold
    int actual;    // the byte read, -1 when the read delivered none
};

struct Comparison {
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
    std::vector<Difference> first;  // the first differing addresses, in area and address order
};

constexpr std::size_t kDifferencesShown = 8;

// Compares the images over `spans` with `expected`; bytes that `expected` does not give must
// read as erased.
Comparison CompareWithImages(const std::vector<Span>& spans, const AreaData& expected,
                             const DeviceAreas& device, const ImageOf& image);

// "Verify failed: 3 of 32256 bytes differ; first differing addresses:" and one line each.
std::string DescribeDifferences(const Comparison& comparison, const char* expectedWord);

// The bytes read over `spans`; false (and `missing` names the first) when the read left a
// byte undelivered.
bool CollectImages(const std::vector<Span>& spans, const DeviceAreas& device,
                   const ImageOf& image, AreaData* data, std::string* missing);

std::uint64_t SpanBytes(const std::vector<Span>& spans);

}  // namespace knqp
