// The name a mistyped word was meant to be, for "did you mean" hints.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace formats {

// Insertions, deletions and substitutions that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The item whose name (`nameOf(item)`, compared as given: fold case first) is nearest `word`,
// when it is close enough to be a slip of the fingers: a third of the word, at least two edits.
// Null when none is.
template <typename Items, typename NameOf>
auto NearestName(std::string_view word, const Items& items, NameOf nameOf)
    -> decltype(&*std::begin(items)) {
    const std::size_t within = std::max<std::size_t>(2, word.size() / 3);
    std::size_t best = within + 1;
    decltype(&*std::begin(items)) nearest = nullptr;
    for (const auto& item : items) {
        const std::size_t distance = EditDistance(word, nameOf(item));
        if (distance < best) {
            best = distance;
            nearest = &item;
        }
    }
    return nearest;
}

}  // namespace formats
