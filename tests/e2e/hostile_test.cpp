// The process under conditions its host creates: non-blocking and full pipes,
// high descriptor numbers, descriptor and memory limits.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process.hpp"
#include "support/process_state.hpp"
#include "support/sim_fixture.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// Terminal with `count` windows; the first one is the one fitted.
json desk(int count = 1) {
    json windows = json::object();
    for (int i = 0; i < count; ++i) windows["w" + std::to_string(i)] = window(10.0 * i, 25, 800, 600);
    return oneApp(windows);
}

std::string request(std::int64_t id, const std::string& action) {
    return json({{"id", id}, {"action", action}}).dump() + "\n";
}

std::string fitLine(std::int64_t id) {
    return json({{"id", id}, {"action", "fit"}, {"window", firstListedId},
                 {"bounds", {{"x", 300}, {"y", 300}, {"width", 500}, {"height", 400}}}})
               .dump() +
           "\n";
}

void expectFirstWindowBack(const std::string& final) {
    ASSERT_FALSE(final.empty()) << "no final state";
    const json attrs = json::parse(final)["elements"]["w0"]["attrs"];
    EXPECT_EQ(attrs["AXPosition"], json({{"point", {0.0, 25.0}}}));
    EXPECT_EQ(attrs["AXSize"], json({{"size", {800.0, 600.0}}}));
}

// Waits (without sleeping) until the process sleeps in the kernel; with its
// input a regular file and a virtual clock, only a full output makes it sleep.
bool blocked(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (sleepsInKernel(pid) == true) return true;
        ::sched_yield();
    }
    return false;
}

TEST(HostileHost, NonBlockingOutputLosesNoAnswerToASlowReader) {
    constexpr int lines = 20000;
    const TempFile scenario(desk(12).dump());
    std::string input;
    for (int i = 1; i <= lines; ++i) input += request(i, i % 2 ? "list" : "status");
    const TempFile requests(input);
    Process process({AXBRIDGE_SIM, scenario.path()}, {.inputFile = requests.path(), .nonBlockingOutput = true});
    // A slow reader: small reads, so the output pipe is full most of the time.
    std::string received;
    while (auto some = process.readSome(97)) received += *some;
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");
    std::istringstream answers(received);
    int count = 0;
    for (std::string line; std::getline(answers, line);) {
        const json answer = json::parse(line, nullptr, false);
        ASSERT_FALSE(answer.is_discarded()) << "torn line " << count + 1 << ": " << line.substr(0, 200);
        ASSERT_EQ(answer["id"], ++count);
        ASSERT_EQ(answer["ok"], true);
    }
    EXPECT_EQ(count, lines);
}

TEST(HostileHost, StopSignalEndsAWriteThatAFullOutputBlocks) {
    const TempFile scenario(desk(12).dump());
    const TempFile final;
    std::string input = request(1, "list") + fitLine(2);
    for (int i = 3; i < 5000; ++i) input += request(i, "list");
    const TempFile requests(input);
    Process process({AXBRIDGE_SIM, scenario.path(), "--final", final.path()},
                    {.inputFile = requests.path(), .outputPipeSize = 4096});
    // Read the first answer (the process is running), then never again:
    // the host hangs with the pipe open and full.
    ASSERT_TRUE(process.readLine());
    ASSERT_TRUE(blocked(process.pid()));
    process.signal(SIGTERM);
    double elapsed = 0;
    const auto exit = process.waitAtMost(5, &elapsed);
    EXPECT_EQ(exit.status, 0);
    EXPECT_LT(elapsed, 1.0);
    expectFirstWindowBack(final.read());
}

// Terminal with one window of 1500 buttons: a "locate" of it makes a long
// trace and an answer longer than a page.
json buttonWindow() {
    json s = desk();
    json names = json::array();
    for (int i = 0; i < 1500; ++i) {
        const std::string name = "b" + std::to_string(i);
        names.push_back(name);
        s["elements"][name]["attrs"] = {{"AXRole", "AXButton"},
                                        {"AXTitle", "Item " + std::to_string(i)},
                                        {"AXPosition", {{"point", {10, 30}}}},
                                        {"AXSize", {{"size", {100, 20}}}}};
    }
    s["elements"]["w0"]["attrs"]["AXChildren"] = {{"elements", names}};
    return s;
}

