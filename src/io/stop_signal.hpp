#pragma once

namespace axb {

// SIGTERM, SIGINT and SIGHUP end the request loop as end of input does; SIGPIPE
// is ignored so that a host that stopped reading cannot kill the process.
// Installed once per process, first thing, by the entry point.
class StopSignal {
public:
    static void install();
    static bool raised();
    // Becomes readable once a stop signal arrived, so that a wait wakes; -1
    // when no pipe could be made (a stop then interrupts the wait instead).
    static int fd();
};

}  // namespace axb
