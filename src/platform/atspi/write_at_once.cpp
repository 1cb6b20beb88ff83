/*
 * Hands a line to a descriptor without waiting: sockets by a non-blocking send, all else by a
 * zero-timeout poll before a single write.
 */
#include "platform/atspi/write_at_once.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace axb::atspi {

bool writeAtOnce(int fd, std::string_view line) {
    // A longer line is cut, and true then means that the cut part went out.
    const std::size_t size = std::min<std::size_t>(line.size(), PIPE_BUF);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    if (S_ISSOCK(status.st_mode)) {
        ssize_t sent = 0;
        do sent = ::send(fd, line.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent == static_cast<ssize_t>(size);
    }
    // A pipe with room takes PIPE_BUF bytes in one write without waiting.
    pollfd ready{fd, POLLOUT, 0};
    // POLLERR beside POLLOUT, as when a pipe's reader is gone, fails this exact match too, so no
    // write is tried.
    if (::poll(&ready, 1, 0) != 1 || ready.revents != POLLOUT) return false;
    return ::write(fd, line.data(), size) == static_cast<ssize_t>(size);
}

}  // namespace axb::atspi
