#pragma once

// The database views' data: every record of one table as a nested map, the one-line label
// of each record, and the collapsible tree the data view shows.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/json_document.h"
#include "storage/vault.h"

namespace lw {

namespace DatabaseViews {

// Every record of the table as its map, in database order. "LocSitWheel" takes the
// location slot codes of the selected preset (`wheelLocations`) and yields the music-map
// records of those locations. Any other name fails with "Unknown table name: <name>".
std::vector<OrderedJson> fetchTableData(const Vault& vault, const std::string& tableName,
                                        const std::set<std::string>& wheelLocations = {});

// The label of a record of that table at `position`.
std::string label(const std::string& tableName, const OrderedJson& record, std::size_t position);

struct TreeNode {
    std::string key;
    // The value this node shows after ": " when its data is a single value.
    std::optional<std::string> value;
    std::vector<TreeNode> children;
};
// A node keyed by `key` for the map, with one child per entry (lists as keyed elements).
TreeNode buildTreeNodeFromMap(const OrderedJson& map, const std::string& key);
// The root "/" with one node per record, keyed by its label.
TreeNode buildTree(const std::string& tableName, const std::vector<OrderedJson>& records);

}  // namespace DatabaseViews

}  // namespace lw
