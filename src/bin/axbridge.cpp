// axbridge: the request loop on the real desktop (macOS, or X11 elsewhere).
#include <cstdio>
#include <string>
#include <string_view>

#include "session/serve.hpp"
#include "snapshot/snapshot.hpp"
#include "io/stop_signal.hpp"
#if defined(__APPLE__)
#include "platform/macos/desktop.hpp"
#else
#include "platform/x11/desktop.hpp"
#endif

namespace {

int refuse(const char* arg) {
    std::fprintf(stderr,
                 "axbridge: unknown argument '%s'; usage: axbridge [--version | --journal PATH | --recover PATH | "
                 "--snapshot [--redact] [--max-elements N]]\n",
                 arg);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    axb::StopSignal::install();
    bool snapshotting = false;
    const char* snapshotOption = nullptr;
    std::string journal;
    std::string recovering;
    axb::SnapshotOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version" && argc == 2) {
            std::printf("axbridge %s\n", AXBRIDGE_VERSION);
            return 0;
        }
        if (arg == "--snapshot") {
            snapshotting = true;
        } else if (arg == "--redact") {
            snapshotOption = argv[i];
            options.redact = true;
        } else if (arg == "--max-elements" && i + 1 < argc) {
            snapshotOption = argv[i];
            const auto count = axb::elementCount(argv[++i]);
            if (!count) return refuse(argv[i]);
            options.maxElements = *count;
        } else if ((arg == "--journal" || arg == "--recover") && i + 1 < argc && *argv[i + 1] &&
                   journal.empty() && recovering.empty()) {
            (arg == "--journal" ? journal : recovering) = argv[++i];
        } else {
            return refuse(argv[i]);
        }
    }
    // The snapshot options mean nothing without it, and a snapshot keeps no journal.
    if (!snapshotting && snapshotOption) return refuse(snapshotOption);
    if (snapshotting && (!journal.empty() || !recovering.empty())) return refuse("--snapshot");
#if defined(__APPLE__)
    axb::macos::Desktop desktop;
#else
    axb::x11::Desktop desktop;
#endif
    if (!recovering.empty()) return axb::recover(desktop, recovering);
    if (!snapshotting) return axb::serve(desktop, 0, 1, journal);
#if defined(__APPLE__)
    int status = 1;
    desktop.inAutoreleasePool([&] { status = axb::writeSnapshot(desktop, options); });
    return status;
#else
    return axb::writeSnapshot(desktop, options);
#endif
}
