#pragma once

#include <cstddef>
#include <string>

namespace axb::macos {

// UTF-16 code units to UTF-8; each unpaired surrogate becomes U+FFFD, so any
// string an application reports converts.
std::string utf16ToUtf8(const char16_t* units, std::size_t count);

}  // namespace axb::macos
