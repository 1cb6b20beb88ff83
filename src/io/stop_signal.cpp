#include "io/stop_signal.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <pthread.h>
#include <sys/select.h>
#include <unistd.h>

namespace axb {
namespace {

// The one piece of global state: what a signal handler may touch. Lock-free,
// since with AppKit's threads the handler may run on any thread.
std::atomic<bool> stopRaised{false};
std::atomic<int> wakeWrite{-1};
std::atomic<int> wakeRead{-1};
std::atomic<pthread_t> serving{};

// The buffers of the read or write the serving thread is about to make.
struct Exposed {
    iovec* parts;
    int count;
};
std::atomic<Exposed*> exposed{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<pthread_t>::is_always_lock_free && std::atomic<Exposed*>::is_always_lock_free);

extern "C" void onStop(int signal) {
    const int interrupted = errno;
    stopRaised.store(true);
    const int fd = wakeWrite.load();
    const char byte = 1;
    if (fd >= 0) {
        [[maybe_unused]] const auto ignored = ::write(fd, &byte, 1);
    }
    if (!pthread_equal(pthread_self(), serving.load())) {
        // Only a signal on the serving thread interrupts its read or write.
        ::pthread_kill(serving.load(), signal);
    } else if (Exposed* const call = exposed.load()) {
        // The call may not have entered the system yet: with nothing left to
        // move, it cannot block.
        for (int i = 0; i < call->count; ++i) call->parts[i].iov_len = 0;
    }
    errno = interrupted;
}

// A descriptor moved below FD_SETSIZE where there is room, so that a wait
// that needs select (terminals on macOS) can take it.
int low(int fd) {
    if (fd < FD_SETSIZE) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fd;
    if (moved >= FD_SETSIZE) {
        ::close(moved);
        return fd;
    }
    ::close(fd);
    return moved;
}

}  // namespace

void StopSignal::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    serving.store(::pthread_self());
    std::signal(SIGPIPE, SIG_IGN);
    // The handlers come first, whatever happens to the pipe. No SA_RESTART:
    // a read, write or wait that a stop interrupts returns and looks at the flag.
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);

    int ends[2];
    if (::pipe(ends) != 0) return;
    for (int& fd : ends) {
        fd = low(fd);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    wakeRead.store(ends[0]);
    wakeWrite.store(ends[1]);
    // A stop that came before the pipe existed must still wake the waits.
    if (stopRaised.load()) onStop(0);
}

bool StopSignal::raised() { return stopRaised.load(); }

int StopSignal::fd() { return wakeRead.load(); }

ssize_t StopSignal::unlessStopped(Call call, int fd, iovec* parts, int count) {
    Exposed mine{parts, count};
    // Exposed first, then the look at the flag: a stop before the look is
    // seen by it, one after it empties the parts.
    exposed.store(&mine);
    ssize_t done = -1;
    if (!stopRaised.load()) done = call(fd, parts, count);
    exposed.store(nullptr);
    if (done <= 0 && stopRaised.load()) {
        errno = EINTR;
        return -1;
    }
    return done;
}

}  // namespace axb
