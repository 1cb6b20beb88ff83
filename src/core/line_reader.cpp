/*
 * Turns the bytes of a descriptor into lines. next() hands the unread part of the buffer, from
 * begin_ to end_, to the assembler and calls fill() once that part is used up. With a stop
 * descriptor, fill() waits for both in select, so a stop signal wakes it even when no input comes.
 */
#include "core/line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <sys/select.h>
#include <unistd.h>

#include "core/stop_signal.hpp"

namespace axb {

LineReader::LineReader(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

bool LineReader::fill() {
    for (;;) {
        if (stopFd_ >= 0) {
            // select, not poll: poll does not take terminals on macOS.
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd_, &readable);
            FD_SET(stopFd_, &readable);
            const int ready = ::select(std::max(fd_, stopFd_) + 1, &readable, nullptr, nullptr, nullptr);
            if (ready < 0 && errno != EINTR) return false;
            // Looked at before the result of select, since an interrupted wait (EINTR) may be the
            // stop signal itself.
            if (StopSignal::raised()) return false;
            if (ready <= 0) continue;
        }
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
        return true;
    }
}

bool LineReader::next(std::string& line) {
    for (;;) {
        if (StopSignal::raised() || ended_) return false;
        if (begin_ == end_ && !fill()) {
            ended_ = true;
            // Input that ends without a line feed still gives its last line; ended_ is already
            // set, so the call after that answers false.
            if (StopSignal::raised() || !assembler_.pending()) return false;
            line = assembler_.finish();
            return true;
        }
        bool complete = false;
        // feed stops just after a line feed. With "a\nb\n" in the buffer, begin_ moves by 2 and
        // "b\n" waits for the next call.
        begin_ += assembler_.feed(std::string_view(buffer_.data() + begin_, end_ - begin_), complete);
        if (complete) {
            line = assembler_.take();
            return true;
        }
    }
}

}  // namespace axb
