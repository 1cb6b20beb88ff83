/*
 * Turns reads from a descriptor into single lines. next() feeds the unread part of the buffer to
 * the assembler and calls fill() once that part is used up, so one read can serve several lines
 * and one line can span several reads.
 */
#include "io/line_reader.hpp"

#include <cerrno>

#include <sys/uio.h>
#include <unistd.h>

#include "io/stop_signal.hpp"
#include "io/wait.hpp"

namespace axb {

bool LineReader::fill() {
    for (;;) {
        // The read goes first; only an input in non-blocking mode that has
        // nothing yet waits. A stop interrupts a read that blocks.
        iovec part{buffer_.get(), bufferSize};
        const ssize_t got = StopSignal::unlessStopped(::readv, fd_, &part, 1);
        // A signal that is not a stop only repeats the read; after a stop, EINTR falls through to
        // the false below.
        if (got < 0 && errno == EINTR && !StopSignal::raised()) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd_, Direction::read) != Waited::ready) return false;
            continue;
        }
        if (got <= 0) return false;
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
        return true;
    }
}

std::optional<std::string_view> LineReader::next() {
    for (;;) {
        if (StopSignal::raised() || ended_) return std::nullopt;
        if (begin_ == end_ && !fill()) {
            // Makes the end final: later calls return nothing without reading again.
            ended_ = true;
            if (StopSignal::raised() || !assembler_.pending()) return std::nullopt;
            return assembler_.finish();
        }
        bool complete = false;
        begin_ += assembler_.feed(std::string_view(buffer_.get() + begin_, end_ - begin_), complete);
        if (complete) return assembler_.take();
    }
}

}  // namespace axb
