#pragma once

// Pipes, children with a deadline, and threads asleep in the kernel, for the
// tests of the bytes in and out.
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "io/stop_signal.hpp"

namespace axb {

// Both ends of a pipe, closed at the end of the scope.
struct Pipe {
    int in = -1;
    int out = -1;
    explicit Pipe(bool nonBlockingOutput, bool nonBlockingInput = true) {
        int ends[2];
        if (::pipe(ends) != 0) std::abort();
        in = ends[0];
        out = ends[1];
        if (nonBlockingInput) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
        if (nonBlockingOutput) ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        for (const int fd : {in, out})
            if (fd >= 0) ::close(fd);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Everything the pipe holds now (its input non-blocking).
    std::string drain() const {
        std::string got;
        char chunk[65536];
        for (ssize_t n = 0; (n = ::read(in, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
        return got;
    }
    // Fills the pipe so that no further byte fits.
    void fill() const {
        const std::string some(PIPE_BUF, 'f');
        const int flags = ::fcntl(out, F_GETFL);
        ::fcntl(out, F_SETFL, flags | O_NONBLOCK);
        while (::write(out, some.data(), some.size()) > 0) {
        }
        ::fcntl(out, F_SETFL, flags);
    }
};

// In a child of the test (the stop flag cannot be lowered again), with the
// stop handlers installed, `then` runs; its result is the child's exit code.
// A call that hangs meets a deadline instead of holding the run.
template <typename Then>
[[noreturn]] void inAChild(Then then) {
    std::signal(SIGALRM, [](int) {
        constexpr std::string_view said = "the call did not end within 5 seconds\n";
        [[maybe_unused]] const auto ignored = ::write(2, said.data(), said.size());
        ::_exit(3);
    });
    ::alarm(5);
    StopSignal::install();
    const int code = then();
    std::fflush(nullptr);
    ::_exit(code);
}

// inAChild, once a stop signal was raised.
template <typename Then>
[[noreturn]] void afterAStop(Then then) {
    inAChild([&] {
        ::raise(SIGTERM);
        return StopSignal::raised() ? then() : 4;
    });
}

// The calling thread's number in /proc; -1 where there is none.
inline long threadId() {
#if defined(__linux__)
    return ::syscall(SYS_gettid);
#else
    return -1;
#endif
}

// Whether the thread sleeps in the kernel; nothing where /proc does not tell.
inline std::optional<bool> sleeping(long thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string id, name, state;
    if (!(stat >> id >> name >> state)) return std::nullopt;
    return state == "S";
}

// Waits until the thread sleeps in the kernel; at the deadline, or without
// /proc, it returns anyway.
inline void untilAsleep(long thread) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sleeping(thread) == false && std::chrono::steady_clock::now() < deadline) ::sched_yield();
}

}  // namespace axb
