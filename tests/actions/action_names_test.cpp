// The action names that the protocol schema and both client libraries know
// are the dispatcher's table's, so none of them offers an action the process
// does not have or misses one it has.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/table.hpp"

namespace axb {
namespace {

using Names = std::set<std::string, std::less<>>;

const std::filesystem::path sourceDir = AXBRIDGE_SOURCE_DIR;

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) ADD_FAILURE() << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Names tableNames() {
    Names names;
    for (const Action& action : actionTable()) names.emplace(action.name);
    return names;
}

// The "action" of each request kind the schema allows: a const or an enum.
Names schemaNames() {
    const auto schema = nlohmann::json::parse(read(sourceDir / "docs/protocol.schema.json"));
    const auto& defs = schema.at("$defs");
    Names names;
    for (const auto& kind : defs.at("request").at("anyOf")) {
        const std::string ref = kind.at("$ref");
        const auto& action = defs.at(ref.substr(ref.rfind('/') + 1)).at("properties").at("action");
        if (action.contains("const")) names.insert(action.at("const").get<std::string>());
        for (const auto& name : action.value("enum", nlohmann::json::array())) names.insert(name.get<std::string>());
    }
    return names;
}

// Both clients send every action through their `call` method, its name the
// first argument as a string literal: call('fit', ...), call<T>('displays', ...), call("fit", ...).
Names clientNames(const std::filesystem::path& folder, const std::string& extension) {
    static const std::regex literalCall(R"(\bcall(?:<[^(]*>)?\(\s*(['"])([^'"]*)\1)");
    Names names;
    for (const auto& file : std::filesystem::directory_iterator(sourceDir / folder)) {
        if (file.path().extension() != extension) continue;
        const std::string text = read(file.path());
        for (std::sregex_iterator it(text.begin(), text.end(), literalCall), end; it != end; ++it)
            names.insert((*it)[2]);
    }
    return names;
}

// One line per name that is on one side only.
std::string differences(const std::string& where, const Names& found, const Names& table) {
    std::string out;
    for (const std::string& name : found)
        if (!table.contains(name)) out += where + " names \"" + name + "\", which is not in the table of actions\n";
    for (const std::string& name : table)
        if (!found.contains(name)) out += where + " lacks \"" + name + "\", which is in the table of actions\n";
    return out;
}

TEST(ActionNames, NoNameTwiceInTheTable) {
    EXPECT_EQ(tableNames().size(), actionTable().size());
}

TEST(ActionNames, SchemaAndBothClientsNameExactlyTheTablesActions) {
    const Names table = tableNames();
    const std::pair<std::string, Names> sources[] = {
        {"docs/protocol.schema.json", schemaNames()},
        {"clients/node/src/*.ts", clientNames("clients/node/src", ".ts")},
        {"clients/python/src/axbridge_client/*.py", clientNames("clients/python/src/axbridge_client", ".py")},
    };
    for (const auto& [where, names] : sources) {
        const std::string differ = differences(where, names, table);
        EXPECT_TRUE(differ.empty()) << differ;
    }
}

}  // namespace
}  // namespace axb
