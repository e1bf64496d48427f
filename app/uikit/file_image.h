#pragma once

// Pictures that lie in the installed content or the user's folders, where anything may have
// taken a name's place since the name was found: read under the rule for the program's own
// files (no link at the name followed, no named pipe or device waited on, a bounded size)
// and decoded from memory. What cannot be read is no picture.

#include <QImage>

#include <cstddef>
#include <string>

namespace lw {

// A skin's background, the largest picture of the content, is a few megabytes.
inline constexpr std::size_t kMaxFileImageBytes = std::size_t{64} << 20;

QImage readFileImage(const std::string& path, std::size_t maxBytes = kMaxFileImageBytes);

}  // namespace lw
