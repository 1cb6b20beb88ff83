#include "core/stop_signal.hpp"

#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace axb {
namespace {

// The one piece of global state: what a signal handler may touch.
volatile std::sig_atomic_t stopRaised = 0;
int stopPipe[2] = {-1, -1};

extern "C" void onStop(int) {
    stopRaised = 1;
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

bool StopSignal::raised() { return stopRaised != 0; }

int StopSignal::fd() { return stopPipe[0]; }

}  // namespace axb
