#pragma once

// Parsing JSON documents that come from outside (files, packages, backend answers, database
// columns): every such document is read through these functions. The parser itself is
// iterative, but copying, comparing and walking a parsed tree recurse once per level: a
// document is refused before it is parsed when its lists and objects nest deeper than any
// document the program writes or receives.

#include <cstddef>
#include <filesystem>
#include <optional>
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

// The same, for readers that treat a malformed document like a missing one: nothing for text
// that is not JSON or nests too deep.
std::optional<OrderedJson> parseJsonDocumentIfValid(std::string_view text);

// Reads and parses a whole file. A file that cannot be read throws std::runtime_error
// ("Cannot read <file>"); its text fails as in parseJsonDocument.
OrderedJson readJsonDocumentFile(const std::filesystem::path& file);

}  // namespace lw
