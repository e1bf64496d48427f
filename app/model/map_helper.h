#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "model/insertion_ordered_map.h"

namespace lw::MapHelper {

// An insertion-ordered map of keys[i] to values[i]; the first occurrence of a key wins. A
// values list shorter than needed is an index error; extra values are ignored.
template <class V>
InsertionOrderedMap<V> combineTwoList(const std::vector<std::string>& keys, const std::vector<V>& values) {
    InsertionOrderedMap<V> map;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (map.contains(keys[i])) {
            continue;
        }
        if (i >= values.size()) {
            throw std::out_of_range("Index " + std::to_string(i) + " is out of range of a values list of length " +
                                    std::to_string(values.size()));
        }
        map.set(keys[i], values[i]);
    }
    return map;
}

}  // namespace lw::MapHelper
