#include "host/cli/hex_areas.h"

#include <algorithm>
#include <cstdio>

#include "host/cli/exit_status.h"
#include "host/cli/sha256.h"

namespace knqp {
namespace {

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The area whose hex window and bounds hold all of the chunk, and the device address of its
// first byte; null when the chunk needs placing byte by byte.
const AreaPlace* WholeHome(const formats::HexChunk& chunk, const DeviceAreas& device,
                           std::uint32_t* deviceAddress) {
    // An empty chunk has no last byte, and the subtraction below would put it before the first.
    if (chunk.bytes.empty()) return nullptr;
    const std::uint64_t first = chunk.address;
    const std::uint64_t last = first + chunk.bytes.size() - 1;
    for (const AreaPlace& place : device.All()) {
        if (!place.hex) continue;
        // In 64 bits a window that ends at the top of the 32-bit range keeps its end instead of
        // wrapping to 0.
        const std::uint64_t windowEnd = std::uint64_t{place.hex->hexStart} + place.hex->length;
        if (first < place.hex->hexStart || first >= windowEnd) {
            // A window listed first takes the bytes it shares with a later one.
            if (place.hex->hexStart <= last && first < windowEnd) return nullptr;
            continue;
        }
        // The tail may belong to another area or to none, so the byte loop decides. With a window
        // of 0x0 to 0x7FFF, 16 bytes at 0x7FF8 end at 0x8007 and are not taken whole.
        if (last >= windowEnd) return nullptr;
        const std::uint64_t start = place.hex->deviceStart + (first - place.hex->hexStart);
        // A window can reach past the area's own bounds; the byte loop then names the exact byte
        // at fault.
        if (start < place.first || start + (last - first) > place.last) return nullptr;
        *deviceAddress = static_cast<std::uint32_t>(start);
        return &place;
    }
    return nullptr;
}

// A part of a run that a hex file holds.
struct HexPiece {
    Area area;
    std::uint32_t runAddress;  // device address of the run's first byte
    std::uint32_t address;     // hex address of the piece's first byte
    const std::uint8_t* bytes;
    std::size_t count;
    bool wholeRun;
};

// The bytes of `data` within the spans that their areas' hex windows hold, span by span and run
// by run; the one place where an area's device addresses become hex addresses.
std::vector<HexPiece> HexPieces(const AreaData& data, const std::vector<Span>& spans,
                                const DeviceAreas& device) {
    std::vector<HexPiece> pieces;
    for (const Span& span : spans) {
        auto area = data.find(span.area);
        const AreaPlace* place = device.Find(span.area);
        if (area == data.end() || !place || !place->hex) continue;
        const formats::AreaMap& hex = *place->hex;
        const std::uint64_t first = std::max(span.first, hex.deviceStart);
        const std::uint64_t end = std::min(std::uint64_t{span.last} + 1,
                                           std::uint64_t{hex.deviceStart} + hex.length);
        if (first >= end) continue;
        const formats::ByteMap::Runs& runs = area->second.AllRuns();
        auto run = runs.upper_bound(static_cast<std::uint32_t>(first));
        if (run != runs.begin()) --run;
        for (; run != runs.end() && run->first < end; ++run) {
            const std::uint64_t runEnd = run->first + std::uint64_t{run->second.size()};
            const std::uint64_t from = std::max<std::uint64_t>(run->first, first);
            const std::uint64_t to = std::min<std::uint64_t>(runEnd, end);
            if (from >= to) continue;
            pieces.push_back({span.area, run->first,
                              hex.hexStart + static_cast<std::uint32_t>(from - hex.deviceStart),
                              run->second.data() + (from - run->first),
                              static_cast<std::size_t>(to - from),
                              from == run->first && to == runEnd});
        }
    }
    return pieces;
}

}  // namespace

AreaData PlaceHexInAreas(formats::HexFile file, const DeviceAreas& device) {
    AreaData data;
    for (formats::HexChunk& chunk : file.chunks) {
        std::uint32_t start = 0;
        if (const AreaPlace* home = WholeHome(chunk, device, &start)) {
            // Moved, not copied: a large image is held once.
            data[home->area].AddRun(start, std::move(chunk.bytes));
            continue;
        }
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            std::uint64_t address = std::uint64_t{chunk.address} + i;
            const AreaPlace* home = nullptr;
            std::uint32_t deviceAddress = 0;
            for (const AreaPlace& place : device.All()) {
                if (!place.hex || address < place.hex->hexStart ||
                    address - place.hex->hexStart >= place.hex->length) {
                    continue;
                }
                home = &place;
                deviceAddress = place.hex->deviceStart +
                                static_cast<std::uint32_t>(address - place.hex->hexStart);
                break;
            }
            auto where = [&] { return formats::PlaceOf(file.name, chunk, i) + ": "; };
            if (!home) {
                throw UsageError(where() + "address " + Hex(static_cast<std::uint32_t>(address)) +
                                 " is outside every area of " + device.Name());
            }
            if (deviceAddress < home->first || deviceAddress > home->last) {
                throw UsageError(where() + "address " + Hex(static_cast<std::uint32_t>(address)) +
                                 " lies beyond the " + AreaName(home->area) + " memory of " +
                                 device.Name());
            }
            data[home->area][deviceAddress] = chunk.bytes[i];
        }
    }
    return data;
}

formats::ByteMap HexBytesOfAreas(AreaData data, const DeviceAreas& device) {
    std::vector<Span> all;
    for (const auto& [area, values] : data) all.push_back({area, 0, 0xFFFFFFFFu});
    const std::vector<HexPiece> pieces = HexPieces(data, all, device);
    // Taking a map's runs moves its nodes, not the bytes: the pieces still point at them.
    std::map<Area, formats::ByteMap::Runs> runs;
    for (auto& [area, values] : data) runs[area] = values.TakeRuns();
    formats::ByteMap bytes;
    for (const HexPiece& piece : pieces) {
        // Moved when the piece is all of its run.
        std::vector<std::uint8_t> run =
            piece.wholeRun ? std::move(runs[piece.area][piece.runAddress])
                           : std::vector<std::uint8_t>(piece.bytes, piece.bytes + piece.count);
        bytes.AddRun(piece.address, std::move(run));
    }
    return bytes;
}

std::optional<std::string> Sha256OfHexBytes(const AreaData& data, const std::vector<Span>& spans,
                                            const DeviceAreas& device) {
    std::vector<HexPiece> pieces = HexPieces(data, spans, device);
    std::sort(pieces.begin(), pieces.end(),
              [](const HexPiece& a, const HexPiece& b) { return a.address < b.address; });
    std::uint64_t free = 0;  // the first hex address after the pieces so far
    for (const HexPiece& piece : pieces) {
        if (piece.address < free || piece.address + std::uint64_t{piece.count} > 0x100000000u) {
            return std::nullopt;
        }
        free = piece.address + std::uint64_t{piece.count};
    }
    Sha256 hash;
    for (const HexPiece& piece : pieces) hash.Update(piece.bytes, piece.count);
    return hash.HexDigest();
}

}  // namespace knqp
