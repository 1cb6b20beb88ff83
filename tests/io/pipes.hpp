#pragma once

// Pipes, children with a deadline, and the system calls a piece of I/O code
// makes, for the tests of the bytes in and out.
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include "io/stop_signal.hpp"
#include "support/sim_fixture.hpp"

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

// Sends a stop signal once `thread` (the caller of inAChild, which serves)
// sleeps: to it, or to the sending thread itself, which must pass it on.
inline void stopOnceAsleep(long thread, pthread_t serving, bool toTheServingThread) {
    untilAsleep(thread);
    ::pthread_kill(toTheServingThread ? serving : ::pthread_self(), SIGTERM);
}

// The process's read and write system calls so far, from /proc; nothing
// where it does not tell. Each look is one read of its own, counted by the
// next look.
class SystemCalls {
public:
    SystemCalls() : fd_(::open("/proc/self/io", O_RDONLY | O_CLOEXEC)) {}
    ~SystemCalls() {
        if (fd_ >= 0) ::close(fd_);
    }
    SystemCalls(const SystemCalls&) = delete;
    SystemCalls& operator=(const SystemCalls&) = delete;

    std::optional<long> reads() const { return look("syscr: "); }
    std::optional<long> writes() const { return look("syscw: "); }

private:
    std::optional<long> look(const char* key) const {
        char text[1024];
        const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
        if (got <= 0) return std::nullopt;
        text[got] = 0;
        const char* const at = std::strstr(text, key);
        if (!at) return std::nullopt;
        return std::strtol(at + std::strlen(key), nullptr, 10);
    }
    int fd_;
};

// Who a test's stop signal goes to: the thread that serves (the one blocked
// in a read or write), or another one, which must pass it on.
struct Sender {
    const char* name;
    bool toTheServingThread;
    AXB_CASE_NAME(Sender)
};

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
constexpr bool waitsCanBeForbidden = true;
#else
constexpr bool waitsCanBeForbidden = false;
#endif

// From here on, a call that waits on or looks at a descriptor (poll, select,
// epoll, fcntl) kills the process. False where that cannot be arranged.
inline bool forbidWaits() {
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#else
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#endif
    constexpr unsigned forbidden[] = {
#if defined(__NR_poll)
        __NR_poll,
#endif
#if defined(__NR_select)
        __NR_select,
#endif
#if defined(__NR_epoll_wait)
        __NR_epoll_wait,
#endif
        __NR_ppoll, __NR_pselect6, __NR_epoll_pwait, __NR_fcntl,
    };
    constexpr std::size_t size = 5 + 2 * std::size(forbidden);
    sock_filter program[size];
    std::size_t at = 0;
    // Another architecture's calls are not these numbers: it is refused whole.
    program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0);
    program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    for (const unsigned call : forbidden) {
        program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1);
        program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    }
    program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const sock_fprog filter{static_cast<unsigned short>(at), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    return false;
#endif
}

}  // namespace axb
