// axbridge: the request loop on the real macOS desktop.
#include "core/serve.hpp"
#include "platform/macos/desktop.hpp"

int main() {
    axb::macos::Desktop desktop;
    return axb::serve(desktop, 0, 1);
}
