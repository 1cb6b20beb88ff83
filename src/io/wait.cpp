#include "io/wait.hpp"

#include <cerrno>

#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include "io/stop_signal.hpp"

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

enum class Look { ready, notYet, failed };

// One look at fd. With `block`, it waits until fd or the stop pipe (when
// there is one) is ready, or a signal interrupts; else it returns at once.
Look look(int fd, Direction direction, bool block, int stopFd) {
    if (needsSelect(fd)) {
        if (fd >= FD_SETSIZE || stopFd >= FD_SETSIZE) return Look::failed;
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        fd_set* const watched = direction == Direction::read ? &readable : &writable;
        FD_SET(fd, watched);
        const bool wakes = block && stopFd >= 0;
        if (wakes) FD_SET(stopFd, &readable);
        const int top = (wakes && stopFd > fd ? stopFd : fd) + 1;
        timeval now{};
        if (::select(top, &readable, &writable, nullptr, block ? nullptr : &now) < 0)
            return errno == EINTR ? Look::notYet : Look::failed;
        return FD_ISSET(fd, watched) ? Look::ready : Look::notYet;
    }
    pollfd watched[2] = {{fd, static_cast<short>(direction == Direction::read ? POLLIN : POLLOUT), 0},
                         {stopFd, POLLIN, 0}};
    if (::poll(watched, block && stopFd >= 0 ? 2 : 1, block ? -1 : 0) < 0)
        // A signal without the self-pipe shows as EINTR; the flag tells.
        return errno == EINTR || errno == EAGAIN ? Look::notYet : Look::failed;
    if (watched[0].revents & POLLNVAL) return Look::failed;
    return watched[0].revents != 0 ? Look::ready : Look::notYet;
}

}  // namespace

bool canWaitFor(int fd) { return !needsSelect(fd) || (fd < FD_SETSIZE && StopSignal::fd() < FD_SETSIZE); }

Waited waitFor(int fd, Direction direction) {
    const int stopFd = StopSignal::fd();
    for (;;) {
        if (StopSignal::raised()) return Waited::stopped;
        const Look seen = look(fd, direction, true, stopFd);
        if (seen == Look::failed) return Waited::failed;
        if (StopSignal::raised()) return Waited::stopped;
        if (seen == Look::ready) return Waited::ready;
    }
}

bool readyNow(int fd, Direction direction) { return look(fd, direction, false, -1) == Look::ready; }

}  // namespace axb
