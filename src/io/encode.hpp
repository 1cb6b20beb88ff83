#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace axb {

// A value as one line of compact JSON, keys in the library's order. Cannot
// fail: a non-finite number becomes null and bytes that are not UTF-8 become
// U+FFFD. Answers, trace records and final states are all written by it.
std::string encodeJson(const nlohmann::json& value);

}  // namespace axb
