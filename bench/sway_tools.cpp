// One running axbridge against `swaymsg` spawned per operation, on the sway
// in SWAYSOCK with at least one window: "list" and "inspect" against
// `swaymsg -t get_tree` (what a script would run for the same answer), "fit"
// against a probe that sends sway one `floating enable, resize set, move
// absolute position` command itself and reads `get_tree` until it shows the
// frame: the least any fit can cost.
//   SWAYSOCK=... build/bin/axbridge_bench_sway build/bin/axbridge [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/wait.h>

#include "bridge_process.hpp"
#include "platform/sway/commands.hpp"
#include "platform/sway/ipc.hpp"
#include "platform/sway/tree.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Finds the program through PATH and waits for its exit, so a timed call covers the whole life of
// the process. The argument pointers refer to the strings in argv, which this function owns until
// it returns.
void run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discards the child's output, which keeps it out of the report and spares the bench from
    // draining a pipe.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

struct Session {
    BridgeProcess bridge;
    std::int64_t id = 0;
    // Strictly one line out and one line in, so the flush is needed before the blocking read. An
    // answer must fit the buffer with its newline, 65535 bytes at most; a null value means the
    // bridge's output ended.
    json call(json request) {
        request["id"] = ++id;
        std::fputs((request.dump() + "\n").c_str(), bridge.input);
        std::fflush(bridge.input);
        char line[1 << 16];
        if (!std::fgets(line, sizeof line, bridge.output)) return json();
        return json::parse(line);
    }
};

// Gives the mean in seconds, not a median, so one slow call shifts the result. runs must be above
// zero; op receives the index of the run.
template <class Op>
double perOperation(int runs, Op op) {
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) op(i);
    return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

// Alternates x between 200 and 210, so that consecutive indexes ask for different frames and each
// fit in a series has a move to make.
axb::Frame frameOf(int i) { return {200.0 + 10 * (i % 2), 150, 600, 400}; }

}  // namespace

int main(int argc, char** argv) {
    const char* socket = std::getenv("SWAYSOCK");
    if (argc < 2 || !socket) {
        std::fprintf(stderr, "usage: SWAYSOCK=... %s AXBRIDGE [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 40;
    // No scenario is passed; the bridge inherits this process's environment, SWAYSOCK included.
    auto started = startBridge(argv[1], nullptr);
    if (!started) return 1;
    Session session{*started};
    const json list = session.call({{"action", "list"}});
    if (list["data"]["windows"].empty()) {
        std::fprintf(stderr, "axbridge lists no window: %s\n", list.dump().c_str());
        return 1;
    }
    const json window = list["data"]["windows"][0];
    axb::sway::Ipc probe(socket, 1.0);
    // The probe addresses the window by sway's own id, found here through the pid the bridge
    // reported. If several windows share that pid, the last one visited is kept.
    std::int64_t con = 0;
    for (const auto& w : axb::sway::windowsOf(probe.call(axb::sway::MessageType::getTree).body))
        if (w.pid == window["pid"]) con = w.id;

    const double listOurs = perOperation(runs, [&](int) { session.call({{"action", "list"}}); });
    const double inspectOurs = perOperation(runs, [&](int) { session.call({{"action", "inspect"}, {"window", window["id"]}}); });
    // This one figure serves as the comparison for both "list" and "inspect".
    const double swaymsg = perOperation(runs, [&](int) { run({"swaymsg", "-t", "get_tree"}); });
    const double fitOurs = perOperation(runs, [&](int i) {
        const axb::Frame f = frameOf(i);
        session.call({{"action", "fit"},
                      {"window", window["id"]},
                      {"bounds", {{"x", f.x}, {"y", f.y}, {"width", f.width}, {"height", f.height}}}});
    });
    const double applied = perOperation(runs, [&](int i) {
        const axb::Frame f = frameOf(i + 1);
        // The reply to the command is not used; the tree decides when the move is done.
        probe.call(axb::sway::MessageType::runCommand, axb::sway::placeCommand(con, f, true));
        // Polls without a pause, so the measured time ends at the first tree that shows the frame,
        // plus the cost of the reads. Only the window with id con can end the loop.
        for (bool shown = false; !shown;) {
            for (const auto& w : axb::sway::windowsOf(probe.call(axb::sway::MessageType::getTree).body))
                if (w.id == con) shown = axb::sway::samePixels(w.frame, f);
        }
    });

    std::printf("%d runs each, milliseconds per operation (axbridge / other, ratio):\n", runs);
    std::printf("  list     %.3f / %.3f (swaymsg -t get_tree)   %.1fx faster\n", listOurs * 1e3, swaymsg * 1e3,
                swaymsg / listOurs);
    std::printf("  inspect  %.3f / %.3f (swaymsg -t get_tree)   %.1fx faster\n", inspectOurs * 1e3, swaymsg * 1e3,
                swaymsg / inspectOurs);
    // This ratio is the other way round: above, 0.5 ms against 2 ms prints 4.0x faster, while here
    // 3 ms against 2 ms prints 1.50x, with the probe's time as 1.
    std::printf("  fit      %.3f / %.3f (one command, applied)  %.2fx its time\n", fitOurs * 1e3, applied * 1e3,
                fitOurs / applied);
    // Closing the input tells the bridge that the session is over; waiting before that could block
    // both processes.
    std::fclose(session.bridge.input);
    std::fclose(session.bridge.output);
    waitpid(session.bridge.pid, nullptr, 0);
    return 0;
}
