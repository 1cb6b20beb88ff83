/*
 * Runs the request loop: reads lines until the reader ends, processes each in its own numbered
 * port scope, then calls restoreAtShutdown within the shutdown scope.
 */
#include "core/serve.hpp"

#include "core/context.hpp"
#include "core/line_reader.hpp"
#include "core/output.hpp"
#include "core/process_line.hpp"
#include "core/shutdown.hpp"
#include "core/stop_signal.hpp"

namespace axb {

int serve(Port& port, int inFd, int outFd) {
    // Must come before the reader is made, because StopSignal::fd() is -1 until the pipe exists.
    StopSignal::install();
    State state;
    Context context{port, state};
    LineReader reader(inFd, StopSignal::fd());
    Output output(outFd);

    std::string line;
    std::uint64_t lineNumber = 0;
    while (reader.next(line)) {
        port.requestScope(++lineNumber, [&] { processLine(context, line, output); });
    }
    port.shutdownScope([&] { restoreAtShutdown(context); });
    return 0;
}

}  // namespace axb
