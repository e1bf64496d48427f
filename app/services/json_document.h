#pragma once

// Parsing JSON documents that come from outside (files, packages, database columns). The
// parser itself is iterative, but copying, comparing and walking a parsed tree recurse
// once per level: a document is refused before it is parsed when its lists and objects
// nest deeper than any document the program writes.

#include <cstddef>
#include <string_view>

#include "services/json_readers.h"

namespace lw {

// Far beyond the few levels a preset, configuration or descriptor uses, and far below
// where a walk over the tree would exhaust the stack.
inline constexpr std::size_t kMaxJsonNestingDepth = 512;

// Whether the lists and objects of a JSON text nest no deeper than `limit`. A linear scan
// that needs no valid JSON, so it can run before anything recursive does.
bool jsonNestingWithin(std::string_view text, std::size_t limit = kMaxJsonNestingDepth);

// Parses a document read from outside. Text that is not JSON, or nests deeper than
// kMaxJsonNestingDepth, throws OrderedJson::parse_error.
OrderedJson parseJsonDocument(std::string_view text);

}  // namespace lw
