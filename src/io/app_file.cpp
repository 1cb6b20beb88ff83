/*
 * Builds the application table from the built-in rows and an optional JSON file. withAppFile reads
 * the file, parses it and has read() check its shape and merge the rows; the first problem ends
 * the work and comes back as a fault with the path in front. A fault comes with an empty table, so
 * a refused file does not leave the built-in rows in force.
 */
#include "io/app_file.hpp"

#include <cstring>
#include <utility>


#include <nlohmann/json.hpp>

#include "io/file_contents.hpp"
#include "model/app_tables.hpp"

namespace axb {
namespace {

using nlohmann::json;

// A text of the file as a JSON string, so that any identity or kind stays on
// the message's one line.
std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

std::string kindList() {
    std::string list;
    for (const auto& kind : appKinds()) list += (list.empty() ? "" : ", ") + kind;
    return list;
}

// What is wrong with the document, if anything; the rows go into `table`.
std::optional<std::string> read(const json& document, std::map<std::string, std::string, std::less<>>& table) {
    const std::string shape = R"(must be an object {"identities": {identity: kind, ...}})";
    if (!document.is_object()) return shape;
    // Unknown keys are looked for before the required one, so a misspelt "identities" is reported
    // by the name it was given.
    for (const auto& item : document.items())
        if (item.key() != "identities") return quoted(item.key()) + ": is not a key of the file; " + shape;
    const auto identities = document.find("identities");
    if (identities == document.end()) return "identities: is required; " + shape;
    if (!identities->is_object()) return "identities: must be an object of identity to kind";
    const auto kinds = appKinds();
    for (const auto& [identity, kind] : identities->items()) {
        // For {"identities": {"a.b": 5}} the message reads: identities."a.b": must be a string,
        // and so on, after the file's path.
        const std::string where = "identities." + quoted(identity) + ": ";
        if (!kind.is_string()) return where + "must be a string, one of " + kindList();
        // The type was checked just above; get<std::string>() throws on a value that is not a
        // string.
        if (!kinds.contains(kind.get<std::string>()))
            return where + quoted(kind.get<std::string>()) + " is not a kind; the kinds are " + kindList();
    }
    // Rows are merged in a second pass, once all of them have passed the checks. Assigning through
    // [] replaces a built-in row of the same identity.
    for (const auto& [identity, kind] : identities->items()) table[identity] = kind.get<std::string>();
    return std::nullopt;
}

}  // namespace

AppFile withAppFile(std::map<std::string, std::string, std::less<>> table, const std::string& path) {
    const auto fault = [&](const std::string& what) { return AppFile{{}, path + ": " + what}; };
    const auto [text, unread] = readFileAt(path);
    // `unread` is the errno value of the failed open or read, and 0 on success; an empty file
    // therefore gets past this and fails as JSON.
    if (unread != 0) return fault(std::string("cannot be read: ") + std::strerror(unread));
    // The JSON library would take a NUL for the end of the text.
    if (text.find('\0') != std::string::npos) return fault("holds a NUL byte");
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& e) {
        // Only the byte position is taken from the exception, which keeps the library's own text
        // out of the message.
        return fault("is not valid JSON at byte " + std::to_string(e.byte));
    }
    if (const auto wrong = read(document, table)) return fault(*wrong);
    return {std::move(table), std::nullopt};
}

AppFile appTable(std::string_view platform, const std::optional<std::string>& path) {
    // No path means no file is touched, so this case cannot give a fault.
    if (!path) return {managedBundles(platform), std::nullopt};
    return withAppFile(managedBundles(platform), *path);
}

}  // namespace axb
