// Must not compile in the check of the macOS build: proves that it sees what
// macOS lacks. A test waiting for its child through a Linux pidfd.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

bool exited(int pid) {
    pollfd watched{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
}
