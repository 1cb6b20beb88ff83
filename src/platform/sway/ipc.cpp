/*
 * Exchanges messages with sway over its Unix socket and finds that socket's path. A call writes
 * one framed message, reads a header of fixed size, then as many payload bytes as the header
 * announces, and parses them as JSON. The descriptor is non-blocking: sends and reads are tried
 * first and wait in poll only when the kernel has no room or no data. One end time, taken when the
 * call starts, bounds the send and both reads together. A step that fails after connecting closes
 * the descriptor, so the next call begins on a fresh stream.
 */
#include "platform/sway/ipc.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace axb::sway {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `end` for poll, at least 1 while any is left, so
// that a deadline is never cut to no wait at all.
int leftMs(Clock::time_point end) {
    // Rounding up turns 0.3 ms into 1. The cap keeps the cast within int: 3e9 ms would not fit,
    // and after a capped wait await polls again for the rest.
    const auto left = std::chrono::duration<double, std::milli>(end - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min(std::ceil(left), 1e9));
}

// `late` means that the deadline passed, which call reports as timedOut; `failed` covers every
// other error.
enum class Io { done, failed, late };

// Waits until the socket is ready for `events`, or the deadline.
Io await(int fd, short events, Clock::time_point end) {
    // The time left is worked out anew each round, so signals cannot stretch the wait. A poll that
    // runs out returns 0 and falls through to the next round, which ends as late.
    for (;;) {
        const int ms = leftMs(end);
        if (ms == 0) return Io::late;
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Io::failed;
        // A hang-up or socket error also counts as ready: the send or recv tried next reports it.
        if (ready > 0) return Io::done;
    }
}

Io sendAll(int fd, std::string_view bytes, Clock::time_point end) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default
        // ends the process; with it the send fails with EPIPE.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const Io waited = await(fd, POLLOUT, end); waited != Io::done) return waited;
        } else {
            return Io::failed;
        }
    }
    return Io::done;
}

// Reads exactly `size` bytes into `out`; an end of stream before is a failure.
Io receive(int fd, std::size_t size, std::string& out, Clock::time_point end) {
    out.resize(size);
    std::size_t got = 0;
    // A size of 0 returns done without touching the socket.
    while (got < size) {
        const ssize_t read = ::recv(fd, out.data() + got, size - got, 0);
        if (read > 0) {
            got += static_cast<std::size_t>(read);
        } else if (read < 0 && errno == EINTR) {
            continue;
        } else if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const Io waited = await(fd, POLLIN, end); waited != Io::done) return waited;
        } else {
            return Io::failed;
        }
    }
    return Io::done;
}

void put32(std::string& out, std::uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    out.append(bytes, sizeof bytes);
}

std::uint32_t get32(std::string_view bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// The pid in a socket's name `sway-ipc.<uid>.<pid>.sock`, when it is one.
std::optional<long> socketPid(std::string_view name) {
    constexpr std::string_view prefix = "sway-ipc.";
    constexpr std::string_view suffix = ".sock";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    name.remove_suffix(suffix.size());
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string pid(name.substr(dot + 1));
    // For `sway-ipc.1000.4321.sock` the text left is `4321`. At most nine digits keep the number
    // below 1e9, so neither strtol nor the later cast to pid_t overflows.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) return std::nullopt;
    return std::strtol(pid.c_str(), nullptr, 10);
}

// Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does, under
// another user. Zero and negative values would address process groups, hence the first test.
bool running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::string encodeMessage(std::uint32_t type, std::string_view payload) {
    std::string out(magic);
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, type);
    out.append(payload);
    return out;
}

std::optional<Header> decodeHeader(std::string_view bytes) {
    if (bytes.size() < headerSize || bytes.substr(0, magic.size()) != magic) return std::nullopt;
    // The length sits at offset 6, right after the magic, and the type at offset 10. The size test
    // above has to come first, since get32 reads four bytes unchecked.
    const Header header{get32(bytes.substr(magic.size())), get32(bytes.substr(magic.size() + 4))};
    // Refused here, before receive sizes its buffer by this number.
    if (header.length > maximumPayload) return std::nullopt;
    return header;
}

Ipc::Ipc(std::string path, double deadlineSeconds) : path_(std::move(path)), deadline_(deadlineSeconds) {}

Ipc::~Ipc() { close(); }

bool Ipc::connect() {
    // An open descriptor is reused without asking whether sway is still there; if it has gone, the
    // send or read of this call fails and closes it.
    if (fd_ >= 0) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero, which the zeroed address supplies.
    if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int status = 0;
    do {
        status = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (status < 0 && errno == EINTR);
    if (status < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool Ipc::open() const {
    if (fd_ < 0) return false;
    // The zero timeout makes poll return at once. A poll error counts as not open too.
    pollfd watched{fd_, POLLIN, 0};
    // Between calls sway sends nothing: anything readable is its hang-up.
    return ::poll(&watched, 1, 0) == 0;
}

void Ipc::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Reply Ipc::call(MessageType type, std::string_view payload) {
    // Taken before connecting, so that slow steps share one allowance instead of each getting a
    // full one.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_));
    if (!connect()) return {};
    const auto code = static_cast<std::uint32_t>(type);
    const auto fail = [&](Io io) {
        // Bytes of a half-read reply would otherwise be taken for the next call's header.
        close();
        return Reply{io == Io::late ? Outcome::timedOut : Outcome::failed, {}};
    };
    if (const Io sent = sendAll(fd_, encodeMessage(code, payload), end); sent != Io::done) return fail(sent);
    std::string head;
    if (const Io got = receive(fd_, headerSize, head, end); got != Io::done) return fail(got);
    const auto header = decodeHeader(head);
    // No subscription is made on this connection: a reply of another type
    // (an event among them) is not the answer to this call.
    if (!header || header->type != code) return fail(Io::failed);
    std::string body;
    if (const Io got = receive(fd_, header->length, body, end); got != Io::done) return fail(got);
    // With `false` as third argument the parser returns a discarded value on bad JSON instead of
    // throwing.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return fail(Io::failed);
    return {Outcome::answered, std::move(parsed)};
}

std::optional<std::string> socketPath(const char* swaysock, const char* runtimeDir) {
    // A set variable is taken as it is, without checking that a socket exists there.
    if (swaysock && *swaysock) return std::string(swaysock);
    if (!runtimeDir || !*runtimeDir) return std::nullopt;
    DIR* folder = ::opendir(runtimeDir);
    if (!folder) return std::nullopt;
    std::optional<std::string> newest;
    timespec newestTime{};
    while (const dirent* entry = ::readdir(folder)) {
        const auto pid = socketPid(entry->d_name);
        if (!pid || !running(*pid)) continue;
        const std::string path = std::string(runtimeDir) + "/" + entry->d_name;
        struct stat facts{};
        // The entry may vanish between readdir and stat; it is then skipped like one that is no
        // socket.
        if (::stat(path.c_str(), &facts) != 0 || !S_ISSOCK(facts.st_mode)) continue;
        const timespec time = facts.st_mtim;
        // Nanoseconds decide only between equal seconds. On a full tie the entry found first
        // stays.
        if (!newest || time.tv_sec > newestTime.tv_sec ||
            (time.tv_sec == newestTime.tv_sec && time.tv_nsec > newestTime.tv_nsec)) {
            newest = path;
            newestTime = time;
        }
    }
    ::closedir(folder);
    return newest;
}

}  // namespace axb::sway
