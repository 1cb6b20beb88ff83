// axbridge: the request loop on the real desktop (macOS, or X11 elsewhere).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bin/options.hpp"
#include "io/app_file.hpp"
#include "io/stop_signal.hpp"
#include "session/serve.hpp"
#include "snapshot/snapshot.hpp"
#if defined(__APPLE__)
#include "platform/macos/desktop.hpp"
#else
#include "platform/x11/desktop.hpp"
#endif

namespace {

// An argument no option takes, or the value an option refused (and why).
int refuse(std::string_view arg, std::string_view reason = {}) {
    // With no reason, "--bogus" gives "unknown argument '--bogus'". With one, the text reads
    // "--max-elements: '0' is not a whole number from 1 up".
    const std::string why = reason.empty() ? "unknown argument '" + std::string(arg) + "'"
                                           : std::string(arg) + ": " + std::string(reason);
    std::fprintf(stderr,
                 "axbridge: %s; usage: axbridge [--version | [--apps FILE] [--journal PATH | --recover PATH | "
                 "--snapshot [--redact] [--max-elements N]]]\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    axb::StopSignal::install();
    // Recognised only as the sole argument. It is not among the options below, so beside others it
    // is refused as unknown.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("axbridge %s\n", AXBRIDGE_VERSION);
        return 0;
    }
    axb::cli::SnapshotArguments snapshot;
    axb::cli::JournalArguments journal;
    std::optional<std::string> appsPath;
    // The options write through references into the three variables above, which must outlive them
    // and hold their final values only once reading has ended.
    auto options = axb::cli::snapshotOptions(snapshot);
    for (auto& option : axb::cli::journalOptions(journal)) options.push_back(std::move(option));
    options.push_back(axb::cli::path("--apps", appsPath));
    if (const auto refusal = axb::cli::readArguments({argv + 1, argv + argc}, options)) {
        // An empty option name marks an argument that nothing took; otherwise the option is named
        // together with the value it refused.
        if (refusal->option.empty()) return refuse(refusal->argument);
        return refuse(refusal->option, "'" + refusal->argument + "' " + refusal->reason);
    }
    // The snapshot options mean nothing without it, and a snapshot keeps no journal.
    if (!snapshot.requested && !snapshot.firstModifier.empty()) return refuse(snapshot.firstModifier);
    if (snapshot.requested && journal.given()) return refuse("--snapshot");
#if defined(__APPLE__)
    axb::macos::Desktop desktop;
#else
    axb::x11::Desktop desktop(axb::StopSignal::fd());
#endif
    // Comes after the desktop is built, since the desktop supplies the platform name the table is
    // made for.
    axb::AppFile apps = axb::appTable(desktop.platform(), appsPath);
    if (apps.fault) {
        std::fprintf(stderr, "axbridge: %s\n", apps.fault->c_str());
        return 2;
    }
    // Recovery is tested before the snapshot, but the two cannot meet here because that pair was
    // refused above. Without either, the request loop runs on standard input and output, with an
    // empty journal path when none was given.
    if (!journal.recovering.empty()) return axb::recover(desktop, std::move(apps.table), journal.recovering);
    if (!snapshot.requested) return axb::serve(desktop, std::move(apps.table), 0, 1, journal.journal);
#if defined(__APPLE__)
    // The body's result leaves the pool through this variable, which reads as failure until the
    // body sets it.
    int status = 1;
    desktop.inAutoreleasePool([&] { status = axb::writeSnapshot(desktop, std::move(apps.table), snapshot.options); });
    return status;
#else
    return axb::writeSnapshot(desktop, std::move(apps.table), snapshot.options);
#endif
}
