#include "platform/atspi/write_at_once.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb::atspi {
namespace {

// Where standard error may go: a pipe or a socket, its reader there or gone.
struct Sink {
    const char* name;
    bool socket;
    bool full;
    bool readerGone;
    bool written;
    AXB_CASE_NAME(Sink)
};

class WriteAtOnce : public ::testing::TestWithParam<Sink> {};

// Writes a line to the sink; what went wrong as the exit code, 0 when nothing did.
int writeTo(const Sink& sink) {
    int ends[2];
    const int made = sink.socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends);
    if (made != 0) return 4;
    const int reader = ends[0];
    const int writer = ends[1];
    const int flags = ::fcntl(writer, F_GETFL);
    if (sink.full) {
        ::fcntl(writer, F_SETFL, flags | O_NONBLOCK);
        const std::string chunk(4096, 'x');
        while (::write(writer, chunk.data(), chunk.size()) > 0) {
        }
        ::fcntl(writer, F_SETFL, flags);
    }
    if (sink.readerGone) ::close(reader);
    const bool written = writeAtOnce(writer, "axbridge: a line\n");
    if (::fcntl(writer, F_GETFL) != flags) return 5;
    if (written != sink.written) return 6;
    if (written) {
        char got[64] = {};
        if (::read(reader, got, sizeof got) != 17 || std::string(got) != "axbridge: a line\n") return 7;
    }
    return 0;
}

// In a child of the test, whose SIGPIPE is left as it is: a write that waits
// meets a deadline instead of holding the run.
TEST_P(WriteAtOnce, NeverWaitsNorChangesTheFlags) {
    EXPECT_EXIT(
        {
            std::signal(SIGALRM, [](int) { std::_Exit(3); });
            ::alarm(5);
            std::_Exit(writeTo(GetParam()));
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Sinks, WriteAtOnce,
                         ::testing::Values(Sink{"PipeWithRoom", false, false, false, true},
                                           Sink{"FullPipe", false, true, false, false},
                                           Sink{"PipeWithoutReader", false, false, true, false},
                                           Sink{"SocketWithRoom", true, false, false, true},
                                           Sink{"FullSocket", true, true, false, false},
                                           Sink{"SocketWithoutReader", true, false, true, false}),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace axb::atspi
