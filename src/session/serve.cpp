#include "session/serve.hpp"

#include <new>
#include <optional>
#include <utility>

#include <unistd.h>

#include "actions/journal.hpp"
#include "actions/recovery.hpp"
#include "actions/shutdown.hpp"
#include "io/journal_file.hpp"
#include "io/line_reader.hpp"
#include "io/memory_check.hpp"
#include "io/output.hpp"
#include "io/stop_signal.hpp"
#include "io/wait.hpp"
#include "model/context.hpp"
#include "session/hung_guard.hpp"
#include "session/process_line.hpp"
#include "session/watch_events.hpp"

namespace axb {
namespace {

void complain(std::string_view message) {
    [[maybe_unused]] const auto ignored = ::write(2, message.data(), message.size());
}

// Puts back what the journal's text holds, with a line on standard error for
// each record; false (and a line that says why) when the journal could not be
// removed after.
bool recoverNow(Context& context, const std::string& text) {
    std::optional<std::string> refused;
    context.port.recoveryScope([&] {
        refused = recoverJournal(context, text, [](const std::string& line) { complain("axbridge: " + line + "\n"); });
    });
    if (refused) complain("axbridge: journal " + context.state.journal + ": " + *refused + "; refused\n");
    return !refused;
}

// What the start made of a journal: the exit status when it stops the start,
// or a journal whose recovery waits for a desktop that trusts axbridge.
struct JournalStart {
    std::optional<int> exit;
    std::optional<std::string> waiting;
};

// With a journal: its folder must take files, and what a process that did not
// end cleanly left in it is put back first. Without the permission (or the
// display) every window would read as gone, and the journal would be lost:
// its recovery then waits, and the file stays.
JournalStart startJournal(Context& context) {
    const std::string& path = context.state.journal;
    if (path.empty()) return {};
    if (const auto problem = journalFolderProblem(path)) {
        complain("axbridge: journal " + path + ": " + *problem + "\n");
        return {2, std::nullopt};
    }
    try {
        JournalFile file = readJournal(path);
        if (file.status == JournalFile::Status::absent) return {};
        std::string why = file.text;
        if (file.status == JournalFile::Status::read && journalRecords(file.text, why)) {
            if (!context.port.trusted()) {
                complain("axbridge: journal " + path +
                         ": not trusted yet, so nothing can be put back; kept until axbridge is\n");
                return {std::nullopt, std::move(file.text)};
            }
            if (!recoverNow(context, file.text)) return {2, std::nullopt};
            return {};
        }
        complain("axbridge: journal " + path + ": " + why + "; refused\n");
        return {2, std::nullopt};
    } catch (const std::bad_alloc&) {
        complain("axbridge: out of memory while recovering from the journal\n");
        return {2, std::nullopt};
    }
}

}  // namespace

int recover(Port& desktop, std::map<std::string, std::string, std::less<>> apps, const std::string& journal) {
    State state(std::move(apps));
    state.journal = journal;
    HungGuard port(desktop);
    Context context{port, state};
    const JournalStart start = startJournal(context);
    if (start.waiting) return 2;
    return start.exit.value_or(0);
}

int serve(Port& desktop, std::map<std::string, std::string, std::less<>> apps, int inFd, int outFd,
          const std::string& journal) {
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
    state.journal = journal;
    HungGuard port(desktop);
    Context context{port, state};
    JournalStart journalStart = startJournal(context);
    if (journalStart.exit) return *journalStart.exit;
    Output output(outFd);
    std::optional<LineReader> reader;
    try {
        reader.emplace(inFd);
    } catch (const std::bad_alloc&) {
        complain("axbridge: out of memory before the first request\n");
        return 2;
    }
    WatchEvents events;
    // The changes seen since the last look, written as the output takes them;
    // after an "unwatch" nothing more.
    const auto passOn = [&] {
        if (!state.watching) {
            events.clear();
            return;
        }
        try {
            events.add(context, port.takeChanges());
        } catch (const std::bad_alloc&) {
            // Events are what gives way when memory runs out.
            events.clear();
        }
        events.write(port, output, outFd);
    };
    std::uint64_t lineNumber = 0;
    for (;;) {
        // While watching, the wait for a line is also a wait for changes.
        while (state.watching && !reader->holdsInput() && !StopSignal::raised()) {
            const Woke woke = port.waitForInput(inFd, StopSignal::fd());
            passOn();
            if (woke == Woke::input) break;
        }
        const auto line = reader->next();
        if (!line) break;
        // Before the first request that finds the desktop trusting, so that
        // no fit of this session replaces the records still to put back.
        if (journalStart.waiting && port.trusted()) {
            recoverNow(context, *journalStart.waiting);
            journalStart.waiting.reset();
        }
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
        // What the request raised follows its answer.
        passOn();
    }
    // The restoration's writes raise nothing.
    if (state.watching) {
        passOn();
        port.watch(false, {});
        state.watching = false;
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
