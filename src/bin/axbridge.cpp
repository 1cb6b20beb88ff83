// axbridge: the request loop on the real desktop (macOS, or X11 elsewhere).
#include <cstdio>
#include <string_view>

#include "core/serve.hpp"
#include "core/stop_signal.hpp"
#if defined(__APPLE__)
#include "platform/macos/desktop.hpp"
#else
#include "platform/x11/desktop.hpp"
#endif

int main(int argc, char** argv) {
    axb::StopSignal::install();
    if (argc > 1) {
        const std::string_view arg = argv[1];
        if (arg == "--version" && argc == 2) {
            std::printf("axbridge %s\n", AXBRIDGE_VERSION);
            return 0;
        }
        std::fprintf(stderr, "axbridge: unknown argument '%s'; usage: axbridge [--version]\n",
                     arg == "--version" ? argv[2] : argv[1]);
        return 2;
    }
#if defined(__APPLE__)
    axb::macos::Desktop desktop;
#else
    axb::x11::Desktop desktop;
#endif
    return axb::serve(desktop, 0, 1);
}
