#include "io/output.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "io/stop_signal.hpp"
#include "io/wait.hpp"

namespace axb {
namespace {

// Once poll says writable, a pipe takes this much without blocking; a longer
// write to a blocking pipe could block again, out of reach of a stop signal.
constexpr std::size_t chunk = PIPE_BUF;

// Whether a write now cannot block. Poll may say full where a write still
// fits (a pipe's last page with room); on a non-blocking output the write
// itself tells, failing with EAGAIN where it would block.
bool writesAtOnce(int fd) {
    if (readyNow(fd, Direction::write)) return true;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

}  // namespace

void Output::writeLine(std::string_view text) {
    // The text and its line feed in one write, without copying the text.
    std::string_view pieces[2] = {text, "\n"};
    std::size_t first = text.empty() ? 1 : 0;
    while (first < 2) {
        // Until a stop, the write goes first, whole, and a stop interrupts it
        // where it blocks. After one, only what the output takes at once is
        // written: a look first, then no more than surely fits.
        const bool stopped = StopSignal::raised();
        if (stopped && !writesAtOnce(fd_)) return;
        iovec parts[2];
        int count = 0;
        std::size_t room = stopped ? chunk : static_cast<std::size_t>(std::numeric_limits<ssize_t>::max());
        for (std::size_t i = first; i < 2 && room > 0; ++i) {
            const std::size_t take = std::min(pieces[i].size(), room);
            parts[count++] = {const_cast<char*>(pieces[i].data()), take};
            room -= take;
        }
        const ssize_t written =
            stopped ? ::writev(fd_, parts, count) : StopSignal::unlessStopped(::writev, fd_, parts, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd_, Direction::write) == Waited::ready) continue;
            return;
        }
        auto done = static_cast<std::size_t>(written);
        while (first < 2 && done >= pieces[first].size()) {
            done -= pieces[first].size();
            ++first;
        }
        if (first < 2) pieces[first].remove_prefix(done);
    }
}

}  // namespace axb
