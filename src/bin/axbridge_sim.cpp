/*
 * Runs the bridge against a simulated desktop described by a scenario file. Arguments, application
 * table and scenario are checked in turn, and the output files are opened before the desktop
 * exists, so a bad input ends the process with status 2 before any session starts. One of
 * snapshot, recovery or request loop then runs, with trace records written as they come and the
 * final state written after it.
 */
#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/uio.h>

#include "bin/options.hpp"
#include "io/app_file.hpp"
#include "io/encode.hpp"
#include "io/file_contents.hpp"
#include "io/memory_check.hpp"
#include "io/stop_signal.hpp"
#include "platform/sim/desktop.hpp"
#include "session/serve.hpp"
#include "snapshot/snapshot.hpp"

namespace {

constexpr std::string_view usage =
    "usage: axbridge-sim SCENARIO.json [--trace TRACE.jsonl] [--final FINAL.json] [--apps FILE] "
    "[--journal PATH | --recover PATH | --snapshot [--redact] [--max-elements N]] | --version | --help";

// The owning pointer calls this only for a file that is open, so fclose never gets null.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One line on standard error, written without allocating: it also reports
// running out of memory.
void say(std::initializer_list<std::string_view> message) {
    // Two of the six slots go to the prefix and the newline, leaving four for the message; further
    // pieces would be dropped, the newline among them.
    std::array<iovec, 6> parts{};
    std::size_t count = 0;
    const auto add = [&](std::string_view text) {
        if (count < parts.size()) parts[count++] = {const_cast<char*>(text.data()), text.size()};
    };
    add("axbridge-sim: ");
    for (const auto text : message) add(text);
    add("\n");
    [[maybe_unused]] const auto ignored = ::writev(2, parts.data(), static_cast<int>(count));
}

// std::exit does not destroy the caller's locals. Each use comes either before the desktop is
// built or after the stack has unwound, so no desktop is left half way.
[[noreturn]] void quit(std::string_view message) {
    say({message});
    std::exit(2);
}

// Opening for writing empties an existing file at once, even if the run fails later.
File openForWriting(const std::string& path) {
    File file(std::fopen(path.c_str(), "w"));
    if (!file) quit(path + ": cannot be written");
    return file;
}

int run(int argc, char** argv) {
    std::string scenarioPath;
    std::string tracePath;
    std::string finalPath;
    axb::cli::SnapshotArguments snapshot;
    axb::cli::JournalArguments journal;
    std::string_view ending;
    auto options = axb::cli::snapshotOptions(snapshot);
    for (auto& option : axb::cli::journalOptions(journal)) options.push_back(std::move(option));
    // Reading stops at one of these, so "--help --bogus" prints the usage, while "--bogus --help"
    // is refused at the first argument.
    for (const std::string_view name : {"--help", "-h", "--version"})
        options.push_back(axb::cli::ending(name, [&ending, name] { ending = name; }));
    options.push_back(axb::cli::path("--trace", tracePath));
    options.push_back(axb::cli::path("--final", finalPath));
    std::optional<std::string> appsPath;
    options.push_back(axb::cli::path("--apps", appsPath));
    // Takes the first argument that is neither empty nor led by a dash as the scenario. A second
    // one returns false and is reported as unknown.
    const auto refusal = axb::cli::readArguments({argv + 1, argv + argc}, options, [&](std::string_view arg) {
        if (arg.empty() || arg[0] == '-' || !scenarioPath.empty()) return false;
        scenarioPath = arg;
        return true;
    });
    if (refusal && !refusal->option.empty())
        quit(refusal->option + ": '" + refusal->argument + "' " + refusal->reason);
    if (refusal) quit("unknown argument '" + refusal->argument + "'; " + std::string(usage));
    if (ending == "--version") {
        std::printf("axbridge %s\n", AXBRIDGE_VERSION);
        return 0;
    }
    if (!ending.empty()) {
        // The view covers a whole string literal, so its data ends in a null as printf needs.
        std::printf("%s\n", usage.data());
        return 0;
    }
    if (scenarioPath.empty()) quit("no scenario given; " + std::string(usage));
    if (snapshot.requested && journal.given()) quit("a snapshot keeps no journal; " + std::string(usage));

    axb::AppFile apps = axb::appTable("simulated", appsPath);
    if (apps.fault) quit(*apps.fault);

    const auto scenarioFile = axb::readFileAt(scenarioPath);
    if (scenarioFile.error != 0) quit(scenarioPath + ": cannot be read");

    axb::sim::Scenario scenario;
    try {
        scenario = axb::sim::parseScenarioText(scenarioFile.text);
    } catch (const axb::sim::ScenarioError& e) {
        quit(scenarioPath + ": " + (e.path().empty() ? std::string() : e.path() + ": ") + e.what());
    }

    const File trace = tracePath.empty() ? File() : openForWriting(tracePath);
    const File final = finalPath.empty() ? File() : openForWriting(finalPath);

    axb::sim::TraceSink sink;
    if (trace) {
        // The sink holds a bare pointer; the owning file is declared before the desktop and so
        // closes after it. Flushing each record keeps those already written if the process is
        // killed.
        sink = [file = trace.get()](const nlohmann::json& record) {
            const std::string line = axb::encodeJson(record) + "\n";
            std::fwrite(line.data(), 1, line.size(), file);
            std::fflush(file);
        };
    }
    // Activations are recorded only when a final state was asked for, the one output here that
    // reads the desktop afterwards.
    axb::sim::Desktop desktop(std::move(scenario), sink,
                              final ? axb::sim::Desktop::Activations::recorded : axb::sim::Desktop::Activations::forgotten);
    // The order of the tests settles nothing between snapshot and recovery, which were refused
    // together above.
    const int status = snapshot.requested           ? axb::writeSnapshot(desktop, std::move(apps.table), snapshot.options)
                       : !journal.recovering.empty() ? axb::recover(desktop, std::move(apps.table), journal.recovering)
                                                     : axb::serve(desktop, std::move(apps.table), 0, 1, journal.journal);
    if (final) {
        try {
            // The text is complete before anything is written, so running out of memory while
            // building it leaves the file empty and the run's status unchanged.
            const std::string state = axb::encodeJson(desktop.finalState()) + "\n";
            std::fwrite(state.data(), 1, state.size(), final.get());
        } catch (const std::bad_alloc&) {
            say({finalPath, ": out of memory writing the final state"});
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // First thing: a stop that comes while a large scenario is read must not
    // kill the process.
    axb::StopSignal::install();
    // Checked before the arguments are read. The messages here are literals, so reporting the
    // failure needs no memory either.
    if (!axb::memoryToStart()) quit("out of memory at start-up");
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        quit("out of memory before the first request");
    }
}
