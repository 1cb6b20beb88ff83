#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace axb::macos {

// UTF-16 code units to UTF-8; each unpaired surrogate becomes U+FFFD, so any
// string an application reports converts.
std::string utf16ToUtf8(const char16_t* units, std::size_t count);

// Whether the bytes are well-formed UTF-8 (no surrogate code points, no
// overlong forms, nothing beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace axb::macos