std::string locateLine(std::int64_t id) {
    return json({{"id", id}, {"action", "locate"}, {"window", firstListedId}, {"roles", {"AXButton"}},
                 {"needles", {"item"}}})
               .dump() +
           "\n";
}

// A list, a fit, then a burst of searches; the third line is the one a stop interrupts.
std::string burst() {
    std::string input = request(1, "list") + fitLine(2);
    for (int i = 3; i <= 60; ++i) input += locateLine(i);
    return input;
}

// The simulator's trace behind a FIFO of one page that the test reads: the
// simulator cannot go past the trace the test has not read yet.
class TraceFifo {
public:
    TraceFifo() : path_(holder_.path() + ".fifo") {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
        // Open before the simulator, so that its opening does not wait.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open fifo");
#ifdef F_SETPIPE_SZ
        ::fcntl(fd_, F_SETPIPE_SZ, 4096);
#endif
    }
    ~TraceFifo() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

    // Reads until the trace shows request line `n` begun; false at the end of
    // the trace or when 10 seconds pass.
    bool readUntilLine(int n) {
        const std::string marker = json({{"call", "line"}, {"n", n}}).dump();
        const std::string start = marker.substr(0, marker.size() - 1) + ",";
        while (text_.find("\n" + start) == std::string::npos && text_.rfind(start, 0) != 0)
            if (!readSome()) return false;
        return true;
    }
    // Reads the rest of the trace; false when it has not ended within 10 seconds.
    bool readToEnd() {
        while (readSome()) text_.clear();
        return ended_;
    }

private:
    bool readSome() {
        pollfd watched{fd_, POLLIN, 0};
        if (::poll(&watched, 1, 10000) <= 0) return false;
        char chunk[4096];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0) {
            ended_ = got == 0;
            return false;
        }
        text_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    TempFile holder_;
    std::string path_;
    int fd_ = -1;
    std::string text_;
    bool ended_ = false;
};

TEST(HostileHost, StopSignalWhileARequestIsHandledStillAnswersIt) {
    const TempFile scenario(buttonWindow().dump());
    const TempFile final;
    const TempFile requests(burst());
    TraceFifo trace;
    Process process({AXBRIDGE_SIM, scenario.path(), "--final", final.path(), "--trace", trace.path()},
                    {.inputFile = requests.path()});
    // The third line's search waits on its unread trace when the stop comes.
    ASSERT_TRUE(trace.readUntilLine(3)) << "the third line did not begin";
    ASSERT_TRUE(blocked(process.pid()));
    process.signal(SIGTERM);
    ASSERT_TRUE(trace.readToEnd()) << "the trace did not end";
    const auto exit = process.waitAtMost(5);
    EXPECT_EQ(exit.status, 0) << exit.errors;
    std::vector<json> answers;
    while (const auto line = process.readLine()) answers.push_back(json::parse(*line));
    ASSERT_EQ(answers.size(), 3u) << "the line being handled is answered, later ones are dropped";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i]["id"], i + 1);
        EXPECT_EQ(answers[i]["ok"], true);
    }
    EXPECT_EQ(answers[2]["data"]["candidates"].size(), 60u);
    expectFirstWindowBack(final.read());
}

