/*
 * Runs the line reader over real pipes in child processes, whose exit code is the verdict, because
 * neither the stop flag nor the system call filter can be undone within a process. One test puts
 * two lines in the pipe first and counts the reads it takes to get them back. The other leaves the
 * pipe empty and has a second thread send a stop once the reader sleeps. A failed check prints
 * what it saw and returns nonzero.
 */
#include "io/line_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "io/pipes.hpp"
#include "io/stop_signal.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

#if defined(__linux__)
struct Input {
    const char* name;
    bool nonBlocking;
    AXB_CASE_NAME(Input)
};

class LineReaderWithLines : public ::testing::TestWithParam<Input> {};

TEST_P(LineReaderWithLines, ReadsThemInOneReadWithoutALookFirst) {
    if (!SystemCalls().reads() || !waitsCanBeForbidden) GTEST_SKIP() << "no system call count or filter here";
    EXPECT_EXIT(inAChild([&] {
                    const Pipe in(false, GetParam().nonBlocking);
                    const std::string lines = "{\"id\":1}\n{\"id\":2}\n";
                    // Both lines are in the pipe before the reader exists, so one read can bring
                    // them together.
                    if (::write(in.out, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) return 5;
                    LineReader reader(in.in);
                    // The counter opens its file, and the pipe sets its flags, before the filter:
                    // afterwards fcntl kills the process, while the pread of a look stays allowed.
                    const SystemCalls calls;
                    const auto before = calls.reads();
                    if (!before || !forbidWaits()) {
                        std::fprintf(stderr, "the filter of waits could not be set\n");
                        return 6;
                    }
                    const std::string first(reader.next().value_or("none"));
                    const std::string second(reader.next().value_or("none"));
                    // The look before counts as one.
                    const long reads = calls.reads().value_or(0) - *before - 1;
                    // If the first look says 10, the second says 12 after one read by the reader,
                    // as the first look was itself a read: 12 - 10 - 1 = 1.
                    if (first == "{\"id\":1}" && second == "{\"id\":2}" && reads == 1) return 0;
                    std::fprintf(stderr, "got '%s' and '%s' in %ld reads\n", first.c_str(), second.c_str(), reads);
                    return 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Pipes, LineReaderWithLines,
                         ::testing::Values(Input{"blocking", false}, Input{"nonBlocking", true}),
                         [](const auto& c) { return std::string(c.param.name); });
#endif

class LineReaderOnAnIdleInput : public ::testing::TestWithParam<Sender> {};

TEST_P(LineReaderOnAnIdleInput, AStopEndsTheBlockedRead) {
    EXPECT_EXIT(inAChild([&] {
                    // Blocking, held open and empty: a read waits for good.
                    const Pipe in(false, false);
                    LineReader reader(in.in);
                    // Taken here because inside the stopper both calls would name the stopper. The
                    // number finds the thread in /proc, the handle is for pthread_kill.
                    const long serving = threadId();
                    const pthread_t servingThread = ::pthread_self();
                    std::thread stopper(
                        [&] { stopOnceAsleep(serving, servingThread, GetParam().toTheServingThread); });
                    const auto line = reader.next();
                    stopper.join();
                    // The write end is still open, so the missing line cannot come from an end of
                    // input.
                    if (!line && StopSignal::raised()) return 0;
                    std::fprintf(stderr, "a line: %d, stop raised: %d\n", line.has_value(), StopSignal::raised());
                    return 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Senders, LineReaderOnAnIdleInput,
                         ::testing::Values(Sender{"toTheReader", true}, Sender{"toAnotherThread", false}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb
