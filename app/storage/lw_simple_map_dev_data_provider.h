#pragma once

// A store that the developer tools show as an editable list of keys and values.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QDateTime>

#include "runtime/task.h"

namespace lw {

// The kinds of value that a list entry can show or be changed to.
using LWDevDataValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, QDateTime>;
using LWDevDataItems = std::vector<std::pair<std::string, LWDevDataValue>>;

class LWSimpleMapDevDataProvider {
public:
    virtual ~LWSimpleMapDevDataProvider() = default;

    virtual std::string getTitle() const = 0;
    virtual Task<LWDevDataItems> getItems() = 0;
    virtual Task<void> removeValue(std::string key) = 0;
    virtual Task<void> changeValue(std::string key, LWDevDataValue value) = 0;
};

}  // namespace lw
