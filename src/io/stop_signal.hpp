#pragma once

#include <sys/types.h>
#include <sys/uio.h>

namespace axb {

// SIGTERM, SIGINT and SIGHUP end the request loop as end of input does; SIGPIPE
// is ignored so that a host that stopped reading cannot kill the process.
// Installed once per process, first thing, by the entry point, on the thread
// that then serves the requests: a stop handled on another thread is passed
// on to it, so that it interrupts that thread's blocking read or write.
class StopSignal {
public:
    static void install();
    static bool raised();
    // Becomes readable once a stop signal arrived, so that a wait wakes; -1
    // when no pipe could be made (a stop then interrupts the wait instead).
    static int fd();

    // `call` (readv or writev) of `parts` on the serving thread, which a stop
    // signal ends whenever it comes: one raised before is seen and the call
    // not made; one that comes after that look, before the call enters the
    // system, empties `parts`, so the call returns at once; one that comes
    // while the call blocks interrupts it. A call a stop ended returns -1 with
    // errno EINTR, unless it had moved some bytes already.
    using Call = ssize_t (*)(int fd, const iovec* parts, int count);
    static ssize_t unlessStopped(Call call, int fd, iovec* parts, int count);
};

}  // namespace axb
