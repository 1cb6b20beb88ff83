#pragma once

#include <cstddef>

namespace axb {

// The longest request line, in UTF-8 bytes after its terminator is removed.
inline constexpr std::size_t lineLimit = 16384;

}  // namespace axb
