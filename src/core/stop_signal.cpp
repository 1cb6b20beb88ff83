#include "core/stop_signal.hpp"

#include <atomic>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace axb {
namespace {

// The one piece of global state: what a signal handler may touch.
// Lock-free, since with AppKit's threads the handler may run on any thread.
std::atomic<bool> stopRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int stopPipe[2] = {-1, -1};

extern "C" void onStop(int) {
    stopRaised.store(true);
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(stopPipe[1], &byte, 1);
}

}  // namespace

void StopSignal::install() {
    std::signal(SIGPIPE, SIG_IGN);
    if (stopPipe[0] >= 0) return;
    if (::pipe(stopPipe) != 0) return;
    for (const int fd : stopPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool StopSignal::raised() { return stopRaised.load(); }

int StopSignal::fd() { return stopPipe[0]; }

}  // namespace axb
