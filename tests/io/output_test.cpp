/*
 * Writes answers through Output into real pipes and compares what comes out at the other end. The
 * tests vary how much room the pipe has, whether its write end blocks, and whether a stop comes
 * before the write, during it or not at all. Those that need a stop or a system call filter run in
 * a child process, which reports by its exit code. The one without either uses a second thread as
 * the reader and checks in the test process itself.
 */
#include "io/output.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "io/pipes.hpp"
#include "io/stop_signal.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

struct Mode {
    const char* name;
    bool nonBlocking;
    AXB_CASE_NAME(Mode)
};

class OutputAfterAStop : public ::testing::TestWithParam<Mode> {};

// The stop is raised before the pipe is even made. It must not discard an answer there is room
// for: on Linux, where PIPE_BUF is 4096, that is 12305 bytes and a line feed.
TEST_P(OutputAfterAStop, AnAnswerTheOutputTakesAtOnceIsWritten) {
    // Longer than one write, shorter than the pipe: taken whole without blocking.
    const std::string answer(3 * PIPE_BUF + 17, 'a');
    EXPECT_EXIT(afterAStop([&] {
                    const Pipe out(GetParam().nonBlocking);
                    Output(out.out).writeLine(answer);
                    // The read end is non-blocking, so draining stops when the pipe is empty
                    // although the write end is still open.
                    const std::string got = out.drain();
                    if (got == answer + "\n") return 0;
                    std::fprintf(stderr, "got %zu bytes\n", got.size());
                    return 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_P(OutputAfterAStop, AWriteThatWouldBlockEndsAndDropsTheRest) {
    // Far longer than the pipe holds, and nobody reads.
    const std::string answer(4 << 20, 'a');
    // A write that waited for room would never return, as the only reader is the drain after it.
    // The child's alarm would then end it with code 3, not 0.
    EXPECT_EXIT(afterAStop([&] {
                    const Pipe out(GetParam().nonBlocking);
                    Output(out.out).writeLine(answer);
                    const std::string got = out.drain();
                    // What the pipe took at once is there; the rest is dropped.
                    if (!got.empty() && got.size() < answer.size() && got == answer.substr(0, got.size())) return 0;
                    std::fprintf(stderr, "got %zu bytes\n", got.size());
                    return 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Pipes, OutputAfterAStop,
                         ::testing::Values(Mode{"blocking", false}, Mode{"nonBlocking", true}),
                         [](const auto& c) { return std::string(c.param.name); });

#if defined(__linux__)
TEST(Output, AfterAStopANonBlockingOutputTakesAShortAnswerIntoItsLastPageThoughPollSaysFull) {
    EXPECT_EXIT(afterAStop([] {
                    const Pipe out(true);
                    // Every page of the pipe in use, the last one nearly empty:
                    // poll says full, yet a short write still fits.
                    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
                    // A pipe of 65536 bytes with 4096-byte pages has 16 pages: the loop fills 15
                    // and the single byte below starts the last.
                    const auto pages = static_cast<std::size_t>(::fcntl(out.out, F_GETPIPE_SZ)) / pageSize;
                    const std::string page(pageSize, 'f');
                    for (std::size_t i = 1; i < pages; ++i)
                        if (::write(out.out, page.data(), page.size()) != static_cast<ssize_t>(page.size())) return 5;
                    if (::write(out.out, "f", 1) != 1) return 5;
                    // These 18 bytes and the line feed fit behind the one byte in the last page.
                    // An output that trusted poll would drop them after the stop.
                    Output(out.out).writeLine("{\"id\":3,\"ok\":true}");
                    const std::string got = out.drain();
                    // The leading f shows that the answer directly follows the filler, with
                    // nothing lost or added between them.
                    if (got.ends_with("f{\"id\":3,\"ok\":true}\n")) return 0;
                    std::fprintf(stderr, "got %zu bytes\n", got.size());
                    return 1;
                }),
                ::testing::ExitedWithCode(0), "");
}
#endif

TEST(Output, ANonBlockingOutputThatFillsLosesNothingToItsReader) {
    // Not const, because the test closes the write end itself before the scope ends.
    Pipe out(true);
    out.fill();
    // 196613 bytes, about three times the usual 65536-byte Linux pipe, so the writer has to wait
    // for the reader again and again.
    const std::string answer(3 * 65536 + 5, 'a');
    const long writer = threadId();
    std::string received;
    std::thread reader([&] {
        // The reader starts once the writer waits, so that its first write surely
        // met a full pipe (at the deadline, or without /proc, it starts anyway).
        untilAsleep(writer);
        // The read end was made non-blocking. Left so, the first read of an empty pipe would
        // return -1 and end the loop before the answer is complete.
        const int flags = ::fcntl(out.in, F_GETFL);
        ::fcntl(out.in, F_SETFL, flags & ~O_NONBLOCK);
        char chunk[977];
        // Ends at the zero that read returns once the write end is closed and the pipe is empty.
        // The close must therefore come before the join, or both threads would wait for good.
        for (ssize_t n = 0; (n = ::read(out.in, chunk, sizeof chunk)) > 0;)
            received.append(chunk, static_cast<std::size_t>(n));
    });
    Output(out.out).writeLine(answer);
    ::close(out.out);
    // Keeps the destructor from closing the same number a second time.
    out.out = -1;
    reader.join();
    // The filler is all f and the answer all a, so the first a marks where the answer begins.
    const std::size_t filled = received.find('a');
    ASSERT_NE(filled, std::string::npos) << "nothing of the answer arrived";
    EXPECT_EQ(received.substr(filled), answer + "\n");
}

#if defined(__linux__)
struct Answer {
    const char* name;
    bool nonBlocking;
    std::size_t size;
    AXB_CASE_NAME(Answer)
};

class OutputWithRoom : public ::testing::TestWithParam<Answer> {};

TEST_P(OutputWithRoom, TakesAnAnswerInOneWriteWithoutALookFirst) {
    if (!SystemCalls().writes() || !waitsCanBeForbidden) GTEST_SKIP() << "no system call count or filter here";
    const std::string answer(GetParam().size, 'a');
    EXPECT_EXIT(inAChild([&] {
                    const Pipe out(GetParam().nonBlocking);
                    const SystemCalls calls;
                    // Looked up before the filter is set. Pipe's constructor uses fcntl, so it too
                    // has to run before that point.
                    const auto before = calls.writes();
                    if (!before || !forbidWaits()) {
                        std::fprintf(stderr, "the filter of waits could not be set\n");
                        return 6;
                    }
                    Output(out.out).writeLine(answer);
                    const auto after = calls.writes();
                    const std::string got = out.drain();
                    // Exactly one more, with no correction for the look itself: a look is a read,
                    // and this counts writes. The line feed must therefore go out in the same call
                    // as the answer.
                    if (got == answer + "\n" && after == *before + 1) return 0;
                    std::fprintf(stderr, "got %zu bytes in %ld writes\n", got.size(), after.value_or(0) - *before);
                    return 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Pipes, OutputWithRoom,
                         ::testing::Values(Answer{"blockingShort", false, 40},
                                           Answer{"blockingLongerThanAPage", false, 3 * PIPE_BUF + 17},
                                           Answer{"nonBlockingShort", true, 40},
                                           Answer{"nonBlockingLongerThanAPage", true, 3 * PIPE_BUF + 17}),
                         [](const auto& c) { return std::string(c.param.name); });
#endif

class OutputIntoAFullPipe : public ::testing::TestWithParam<Sender> {};

TEST_P(OutputIntoAFullPipe, AStopEndsTheBlockedWriteAndDropsTheAnswer) {
    EXPECT_EXIT(inAChild([&] {
                    const Pipe out(false);
                    // Fills the pipe to the last byte and then restores the blocking mode, so that
                    // the write below sleeps until the stop comes.
                    out.fill();
                    const long writer = threadId();
                    const pthread_t serving = ::pthread_self();
                    std::thread stopper([&] { stopOnceAsleep(writer, serving, GetParam().toTheServingThread); });
                    Output(out.out).writeLine("{\"id\":1,\"ok\":true}");
                    stopper.join();
                    const std::string got = out.drain();
                    // The filler has no brace, so a single one in the drained bytes would mean
                    // that part of the answer got in.
                    if (StopSignal::raised() && got.find('{') == std::string::npos) return 0;
                    std::fprintf(stderr, "stop raised: %d, answer written: %d\n", StopSignal::raised(),
                                 got.find('{') != std::string::npos);
                    return 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Senders, OutputIntoAFullPipe,
                         ::testing::Values(Sender{"toTheWriter", true}, Sender{"toAnotherThread", false}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb
