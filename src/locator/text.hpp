#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace axb {

// The canonical form texts are compared in: NFC, lower case (locale-free full
// mapping), white space trimmed and each run of it one U+0020.
std::string normalize(std::string_view text);

enum class MatchKind { exact, prefix, contains };

std::string_view name(MatchKind kind);

// How a normalized text matches a normalized needle, if at all.
std::optional<MatchKind> matchKind(std::string_view text, std::string_view needle);

// Whether the needle occurs in the text (an empty needle occurs nowhere).
bool containsText(std::string_view text, std::string_view needle);

}  // namespace axb