TEST(HostileHost, StopSignalWhileARequestIsHandledEndsItsLongAnswerIntoAFullOutput) {
    const TempFile scenario(buttonWindow().dump());
    const TempFile final;
    const TempFile requests(burst());
    TraceFifo trace;
    // One page of output: the third answer is longer, and nobody reads it.
    Process process({AXBRIDGE_SIM, scenario.path(), "--final", final.path(), "--trace", trace.path()},
                    {.inputFile = requests.path(), .outputPipeSize = 4096});
    // The first two answers are read as they come (the first two lines' trace
    // fits the FIFO), so that the third one meets an empty page.
    ASSERT_TRUE(process.readLine());
    ASSERT_TRUE(process.readLine());
    ASSERT_TRUE(trace.readUntilLine(3)) << "the third line did not begin";
    ASSERT_TRUE(blocked(process.pid()));
    process.signal(SIGTERM);
    EXPECT_TRUE(trace.readToEnd()) << "the trace did not end";
    const auto exit = process.waitAtMost(5);
    EXPECT_EQ(exit.status, 0) << exit.errors;
    // What the output took at once is the third answer's beginning.
    const auto taken = process.readSome(65536);
    ASSERT_TRUE(taken) << "nothing of the third answer was written";
    EXPECT_EQ(taken->rfind(R"({"data":{"candidates":)", 0), 0u) << taken->substr(0, 100);
    EXPECT_EQ(taken->find('\n'), std::string::npos);
    expectFirstWindowBack(final.read());
}

TEST(HostileHost, SelfPipeAboveFdSetSizeServes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 1200) GTEST_SKIP() << "descriptor limit too low to leak 1100 descriptors";
    const rlimit before = limit;
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 1200);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // A host that leaks descriptors into the child: they are inherited.
    std::vector<int> leaked;
    for (int i = 0; i < 1100; ++i) leaked.push_back(::open("/dev/null", O_RDONLY));
    const TempFile scenario(desk().dump());
    const TempFile final;
    ProcessOptions options;
    options.inheritDescriptors = true;
    Process process({AXBRIDGE_SIM, scenario.path(), "--final", final.path()}, options);
    for (const int fd : leaked) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before);

    ASSERT_TRUE(process.write(request(1, "list") + fitLine(2)));
    ASSERT_TRUE(process.readLine());
    const auto fit = process.readLine();
    ASSERT_TRUE(fit);
    EXPECT_EQ(json::parse(*fit)["ok"], true);
    const auto pipes = pipeDescriptors(process.pid());
    ASSERT_TRUE(pipes) << "the process's descriptors could not be listed";
    int highestPipe = -1;
    for (const int fd : *pipes)
        if (fd > 2) highestPipe = std::max(highestPipe, fd);
    EXPECT_GE(highestPipe, 1024) << "the self-pipe should sit above FD_SETSIZE";
    process.closeInput();
    EXPECT_EQ(process.wait().status, 0);
    expectFirstWindowBack(final.read());
}

TEST(HostileHost, WithoutASelfPipeStopSignalsWorkAndAnIdleInputDoesNotSpin) {
#if defined(__SANITIZE_ADDRESS__) || defined(AXBRIDGE_UNDER_SANITIZER)
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own beyond the limit here";
#endif
    // Four descriptors: the standard streams and the final state; no room for a pipe.
    const TempFile scenario(desk().dump());
    const TempFile final;
    ProcessOptions options;
    options.nonBlockingInput = true;
    Process process({"/bin/sh", "-c", "ulimit -n 4 && exec \"$0\" \"$@\"", AXBRIDGE_SIM, scenario.path(), "--final",
                     final.path()},
                    options);
    ASSERT_TRUE(process.write(request(1, "list") + fitLine(2)));
    ASSERT_TRUE(process.readLine());
    ASSERT_TRUE(process.readLine());
    const auto before = callsSoFar(process.pid());
    for (int i = 3; i < 103; ++i) {
        ASSERT_TRUE(process.write(request(i, "status")));
        ASSERT_TRUE(process.readLine());
    }
    const auto after = callsSoFar(process.pid());
    if (before && after) {
        EXPECT_LT(*after - *before, 100 * callsPerRequest) << "calls per request while idle in between";
    }
    process.signal(SIGTERM);
    const auto exit = process.waitAtMost(5);
    EXPECT_EQ(exit.status, 0);
    expectFirstWindowBack(final.read());
}

