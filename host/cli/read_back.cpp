/*
 * Turns the runs of bytes held by a file into the address ranges to read back. ReadBackRanges
 * widens each run to whole read blocks, then to the alignment, merges what touches, and may split
 * the last range in two. AddressesRead tells how far a read really reaches. Both need a range
 * whose end is not below its start, and compute in 64 bits so that addresses near the top do not
 * wrap.
 */
#include "host/cli/read_back.h"

#include <algorithm>

namespace knqp {

AddressRange AddressesRead(AddressRange range, std::uint32_t last) {
    // With 128-byte blocks, 200h to 210h is one block and reads up to 27Fh, unless `last` comes
    // first.
    const std::uint64_t blocks = (std::uint64_t{range.end} - range.start) / kReadBlock + 1;
    const std::uint64_t end = range.start + blocks * kReadBlock - 1;
    return AddressRange{range.start,
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(end, last))};
}

std::vector<AddressRange> ReadBackRanges(const formats::ByteMap& held, AddressRange range,
                                         std::uint32_t alignment, std::uint32_t last) {
    const std::uint64_t a = std::max<std::uint32_t>(alignment, 1);
    // Blocks on the grid of a read of the whole range.
    std::vector<AddressRange> ranges;
    const formats::ByteMap::Runs& runs = held.AllRuns();
    // The run before the first one past range.start may still reach into the range, so the walk
    // begins there.
    auto run = runs.upper_bound(range.start);
    if (run != runs.begin()) --run;
    for (; run != runs.end() && run->first <= range.end; ++run) {
        const std::uint64_t from = std::max<std::uint64_t>(run->first, range.start);
        const std::uint64_t to =
            std::min<std::uint64_t>(run->first + std::uint64_t{run->second.size()} - 1, range.end);
        // The run stepped back to may end before the range. An empty run at address 0 would wrap
        // `to` round to range.end.
        if (run->second.empty() || from > to) continue;
        std::uint64_t start = range.start + (from - range.start) / kReadBlock * kReadBlock;
        std::uint64_t end = range.start + ((to - range.start) / kReadBlock + 1) * kReadBlock - 1;
        end = std::min<std::uint64_t>(end, range.end);
        // The page takes a start at a multiple of the alignment and an end one below one.
        start -= start % a;
        if (end != range.end) end = std::min<std::uint64_t>((end / a + 1) * a - 1, range.end);
        // Runs come in address order, so only the last range can touch or overlap the new one.
        if (!ranges.empty() && start <= std::uint64_t{ranges.back().end} + 1) {
            ranges.back().end = std::max(ranges.back().end, static_cast<std::uint32_t>(end));
        } else {
            ranges.push_back(
                AddressRange{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
        }
    }
    if (!ranges.empty()) {
        AddressRange& tail = ranges.back();
        const AddressRange read = AddressesRead(tail, last);
        const std::uint64_t lastBlock =
            tail.start + (std::uint64_t{tail.end} - tail.start) / kReadBlock * kReadBlock;
        // For 200h to 2BFh with alignment 64, the last block starts at 280h and reads on to 2FFh,
        // so the tail becomes 200h-27Fh and 280h-2BFh.
        if (read.end > range.end && lastBlock > tail.start && lastBlock % a == 0) {
            const std::uint32_t end = tail.end;
            tail.end = static_cast<std::uint32_t>(lastBlock - 1);
            ranges.push_back(AddressRange{static_cast<std::uint32_t>(lastBlock), end});
        }
    }
    return ranges;
}

}  // namespace knqp
