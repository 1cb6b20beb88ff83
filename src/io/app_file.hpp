#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace axb {

// An application table with the host's rows, or why the host's file was refused.
struct AppFile {
    std::map<std::string, std::string, std::less<>> table;
    std::optional<std::string> fault;  // one line: the file's path, then what is wrong
};

// "--apps FILE": the file holds exactly {"identities": {identity: kind, ...}},
// each kind one of the app kinds; its rows are added to `table`, replacing a
// row of the same identity.
AppFile withAppFile(std::map<std::string, std::string, std::less<>> table, const std::string& path);

// The table in force on the platform (the port's name): the built-in one,
// with the host's file when one is given.
AppFile appTable(std::string_view platform, const std::optional<std::string>& path);

}  // namespace axb
