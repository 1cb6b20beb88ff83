// axbridge: the request loop on the real macOS desktop.
#include "core/serve.hpp"
#include "core/stop_signal.hpp"
#include "platform/macos/desktop.hpp"

int main() {
    axb::StopSignal::install();
    axb::macos::Desktop desktop;
    return axb::serve(desktop, 0, 1);
}
