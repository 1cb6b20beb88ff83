#include "session/serve.hpp"

#include <new>
#include <optional>
#include <utility>

#include <unistd.h>

#include "model/context.hpp"
#include "session/hung_guard.hpp"
#include "io/line_reader.hpp"
#include "io/memory_check.hpp"
#include "io/output.hpp"
#include "session/process_line.hpp"
#include "actions/shutdown.hpp"
#include "io/stop_signal.hpp"
#include "io/wait.hpp"

namespace axb {
namespace {

void complain(std::string_view message) {
    [[maybe_unused]] const auto ignored = ::write(2, message.data(), message.size());
}

}  // namespace

int serve(Port& desktop, std::map<std::string, std::string, std::less<>> apps, int inFd, int outFd) {
    StopSignal::install();
    if (!memoryToStart()) {
        complain("axbridge: out of memory at start-up\n");
        return 2;
    }
    if (!canWaitFor(inFd) || !canWaitFor(outFd)) {
        complain("axbridge: no descriptor below FD_SETSIZE is free to wait on a terminal\n");
        return 2;
    }
    State state(std::move(apps));
    HungGuard port(desktop);
    Context context{port, state};
    Output output(outFd);
    std::optional<LineReader> reader;
    try {
        reader.emplace(inFd);
    } catch (const std::bad_alloc&) {
        complain("axbridge: out of memory before the first request\n");
        return 2;
    }
    std::uint64_t lineNumber = 0;
    while (const auto line = reader->next()) {
        bool handled = false;
        try {
            port.requestScope(++lineNumber, [&] {
                handled = true;
                processLine(context, *line, output);
            });
        } catch (const std::bad_alloc&) {
            // The scope itself ran out of memory; the line still gets its answer.
            if (!handled) processLine(context, *line, output);
        }
    }
    try {
        port.shutdownScope([&] { restoreAtShutdown(context); });
    } catch (const std::bad_alloc&) {
        // The scope could not be made; the restoration runs without it.
        restoreAtShutdown(context);
    }
    return 0;
}

}  // namespace axb
