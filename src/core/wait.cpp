/*
 * Blocks until a descriptor can be read or written, or until a stop signal arrives. waitFor uses
 * poll where it can and hands terminals on macOS to selectFor; both also watch the stop
 * descriptor, and in both a raised stop wins over a ready descriptor.
 */
#include "core/wait.hpp"

#include <cerrno>

#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include "core/stop_signal.hpp"

namespace axb {
namespace {

// poll does not take terminals on macOS; select does, for low descriptors.
bool needsSelect([[maybe_unused]] int fd) {
#if defined(__APPLE__)
    return ::isatty(fd) != 0;
#else
    return false;
#endif
}

Waited selectFor(int fd, Direction direction, int stopFd) {
    // FD_SET on a descriptor of FD_SETSIZE or more would write outside the fd_set.
    if (fd >= FD_SETSIZE || stopFd >= FD_SETSIZE) return Waited::failed;
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(fd, direction == Direction::read ? &readable : &writable);
    if (stopFd >= 0) FD_SET(stopFd, &readable);
    // select wants the highest descriptor plus one: 6 for fd 0 and stopFd 5. A stopFd of -1 never
    // raises it.
    const int top = (fd > stopFd ? fd : stopFd) + 1;
    if (::select(top, &readable, &writable, nullptr, nullptr) < 0 && errno != EINTR) return Waited::failed;
    return StopSignal::raised() ? Waited::stopped : Waited::ready;
}

}  // namespace

// The FD_SETSIZE limit matters only to descriptors that must go through select.
bool canWaitFor(int fd) { return !needsSelect(fd) || (fd < FD_SETSIZE && StopSignal::fd() < FD_SETSIZE); }

Waited waitFor(int fd, Direction direction) {
    const int stopFd = StopSignal::fd();
    for (;;) {
        if (StopSignal::raised()) return Waited::stopped;
        if (needsSelect(fd)) return selectFor(fd, direction, stopFd);
        pollfd watched[2] = {{fd, static_cast<short>(direction == Direction::read ? POLLIN : POLLOUT), 0},
                             {stopFd, POLLIN, 0}};
        // Without a stop descriptor only the first entry is passed; -1 means no time limit.
        const int ready = ::poll(watched, stopFd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            // A signal without the self-pipe shows as EINTR; the flag tells.
            if (errno == EINTR || errno == EAGAIN) continue;
            return Waited::failed;
        }
        if (StopSignal::raised()) return Waited::stopped;
        // A descriptor that is not open would otherwise look ready, as its revents are not zero.
        if (watched[0].revents & POLLNVAL) return Waited::failed;
        // A hangup or an error counts as ready too, so the caller's own read or write gets to meet
        // it.
        if (watched[0].revents != 0) return Waited::ready;
    }
}

}  // namespace axb
