#pragma once

namespace axb {

// SIGTERM, SIGINT and SIGHUP end the request loop as end of input does; SIGPIPE
// is ignored so that a host that stopped reading cannot kill the process.
// Installed once per process, by the entry point.
class StopSignal {
public:
    static void install();
    static bool raised();
    // Becomes readable once a stop signal arrived; lets a blocked read wake.
    static int fd();
};

}  // namespace axb
