#include "support/process.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/event.h>
#else
#include <sys/syscall.h>
#endif

extern char** environ;

namespace axb::test {
namespace {

// The child's output: a pipe that holds at most `size` bytes when it is given.
// macOS cannot size a pipe (its pipes take 16 to 64 KiB): there it is a
// socket pair with buffers of that size, the kind of stream some hosts hand
// their children.
bool makeOutput(int ends[2], int size) {
#if defined(F_SETPIPE_SZ)
    if (::pipe(ends) != 0) return false;
    if (size > 0) ::fcntl(ends[1], F_SETPIPE_SZ, size);
    return true;
#else
    if (size <= 0) return ::pipe(ends) == 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return false;
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return true;
#endif
}

// The child keeps only its standard streams (the file actions name them).
void closeTheOthers([[maybe_unused]] posix_spawn_file_actions_t& actions,
                    [[maybe_unused]] posix_spawnattr_t& attributes) {
#if defined(__APPLE__)
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
}

// Waits, without a polling loop, until the child exits or `seconds` pass:
// false only when they passed (where the wait cannot be set up, true at once).
bool exitsWithin(int pid, double seconds) {
    const auto milliseconds = static_cast<long>(seconds * 1000);
#if defined(__APPLE__)
    // The kernel's process filter reports the exit.
    const int queue = ::kqueue();
    if (queue < 0) return true;
    struct kevent change {};
    change.ident = static_cast<uintptr_t>(pid);
    change.filter = EVFILT_PROC;
    change.flags = EV_ADD | EV_ONESHOT;
    change.fflags = NOTE_EXIT;
    struct kevent event {};
    const timespec limit{milliseconds / 1000, milliseconds % 1000 * 1000000};
    const int ready = ::kevent(queue, &change, 1, &event, 1, &limit);
    ::close(queue);
    return ready != 0;
#else
    // A pidfd becomes readable when the child exits.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return true;
    pollfd watched{pidfd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(milliseconds));
    ::close(pidfd);
    return ready != 0;
#endif
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // With a standard stream closed (CI may run without standard input), a
    // pipe could take its number and be closed in the child.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", O_RDWR);
    for (const auto& a : argv) command_ += (command_.empty() ? "" : " ") + a;
    int in[2];
    int out[2];
    int err[2];
    if (::pipe(in) != 0 || !makeOutput(out, options.outputPipeSize)) throw std::runtime_error("pipe");
    if (options.errorsToFile) {
        char name[] = "/tmp/axbridge-errors-XXXXXX";
        err[1] = ::mkstemp(name);
        if (err[1] < 0) throw std::runtime_error("mkstemp");
        err[0] = -1;
        errorPath_ = name;
    } else if (::pipe(err) != 0) {
        throw std::runtime_error("pipe");
    }
    // Flags of an open file are shared by every descriptor of it, the
    // child's included: as when a host's own streams are non-blocking.
    if (options.nonBlockingInput) ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
    if (options.nonBlockingOutput) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.inputFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, options.inputFile.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (options.inheritDescriptors) {
        for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
    } else {
        closeTheOthers(actions, attributes);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A bare name is looked up in PATH, as a shell would.
    const int spawned = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("spawn");
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // The test itself must survive writing to a child that stopped reading.
    std::signal(SIGPIPE, SIG_IGN);
}

Process::~Process() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    for (const int fd : {in_, out_, err_})
        if (fd >= 0) ::close(fd);
    if (!errorPath_.empty()) ::unlink(errorPath_.c_str());
}

bool Process::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(in_, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

// With AXBRIDGE_ANSWER_LOG set, every line read from a child (and every final
// state of the simulator) is appended to that file (one write each, so
// parallel tests do not tear lines), for the schema check that runs after the
// tests.
void logLine(const std::string& line) {
    static const char* const path = std::getenv("AXBRIDGE_ANSWER_LOG");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const auto ignored = ::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace

std::optional<std::string> Process::readLine() {
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            logLine(line);
            return line;
        }
        char chunk[65536];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> Process::readLineWithin(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (buffer_.find('\n') != std::string::npos) return readLine();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{out_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            outputEnded_ = true;
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<int> Process::exited() const {
    siginfo_t info{};
    if (pid_ <= 0 || ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return std::nullopt;
    return info.si_code == CLD_EXITED ? info.si_status : -1;
}

std::string Process::errors() const {
    if (errorPath_.empty()) return "";
    std::ifstream in(errorPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Process::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void Process::closeOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

// Only while the process is not yet waited for: a pid of -1 or 0 would signal
// every process the tests may signal, or their own group.
void Process::signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
}

std::optional<std::string> Process::readSome(std::size_t limit) {
    if (!buffer_.empty()) {
        std::string some = buffer_.substr(0, limit);
        buffer_.erase(0, some.size());
        return some;
    }
    std::string some(limit, '\0');
    const ssize_t n = ::read(out_, some.data(), limit);
    if (n <= 0) return std::nullopt;
    some.resize(static_cast<std::size_t>(n));
    return some;
}

Process::Exit Process::waitAtMost(double seconds, double* elapsed) {
    const auto start = std::chrono::steady_clock::now();
    if (pid_ > 0 && !exitsWithin(pid_, seconds)) ::kill(pid_, SIGKILL);
    Exit exit = wait();
    if (elapsed) *elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return exit;
}

Process::Exit Process::wait() {
    Exit exit;
    closeInput();
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    if (!errorPath_.empty()) exit.errors = errors();
    char chunk[4096];
    ssize_t n = 0;
    while (err_ >= 0 && (n = ::read(err_, chunk, sizeof chunk)) > 0) exit.errors.append(chunk, static_cast<std::size_t>(n));
    return exit;
}

TempFile::TempFile(const std::string& content) {
    char name[] = "/tmp/axbridge-test-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    path_ = name;
    if (!content.empty() && ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("write");
    ::close(fd);
}

TempFile::~TempFile() { ::unlink(path_.c_str()); }

std::string TempFile::read() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TempFolder::TempFolder() {
    char name[] = "/tmp/axbridge-test-XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
    path_ = name;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

SimRun runSim(const nlohmann::json& scenario, const std::string& input) {
    const TempFile file(scenario.dump());
    const TempFile final;
    const TempFile trace;
    Process process({AXBRIDGE_SIM, file.path(), "--final", final.path(), "--trace", trace.path()});
    process.write(input);
    process.closeInput();
    SimRun run;
    while (auto line = process.readLine()) run.lines.push_back(*line);
    run.exit = process.wait();
    const std::string state = final.read();
    if (!state.empty()) {
        run.final = nlohmann::json::parse(state);
        // One line, for the schema check of the final states.
        logLine(state.substr(0, state.find_last_not_of('\n') + 1));
    }
    std::istringstream records(trace.read());
    for (std::string line; std::getline(records, line);) run.trace.push_back(nlohmann::json::parse(line));
    return run;
}

}  // namespace axb::test
