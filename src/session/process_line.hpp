#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/context.hpp"
#include "io/output.hpp"

namespace axb {

// The request id of a decoded request: "id" when it is a whole number within
// the signed 64-bit range, else 0.
std::int64_t requestId(const nlohmann::json& request);

// One request line to its encoded response envelope (without line feed).
// Every failure becomes an envelope; only running out of memory throws
// (std::bad_alloc), with `id`, when given, holding the request id once read.
std::string respond(Context& context, std::string_view line, std::int64_t* id = nullptr);

// Handles one request line completely: its response is written and flushed.
// Never throws: out of memory, the answer is a "NATIVE_FAILED" line made
// without allocating.
void processLine(Context& context, std::string_view line, Output& output);

}  // namespace axb
