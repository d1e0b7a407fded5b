/*
 * Walks spans of device addresses over the memory images, either to compare them with expected
 * bytes or to copy them out, and words the outcome. Both walks turn a device address into an image
 * address through the area's place, and accept only bytes that the plug-in wrote. A comparison
 * gathers its counts and a few examples in a Comparison, which DescribeDifferences then turns into
 * text.
 */
#include "host/cli/image_check.h"

#include <cstdio>

namespace knqp {
namespace {

std::string Address(Area area, std::uint32_t address) {
    return AreaAddress(AreaName(area), address);
}

}  // namespace

std::string AreaAddress(const std::string& area, std::uint32_t address) {
    char text[48];
    std::snprintf(text, sizeof text, "%-7s 0x%06X", area.c_str(), address);
    return text;
}

std::uint64_t SpanBytes(const std::vector<Span>& spans) {
    std::uint64_t total = 0;
    // Widened before the subtraction: a span from 0 to 0xFFFFFFFF covers 2^32 bytes, which 32 bits
    // would wrap to 0. Both ends belong to the span, so 0 to 0x7DFF counts 32256.
    for (const Span& span : spans) total += std::uint64_t{span.last} - span.first + 1;
    return total;
}

const char* AreaWords(Area area) {
    switch (area) {
        case Area::kProgram: return "program memory";
        case Area::kConfig: return "configuration memory";
        case Area::kId: return "ID memory";
        case Area::kEeprom: return "EEPROM";
    }
    return "?";
}

std::string Count(std::uint64_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string CountsByArea(const std::map<Area, std::uint64_t>& counts,
                         const std::string& programWords) {
    std::string text;
    for (const auto& [area, n] : counts) {
        // Only the first count carries the noun; the later ones are bare numbers.
        text += text.empty() ? Count(n, "byte") : ", " + std::to_string(n);
        text += std::string(" of ") + AreaWords(area);
        if (area == Area::kProgram) text += programWords;
    }
    return text.empty() ? "0 bytes" : text;
}

Comparison CompareWithImages(const std::vector<Span>& spans, const AreaData& expected,
                             const DeviceAreas& device, const ImageOf& image, Compare how) {
    Comparison result;
    for (const Span& span : spans) {
        const AreaPlace* place = device.Find(span.area);
        MemoryImage* memory = place ? image(place->kind) : nullptr;
        auto given = expected.find(span.area);
        // The counter has 64 bits so that a span ending at 0xFFFFFFFF ends the loop instead of
        // wrapping to 0.
        for (std::uint64_t a = span.first; a <= span.last; ++a) {
            auto address = static_cast<std::uint32_t>(a);
            int want = device.ErasedValue(span.area, address);
            bool inFile = false;
            if (given != expected.end()) {
                auto byte = given->second.find(address);
                if (byte != given->second.end()) {
                    want = byte->second;
                    inFile = true;
                }
            }
            // Skipped before anything is counted, so in this mode `compared` holds only the bytes
            // that `expected` gives.
            if (how == Compare::kGivenBytes && !inFile) continue;
            // Stays -1 when there is no image or the plug-in did not write the byte. No given byte
            // equals that, so an undelivered byte counts as differing.
            int got = -1;
            if (memory && place) {
                std::uint32_t at = place->ImageAddress(address);
                if (memory->WrittenByPlugin(at)) got = memory->Get(at);
            }
            ++result.compared;
            ++result.comparedIn[span.area];
            if (got == want) continue;
            ++result.differing;
            ++result.differingIn[span.area];
            // Only the list is capped, for all spans together; the counts go on.
            if (result.first.size() < kDifferencesShown) {
                result.first.push_back(Difference{span.area, address, want, got});
            }
        }
    }
    return result;
}

std::string DescribeDifferences(const Comparison& comparison, const char* expectedWord) {
    std::string text = "Verify failed: " + std::to_string(comparison.differing) + " of " +
                       std::to_string(comparison.compared) +
                       " bytes differ; first differing addresses:\n";
    for (const Difference& d : comparison.first) {
        char line[96];
        if (d.actual < 0) {
            std::snprintf(line, sizeof line, "  %s: %s 0x%02X, nothing read\n",
                          Address(d.area, d.address).c_str(), expectedWord, d.expected);
        } else {
            std::snprintf(line, sizeof line, "  %s: %s 0x%02X, read 0x%02X\n",
                          Address(d.area, d.address).c_str(), expectedWord, d.expected,
                          d.actual);
        }
        text += line;
    }
    return text;
}

// Stops at the first address without a delivered byte. What was collected until then stays in
// `data`, so it is complete only when this returns true.
bool CollectImages(const std::vector<Span>& spans, const DeviceAreas& device,
                   const ImageOf& image, AreaData* data, std::string* missing) {
    for (const Span& span : spans) {
        const AreaPlace* place = device.Find(span.area);
        MemoryImage* memory = place ? image(place->kind) : nullptr;
        for (std::uint64_t a = span.first; a <= span.last; ++a) {
            auto address = static_cast<std::uint32_t>(a);
            std::uint32_t at = place ? place->ImageAddress(address) : 0;
            if (!memory || !memory->WrittenByPlugin(at)) {
                *missing = Address(span.area, address);
                return false;
            }
            (*data)[span.area][address] = memory->Get(at);
        }
    }
    return true;
}

}  // namespace knqp