TEST(HostileHost, StopSignalWhileTheScenarioIsReadEndsTheSessionCleanly) {
    // A scenario behind a FIFO: the simulator waits in its reading until the
    // test writes, so the signal surely comes while the scenario is read.
    const TempFile holder;
    const std::string fifo = holder.path() + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const TempFile final;
    Process process({AXBRIDGE_SIM, fifo, "--final", final.path()});
    ASSERT_TRUE(blocked(process.pid()));
    process.signal(SIGTERM);
    {
        std::ofstream(fifo) << desk().dump();
    }
    ::unlink(fifo.c_str());
    const auto exit = process.waitAtMost(5);
    EXPECT_EQ(exit.status, 0) << exit.errors;
    EXPECT_FALSE(process.readLine()) << "no request was read, so nothing is answered";
    expectFirstWindowBack(final.read());
}

// Kibibytes of address space the process holds once it waits for its first request.
std::optional<long> idleSize(const std::string& scenario) {
    Process process({AXBRIDGE_SIM, scenario});
    if (!process.write(request(1, "status")) || !process.readLine()) return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(process.pid()) + "/status");
    for (std::string key; status >> key;) {
        long value = 0;
        if (key == "VmSize:" && status >> value) return value;
    }
    return std::nullopt;
}

// Under address-space limits from just below what start-up needs to well
// above it: each run is refused with a clear message before its first
// request or answers every line, in order, and puts the window back; some
// runs must have met the shortage in the middle of their requests.
TEST(HostileHost, AnAddressSpaceLimitNeverCrashesLosesAnAnswerOrKeepsAWindow) {
#if defined(__SANITIZE_ADDRESS__) || defined(AXBRIDGE_UNDER_SANITIZER)
    GTEST_SKIP() << "the sanitizer runtime reserves more address space than any limit here";
#elif defined(__APPLE__)
    GTEST_SKIP() << "macOS does not enforce an address-space limit (ulimit -v): no run would meet one";
#endif
    const TempFile scenario(desk(4).dump());
    const auto idle = idleSize(scenario.path());
    if (!idle) GTEST_SKIP() << "no /proc to measure the process by";
    // Requests of growing appetite: nested arrays up to the line limit cost
    // the parser far more memory than their bytes.
    std::string input = request(1, "list") + fitLine(2);
    constexpr int lines = 40;
    for (int i = 3; i <= lines; ++i) {
        const std::string depth(static_cast<std::size_t>(200 * i), '[');
        input += R"({"id":)" + std::to_string(i) + R"(,"action":"status","pad":)" + depth +
                 std::string(depth.size(), ']') + "}\n";
    }
    const TempFile requests(input);
    int refused = 0;
    int shortOfMemory = 0;
    for (long limit = *idle - 512; limit <= *idle + 2048; limit += 32) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        const TempFile final;
        ProcessOptions options;
        options.inputFile = requests.path();
        Process process({"/bin/sh", "-c", "ulimit -v " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
                         AXBRIDGE_SIM, scenario.path(), "--final", final.path()},
                        options);
        std::vector<json> answers;
        while (const auto line = process.readLine()) answers.push_back(json::parse(*line));
        const auto exit = process.wait();
        ASSERT_EQ(exit.errors.find("terminate"), std::string::npos) << exit.errors;
        if (answers.empty() && exit.status != 0) {
            // Too little to load the program (the dynamic loader exits 127) or to start it.
            ASSERT_TRUE(exit.status == 127 || (exit.status == 2 && exit.errors.find("out of memory at start-up") !=
                                                           std::string::npos))
                << exit.status << ": " << exit.errors;
            ++refused;
            continue;
        }
        ASSERT_EQ(exit.status, 0) << exit.errors;
        ASSERT_EQ(answers.size(), static_cast<std::size_t>(lines));
        bool failed = false;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (answers[i]["ok"] == true) {
                ASSERT_EQ(answers[i]["id"], i + 1);
            } else {
                ASSERT_EQ(answers[i]["error"], "NATIVE_FAILED");
                failed = true;
            }
        }
        shortOfMemory += failed ? 1 : 0;
        if (!final.read().empty()) expectFirstWindowBack(final.read());
    }
    EXPECT_GT(refused, 0) << "the sweep should start below what start-up needs";
    EXPECT_GT(shortOfMemory, 0) << "no run met the shortage in the middle of its requests";
}

}  // namespace
}  // namespace axb::test
