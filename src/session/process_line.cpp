/*
 * Turns one request line into one response line. respond() checks and parses the text, reads the
 * id, passes the request to handle() and wraps the result or an error code in an envelope;
 * processLine() writes it. The id goes out through a pointer as soon as it is known, so that
 * processLine() can still name the request when respond() throws.
 */
#include "session/process_line.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "actions/handle.hpp"
#include "model/bridge_error.hpp"
#include "io/encode.hpp"
#include "io/line_assembler.hpp"

namespace axb {
namespace {

using nlohmann::json;

json envelope(std::int64_t id, bool ok, const char* key, json third) {
    json response(json::value_t::object);
    response["id"] = id;
    response["ok"] = ok;
    response[key] = std::move(third);
    return response;
}

json failure(std::int64_t id, std::string_view errorCode) { return envelope(id, false, "error", errorCode); }

}  // namespace

std::int64_t requestId(const json& request) {
    const auto it = request.find("id");
    if (it == request.end()) return 0;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        // A value above 2^63 - 1 gives 0, since the cast would otherwise yield a different,
        // negative id.
        return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(value)
                   : 0;
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        constexpr double limit = 9223372036854775808.0;  // 2^63
        // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. So 7.0
        // gives 7, and 7.5 gives 0.
        if (std::isfinite(value) && std::floor(value) == value && value >= -limit && value < limit)
            return static_cast<std::int64_t>(value);
    }
    return 0;
}

std::string respond(Context& context, std::string_view line, std::int64_t* id) {
    const auto answer = [&]() -> json {
        if (line.size() > lineLimit) return failure(0, code(BridgeError::invalid));
        // JSON allows no NUL byte anywhere, but the parser takes one as the end
        // of the text and would accept whatever came before it.
        if (line.find('\0') != std::string_view::npos) return failure(0, nativeFailedCode);
        json request;
        try {
            // Running out of memory is no json::exception, so it leaves respond() from here with
            // the id still 0.
            request = json::parse(line);
        } catch (const json::exception&) {
            return failure(0, nativeFailedCode);
        }
        if (request.is_array()) return failure(0, code(BridgeError::invalid));
        if (!request.is_object()) return failure(0, nativeFailedCode);
        const std::int64_t requestIdValue = requestId(request);
        if (id) *id = requestIdValue;
        try {
            return envelope(requestIdValue, true, "data", handle(context, request));
        } catch (const BridgeFailure& failed) {
            return failure(requestIdValue, code(failed.error()));
        } catch (const std::bad_alloc&) {
            // Rethrown ahead of the catch-all, which would otherwise build an envelope and so need
            // memory again.
            throw;
        } catch (...) {
            return failure(requestIdValue, nativeFailedCode);
        }
    };
    return encodeJson(answer());
}

void processLine(Context& context, std::string_view line, Output& output) {
    std::int64_t id = 0;
    try {
        output.writeLine(respond(context, line, &id));
    } catch (...) {
        // Out of memory: the host still gets its line.
        char text[96];
        // The pieces fit in the 96 bytes: 6 for the head, at most 20 for the id, 21 for the
        // middle, 13 for the code and 2 for the tail make 62.
        constexpr std::string_view head = R"({"id":)";
        constexpr std::string_view middle = R"(,"ok":false,"error":")";
        constexpr std::string_view tail = R"("})";
        char* at = std::copy(head.begin(), head.end(), text);
        at = std::to_chars(at, text + sizeof text, id).ptr;
        for (const std::string_view part : {middle, nativeFailedCode, tail}) at = std::copy(part.begin(), part.end(), at);
        output.writeLine(std::string_view(text, static_cast<std::size_t>(at - text)));
    }
}

}  // namespace axb
