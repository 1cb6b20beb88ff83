#include "io/stop_signal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/uio.h>
#include <unistd.h>

#include "io/pipes.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

// A read and a write with a stop just before them: the moment after the look
// at the flag, before the call enters the system.
ssize_t stopThenRead(int fd, const iovec* parts, int count) {
    ::raise(SIGTERM);
    return ::readv(fd, parts, count);
}

ssize_t stopThenWrite(int fd, const iovec* parts, int count) {
    ::raise(SIGTERM);
    return ::writev(fd, parts, count);
}

struct Call {
    const char* name;
    bool write;         // into a full pipe; else a read from an empty one
    bool raisedBefore;  // the stop came before the call was begun
    AXB_CASE_NAME(Call)
};

class StopSignalCall : public ::testing::TestWithParam<Call> {};

TEST_P(StopSignalCall, ThatWouldBlockForGoodEndsAtOnce) {
    const Call c = GetParam();
    EXPECT_EXIT(inAChild([&] {
                    const Pipe pipe(false, false);
                    if (c.write) pipe.fill();
                    char buffer[64] = {};
                    iovec part{buffer, sizeof buffer};
                    if (c.raisedBefore) ::raise(SIGTERM);
                    const StopSignal::Call call = c.raisedBefore ? (c.write ? ::writev : ::readv)
                                                                 : (c.write ? stopThenWrite : stopThenRead);
                    errno = 0;
                    const ssize_t done = StopSignal::unlessStopped(call, c.write ? pipe.out : pipe.in, &part, 1);
                    if (done == -1 && errno == EINTR) return 0;
                    std::fprintf(stderr, "returned %zd, errno %d\n", done, errno);
                    return 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Calls, StopSignalCall,
                         ::testing::Values(Call{"readStoppedJustBefore", false, false},
                                           Call{"writeStoppedJustBefore", true, false},
                                           Call{"readStoppedEarlier", false, true},
                                           Call{"writeStoppedEarlier", true, true}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb
