// Bytes by address, kept as runs of contiguous addresses: a map of one node per byte costs some
// 40 bytes for each byte of a device, which a 16 MiB memory cannot afford. Reads like a
// std::map<std::uint32_t, std::uint8_t>; filling it in ascending order appends to the last run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace formats {

class ByteMap {
  public:
    using Runs = std::map<std::uint32_t, std::vector<std::uint8_t>>;
    using value_type = std::pair<const std::uint32_t, std::uint8_t>;

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ByteMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        struct Arrow {
            value_type pair;
            const value_type* operator->() const { return &pair; }
        };

        const_iterator() = default;
        const_iterator(Runs::const_iterator run, std::size_t offset) : run_(run), offset_(offset) {}

        value_type operator*() const {
            return {run_->first + static_cast<std::uint32_t>(offset_), run_->second[offset_]};
        }
        Arrow operator->() const { return Arrow{**this}; }
        const_iterator& operator++() {
            if (++offset_ == run_->second.size()) {
                ++run_;
                offset_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return run_ == other.run_ && offset_ == other.offset_;
        }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

      private:
        Runs::const_iterator run_{};
        std::size_t offset_ = 0;
    };
    using iterator = const_iterator;

    ByteMap() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): stands in wherever such a map was taken
    ByteMap(const std::map<std::uint32_t, std::uint8_t>& bytes) {
        for (const auto& [address, value] : bytes) (*this)[address] = value;
    }
    ByteMap(std::initializer_list<value_type> bytes) {
        for (const auto& [address, value] : bytes) (*this)[address] = value;
    }

    const_iterator begin() const { return {runs_.begin(), 0}; }
    const_iterator end() const { return {runs_.end(), 0}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        runs_.clear();
        size_ = 0;
    }
    // The runs, in address order; no two overlap or touch.
    const Runs& AllRuns() const { return runs_; }
    std::uint32_t Last() const {
        return runs_.rbegin()->first + static_cast<std::uint32_t>(runs_.rbegin()->second.size()) - 1;
    }

    const_iterator find(std::uint32_t address) const {
        auto run = RunOf(address);
        if (run == runs_.end()) return end();
        return {run, address - run->first};
    }
    std::size_t count(std::uint32_t address) const { return RunOf(address) == runs_.end() ? 0 : 1; }
    // The first byte at `address` or above.
    const_iterator lower_bound(std::uint32_t address) const {
        auto run = runs_.upper_bound(address);
        if (run != runs_.begin()) {
            auto before = std::prev(run);
            if (address - before->first < before->second.size()) {
                return {before, address - before->first};
            }
        }
        return {run, 0};
    }

    // Adds the byte (0) when it is not there yet.
    std::uint8_t& operator[](std::uint32_t address) {
        auto next = runs_.upper_bound(address);
        if (next != runs_.begin()) {
            auto run = std::prev(next);
            std::vector<std::uint8_t>& bytes = run->second;
            const std::uint64_t offset = std::uint64_t{address} - run->first;
            // Below the run's size, so within size_t.
            if (offset < bytes.size()) return bytes[static_cast<std::size_t>(offset)];
            if (offset == bytes.size()) {
                bytes.push_back(0);
                ++size_;
                // The gap to the next run is closed: they become one.
                if (next != runs_.end() && next->first == address + 1) {
                    bytes.insert(bytes.end(), next->second.begin(), next->second.end());
                    runs_.erase(next);
                }
                return bytes[static_cast<std::size_t>(offset)];
            }
        }
        std::vector<std::uint8_t> bytes{0};
        if (next != runs_.end() && next->first == address + 1) {
            bytes.insert(bytes.end(), next->second.begin(), next->second.end());
            runs_.erase(next);
        }
        ++size_;
        return runs_.emplace(address, std::move(bytes)).first->second[0];
    }
    // As std::map: a byte already there keeps its value.
    void insert(const value_type& byte) {
        if (!count(byte.first)) (*this)[byte.first] = byte.second;
    }
    template <typename Iterator>
    void insert(Iterator first, Iterator last) {
        for (; first != last; ++first) insert(*first);
    }

    // Adds a run of bytes, none of them there yet, without copying them.
    void AddRun(std::uint32_t address, std::vector<std::uint8_t> bytes) {
        if (bytes.empty()) return;
        const std::uint64_t end = std::uint64_t{address} + bytes.size();
        auto next = runs_.lower_bound(address);
        const bool clear = (next == runs_.end() || next->first >= end) &&
                           lower_bound(address) == const_iterator(next, 0);
        if (!clear) {
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                insert({address + static_cast<std::uint32_t>(i), bytes[i]});
            }
            return;
        }
        size_ += bytes.size();
        if (next != runs_.end() && next->first == end) {
            bytes.insert(bytes.end(), next->second.begin(), next->second.end());
            next = runs_.erase(next);
        }
        if (next != runs_.begin()) {
            auto before = std::prev(next);
            if (std::uint64_t{before->first} + before->second.size() == address) {
                before->second.insert(before->second.end(), bytes.begin(), bytes.end());
                return;
            }
        }
        runs_.emplace_hint(next, address, std::move(bytes));
    }
    // The runs given up, the map left empty.
    Runs TakeRuns() {
        Runs taken = std::move(runs_);
        runs_.clear();
        size_ = 0;
        return taken;
    }

    bool operator==(const ByteMap& other) const { return runs_ == other.runs_; }
    bool operator!=(const ByteMap& other) const { return !(*this == other); }

  private:
    Runs::const_iterator RunOf(std::uint32_t address) const {
        auto run = runs_.upper_bound(address);
        if (run == runs_.begin()) return runs_.end();
        --run;
        return address - run->first < run->second.size() ? run : runs_.end();
    }

    Runs runs_;
    std::size_t size_ = 0;
};

}  // namespace formats
