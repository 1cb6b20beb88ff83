/*
 * Serialises a JSON value onto a single line.
 */
#include "io/encode.hpp"

namespace axb {

std::string encodeJson(const nlohmann::json& value) {
    // The default error handler would throw on invalid UTF-8; -1 turns off line breaks and
    // indenting.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace axb
