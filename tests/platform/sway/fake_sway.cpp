/*
 * Serves scripted answers to i3-ipc messages on a Unix socket, from a thread of its own. The
 * constructor listens and starts serve, which takes one connection at a time and hands it to
 * serveConnection; that reads a header and its payload, records the payload, asks the handler and
 * carries out the answer. Each wait goes through readable, which also watches the stop pipe, so
 * the destructor can end the thread at whatever point it is blocked.
 */
#include "platform/sway/fake_sway.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/sway/ipc.hpp"

namespace axb::test {
namespace {

// Waits until fd is readable; false once the stop pipe is.
bool readable(int fd, int stop) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    // A poll that fails, as when a signal interrupts it, has told nothing about either descriptor
    // and is repeated.
    while (::poll(watched, 2, -1) < 0) {
    }
    // A closed or broken connection also gives true here; the recv that follows then reports the
    // end.
    return (watched[1].revents & POLLIN) == 0;
}

// Reads `size` bytes; false at the end of the stream or once stopped.
bool readExactly(int fd, int stop, std::string& out, std::size_t size) {
    out.resize(size);
    std::size_t got = 0;
    // A size of 0 returns true without waiting, which is how a message with an empty payload gets
    // through.
    while (got < size) {
        if (!readable(fd, stop)) return false;
        const ssize_t n = ::recv(fd, out.data() + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FakeAnswer reply(std::uint32_t type, const std::string& payload) {
    return {FakeAnswer::Kind::bytes, sway::encodeMessage(type, payload), 0};
}

FakeSway::FakeSway(Handler handler) : path_(folder_ / "sway-ipc.sock"), handler_(std::move(handler)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe(stop_) != 0)
        throw std::runtime_error("the fake sway socket cannot listen at " + path_);
    // Started last, as serve uses the listener and the stop pipe at once.
    thread_ = std::thread([this] { serve(); });
}

FakeSway::~FakeSway() {
    const char byte = 0;
    // The byte is never read, so the pipe stays readable and each later wait sees it too, first in
    // the connection and then in serve. The descriptors are closed after the join, when the thread
    // no longer uses them.
    if (::write(stop_[1], &byte, 1) != 1) std::abort();
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
}

std::vector<std::string> FakeSway::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeSway::serve() {
    while (readable(listener_, stop_[0])) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        serveConnection(fd);
        ::close(fd);
    }
}

void FakeSway::serveConnection(int fd) {
    for (;;) {
        std::string head;
        std::string payload;
        if (!readExactly(fd, stop_[0], head, sway::headerSize)) return;
        const auto header = sway::decodeHeader(head);
        if (!header || !readExactly(fd, stop_[0], payload, header->length)) return;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so messages that get no answer count as received
            // too.
            received_.push_back(payload);
        }
        const FakeAnswer answer = handler_(header->type, payload);
        if (answer.kind == FakeAnswer::Kind::hangUp) return;
        if (answer.kind == FakeAnswer::Kind::stall) {
            // Reads on, answers nothing, until the test ends or the client leaves.
            std::string ignored;
            while (readExactly(fd, stop_[0], ignored, 1)) {
            }
            return;
        }
        const std::size_t piece = answer.piece ? answer.piece : answer.bytes.size();
        // With a piece of 3, eight bytes go out as 3, 3 and 2. Empty bytes skip the loop, which
        // matters because the step would then be 0. MSG_NOSIGNAL turns a client that has left into
        // an error instead of a SIGPIPE that ends the test program.
        for (std::size_t at = 0; at < answer.bytes.size(); at += piece)
            if (::send(fd, answer.bytes.data() + at, std::min(piece, answer.bytes.size() - at), MSG_NOSIGNAL) < 0)
                return;
        if (answer.thenHangUp) return;
    }
}

}  // namespace axb::test
