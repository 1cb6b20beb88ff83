// axbridge: the request loop on the real desktop (macOS, or X11 elsewhere).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "io/app_file.hpp"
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
                 "axbridge: unknown argument '%s'; usage: axbridge [--version | [--apps FILE] [--snapshot [--redact] "
                 "[--max-elements N]]]\n",
                 arg);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    axb::StopSignal::install();
    bool snapshotting = false;
    axb::SnapshotOptions options;
    const char* snapshotOnly = nullptr;  // the first option that means nothing without --snapshot
    std::optional<std::string> appsPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version" && argc == 2) {
            std::printf("axbridge %s\n", AXBRIDGE_VERSION);
            return 0;
        }
        if (arg == "--snapshot") {
            snapshotting = true;
        } else if (arg == "--redact") {
            options.redact = true;
            if (!snapshotOnly) snapshotOnly = argv[i];
        } else if (arg == "--max-elements" && i + 1 < argc) {
            if (!snapshotOnly) snapshotOnly = argv[i];
            const auto count = axb::elementCount(argv[++i]);
            if (!count) return refuse(argv[i]);
            options.maxElements = *count;
        } else if (arg == "--apps" && i + 1 < argc) {
            appsPath = argv[++i];
        } else {
            return refuse(argv[i]);
        }
    }
    if (!snapshotting && snapshotOnly) return refuse(snapshotOnly);
#if defined(__APPLE__)
    axb::macos::Desktop desktop;
#else
    axb::x11::Desktop desktop;
#endif
    axb::AppFile apps = axb::appTable(desktop.platform(), appsPath);
    if (apps.fault) {
        std::fprintf(stderr, "axbridge: %s\n", apps.fault->c_str());
        return 2;
    }
    if (!snapshotting) return axb::serve(desktop, std::move(apps.table), 0, 1);
#if defined(__APPLE__)
    int status = 1;
    desktop.inAutoreleasePool([&] { status = axb::writeSnapshot(desktop, std::move(apps.table), options); });
    return status;
#else
    return axb::writeSnapshot(desktop, std::move(apps.table), options);
#endif
}
