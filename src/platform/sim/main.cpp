/*
 * Runs one simulated session: a scenario file is read and parsed, a Desktop is built from it, and
 * axb::serve drives that desktop and supplies the exit status. Bad arguments, an unreadable file
 * or a refused scenario end in quit with status 2 before serving starts. Trace records are written
 * during the session, the final state after it.
 */
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "core/serve.hpp"
#include "platform/sim/desktop.hpp"

namespace {

constexpr std::string_view usage = "usage: axbridge-sim SCENARIO.json [--trace TRACE.jsonl] [--final FINAL.json]";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void quit(const std::string& message) {
    std::cerr << "axbridge-sim: " << message << '\n';
    std::exit(2);
}

File openForWriting(const std::string& path) {
    File file(std::fopen(path.c_str(), "w"));
    if (!file) quit(path + ": cannot be written");
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenarioPath;
    std::string tracePath;
    std::string finalPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that comes last, with no value after it, falls through to quit, as does a
        // second scenario path. A repeated option keeps its last value.
        if ((arg == "--trace" || arg == "--final") && i + 1 < argc) {
            (arg == "--trace" ? tracePath : finalPath) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && scenarioPath.empty()) {
            scenarioPath = arg;
        } else {
            quit("unknown argument '" + std::string(arg) + "'; " + std::string(usage));
        }
    }
    if (scenarioPath.empty()) quit("no scenario given; " + std::string(usage));

    std::ifstream in(scenarioPath, std::ios::binary);
    std::stringstream text;
    if (!in || !(text << in.rdbuf())) quit(scenarioPath + ": cannot be read");

    axb::sim::Scenario scenario;
    try {
        scenario = axb::sim::parseScenarioText(text.str());
    } catch (const axb::sim::ScenarioError& e) {
        quit(scenarioPath + ": " + (e.path().empty() ? std::string("(top level)") : e.path()) + ": " + e.what());
    }

    // Mode "w" empties an existing file, so opening after the parse leaves earlier output intact
    // when the scenario is refused.
    const File trace = tracePath.empty() ? File() : openForWriting(tracePath);
    const File final = finalPath.empty() ? File() : openForWriting(finalPath);

    axb::sim::TraceSink sink;
    if (trace) {
        // The lambda borrows the FILE pointer: trace is declared before desktop and so is closed
        // after it. The flush keeps finished records if the process dies.
        sink = [file = trace.get()](const nlohmann::json& record) {
            const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            std::fwrite(line.data(), 1, line.size(), file);
            std::fflush(file);
        };
    }
    axb::sim::Desktop desktop(std::move(scenario), sink, final != nullptr);
    const int status = axb::serve(desktop, 0, 1);
    if (final) {
        const std::string state = desktop.finalState().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(state.data(), 1, state.size(), final.get());
    }
    return status;
}
