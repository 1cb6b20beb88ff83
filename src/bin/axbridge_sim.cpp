#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "io/encode.hpp"
#include "io/memory_check.hpp"
#include "session/serve.hpp"
#include "snapshot/snapshot.hpp"
#include "io/stop_signal.hpp"
#include "platform/sim/desktop.hpp"

namespace {

constexpr std::string_view usage =
    "usage: axbridge-sim SCENARIO.json [--trace TRACE.jsonl] [--final FINAL.json] "
    "[--journal PATH | --recover PATH | --snapshot [--redact] [--max-elements N]] | --version | --help";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One line on standard error, written without allocating: it also reports
// running out of memory.
void say(std::initializer_list<std::string_view> message) {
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

[[noreturn]] void quit(std::string_view message) {
    say({message});
    std::exit(2);
}

// The whole file; nothing when it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path) {
    int fd = -1;
    // A stop signal does not restart the call (the handlers say so): a
    // scenario behind a pipe is still opened.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

File openForWriting(const std::string& path) {
    File file(std::fopen(path.c_str(), "w"));
    if (!file) quit(path + ": cannot be written");
    return file;
}

int run(int argc, char** argv) {
    std::string scenarioPath;
    std::string tracePath;
    std::string finalPath;
    std::string journal;
    std::string recovering;
    bool snapshotting = false;
    axb::SnapshotOptions snapshotOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n", usage.data());
            std::exit(0);
        }
        if (arg == "--version") {
            std::printf("axbridge %s\n", AXBRIDGE_VERSION);
            std::exit(0);
        }
        if (arg == "--snapshot" && journal.empty() && recovering.empty()) {
            snapshotting = true;
        } else if (arg == "--redact") {
            snapshotOptions.redact = true;
        } else if (arg == "--max-elements" && i + 1 < argc) {
            const auto count = axb::elementCount(argv[++i]);
            if (!count) quit("--max-elements: '" + std::string(argv[i]) + "' is not a whole number from 1 up");
            snapshotOptions.maxElements = *count;
        } else if ((arg == "--trace" || arg == "--final") && i + 1 < argc) {
            (arg == "--trace" ? tracePath : finalPath) = argv[++i];
        } else if ((arg == "--journal" || arg == "--recover") && i + 1 < argc && *argv[i + 1] && journal.empty() &&
                   recovering.empty() && !snapshotting) {
            (arg == "--journal" ? journal : recovering) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && scenarioPath.empty()) {
            scenarioPath = arg;
        } else {
            quit("unknown argument '" + std::string(arg) + "'; " + std::string(usage));
        }
    }
    if (scenarioPath.empty()) quit("no scenario given; " + std::string(usage));

    const auto text = readFile(scenarioPath);
    if (!text) quit(scenarioPath + ": cannot be read");

    axb::sim::Scenario scenario;
    try {
        scenario = axb::sim::parseScenarioText(*text);
    } catch (const axb::sim::ScenarioError& e) {
        quit(scenarioPath + ": " + (e.path().empty() ? std::string() : e.path() + ": ") + e.what());
    }

    const File trace = tracePath.empty() ? File() : openForWriting(tracePath);
    const File final = finalPath.empty() ? File() : openForWriting(finalPath);

    axb::sim::TraceSink sink;
    if (trace) {
        sink = [file = trace.get()](const nlohmann::json& record) {
            const std::string line = axb::encodeJson(record) + "\n";
            std::fwrite(line.data(), 1, line.size(), file);
            std::fflush(file);
        };
    }
    axb::sim::Desktop desktop(std::move(scenario), sink,
                              final ? axb::sim::Desktop::Activations::recorded : axb::sim::Desktop::Activations::forgotten);
    const int status = snapshotting           ? axb::writeSnapshot(desktop, snapshotOptions)
                       : !recovering.empty() ? axb::recover(desktop, recovering)
                                             : axb::serve(desktop, 0, 1, journal);
    if (final) {
        try {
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
    if (!axb::memoryToStart()) quit("out of memory at start-up");
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        quit("out of memory before the first request");
    }
}
