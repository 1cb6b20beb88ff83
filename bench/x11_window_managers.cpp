// Per window manager: the time from one raw _NET_MOVERESIZE_WINDOW to the
// window manager's last notification of it (an xcb probe that reads the
// configure events of the client and its frame), against the time axbridge
// takes to answer a "fit" to the same frames. Each window manager runs on a
// private Xvfb of its own with one xterm; every process started is ended by
// its pid.
//   build/bin/axbridge_bench_x11_window_managers build/bin/axbridge [RUNS] [MANAGER...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include "bridge_session.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Looks argv[0] up on PATH and passes the current environment on, so a DISPLAY set earlier reaches
// the child. Standard output goes to `out` when one is given and is discarded otherwise. A failed
// start gives -1, which end() accepts and ignores.
pid_t spawn(std::vector<std::string> argv, int out = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Asks with SIGTERM first and looks 100 times, 20 ms apart, so a process gets about two seconds
// before SIGKILL. The guard matters: kill() with 0 or -1 would signal a whole process group or
// every process of the user. Either way the child is reaped.
void end(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        poll(nullptr, 0, 20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Sorts its own copy. With an even count it takes the upper of the two middle values: of 20 runs,
// index 10, the eleventh smallest. No values give -1.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The probe: one moveresize, then the configure events of the client and
// its frame; the time is the last one's, once 100 ms passed without another.
struct Probe {
    // xcb_connect returns an object even when it fails, so the destructor disconnects in that case
    // too.
    xcb_connection_t* c = nullptr;
    // Filled in by connect(); find() and moveResize() need its atoms.
    xcb_ewmh_connection_t ewmh{};
    xcb_window_t root = 0;

    // Connects to the display named by DISPLAY at this moment, so the variable must be set before
    // the call.
    bool connect() {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        return xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr) != 0;
    }
    ~Probe() {
        if (c) xcb_disconnect(c);
    }
    // Searches the window manager's own client list, so a window turns up only once it is managed.
    // Returns 0 while there is no list or no match, which lets the caller ask again; of several
    // matches the last one wins.
    xcb_window_t find(const char* title) {
        xcb_ewmh_get_windows_reply_t list{};
        xcb_window_t found = 0;
        if (!xcb_ewmh_get_windows_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, 0), &list, nullptr)) return 0;
        for (std::uint32_t i = 0; i < list.windows_len; ++i) {
            // The length counts 32-bit units: 64 of them read up to 256 bytes of the title. Any
            // property type is accepted.
            auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, list.windows[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
            // The value has no terminating zero, hence the explicit length; the reply is null if
            // the window has gone since the list was read.
            if (r && std::string(static_cast<char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r)) == title)
                found = list.windows[i];
            std::free(r);
        }
        xcb_ewmh_get_windows_reply_wipe(&list);
        return found;
    }
    // Returns milliseconds up to the last configure event, without the quiet 100 ms that end the
    // wait; 0 if no such event came.
    double moveResize(xcb_window_t w, int x, int y, int width, int height) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        // A reparenting window manager moves its frame, the client's parent. Without reparenting
        // the parent is the root, and the client's own events suffice.
        if (tree && tree->parent != root) xcb_change_window_attributes(c, tree->parent, XCB_CW_EVENT_MASK, &mask);
        std::free(tree);
        // The reply is only a round trip: once it is here, the server has handled the event
        // selection above, and events from earlier moves are in the queue for the next line to
        // drop. Without it, late ones would count towards this run.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        while (auto* e = xcb_poll_for_event(c)) std::free(e);
        const auto start = Clock::now();
        xcb_ewmh_request_moveresize_window(&ewmh, 0, w, XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                           static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
                                               XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y |
                                               XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT),
                                           static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                           static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        // Without the flush the request could sit in xcb's buffer while poll() waits for its
        // effects.
        xcb_flush(c);
        auto last = start;
        for (;;) {
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
                // Each event starts a new wait of 100 ms, so a manager that configures in several
                // steps is followed to its last one.
                if (poll(&p, 1, 100) <= 0) break;
                continue;
            }
            // The mask removes the bit that marks sent events, so the synthetic configure events
            // that window managers send to clients count as well.
            if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) last = Clock::now();
            std::free(e);
        }
        return std::chrono::duration<double, std::milli>(last - start).count();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s AXBRIDGE [RUNS] [MANAGER...]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    std::vector<std::string> managers{"openbox", "xfwm4", "fluxbox", "icewm", "metacity", "i3", "herbstluftwm"};
    if (argc > 3) managers.assign(argv + 3, argv + argc);
    std::printf("%-13s %12s %12s %8s  (milliseconds, medians of %d)\n", "manager", "probe", "axbridge fit", "ratio", runs);
    for (const std::string& manager : managers) {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        // Xvfb picks a free display number and writes it to descriptor 1, which spawn() has
        // connected to the pipe.
        const pid_t server = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, fds[1]);
        // With the parent's write end closed, a server that dies early shows as end of file and
        // not as a 30 second wait.
        close(fds[1]);
        char number[16] = {};
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0 || read(fds[0], number, sizeof number - 1) <= 0) {
            std::printf("%-13s Xvfb gave no display\n", manager.c_str());
            end(server);
            continue;
        }
        close(fds[0]);
        // "99\n" becomes "99", and DISPLAY ":99".
        number[std::strcspn(number, "\n")] = 0;
        setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
        std::vector<std::string> command{manager};
        // A tiling manager sets the frames of tiled windows itself; floating ones can take the
        // requested frame. The same holds for herbstluftwm below.
        if (manager == "i3") {
            std::FILE* f = std::fopen("/tmp/axbridge-bench-i3.conf", "w");
            std::fputs("# i3 config file (v4)\nfor_window [class=\".*\"] floating enable\n", f);
            std::fclose(f);
            command = {"i3", "-c", "/tmp/axbridge-bench-i3.conf"};
        } else if (manager == "herbstluftwm") {
            std::FILE* f = std::fopen("/tmp/axbridge-bench-hlwm.sh", "w");
            std::fputs("#!/bin/sh\nherbstclient rule floating=on\n", f);
            std::fclose(f);
            // herbstluftwm executes its configuration as a program, so the file needs the execute
            // bit.
            chmod("/tmp/axbridge-bench-hlwm.sh", 0700);
            command = {"herbstluftwm", "-c", "/tmp/axbridge-bench-hlwm.sh"};
        }
        const pid_t wm = spawn(command);
        // Gives the window manager 1.5 seconds to take over the display before xterm maps its
        // window.
        poll(nullptr, 0, 1500);
        const pid_t term = spawn({"xterm", "-T", "bench-one", "-geometry", "80x24+100+100"});
        Probe probe;
        xcb_window_t w = 0;
        // Up to 200 tries, 50 ms apart, so about ten seconds; w stays 0 if the connection fails.
        if (probe.connect())
            for (int i = 0; i < 200 && !(w = probe.find("bench-one")); ++i) poll(nullptr, 0, 50);
        std::vector<double> raw, ours;
        if (!w) std::fprintf(stderr, "%s: no managed window bench-one\n", manager.c_str());
        if (w) {
            // x alternates between 300 and 320, so successive requests really move the window. The
            // fits below use the same frames.
            for (int i = 0; i < runs; ++i) raw.push_back(probe.moveResize(w, 300 + 20 * (i % 2), 200, 600, 400));
            auto started = startBridge(argv[1], nullptr);
            if (started) {
                Session session{*started};
                json window;
                json list;
                for (int i = 0; i < 200 && window.is_null(); ++i) {
                    list = session.call({{"action", "list"}});
                    for (const json& item : list["data"]["windows"])
                        if (item["title"] == "bench-one") window = item;
                }
                if (window.is_null())
                    std::fprintf(stderr, "%s: axbridge does not list bench-one: %s\n", manager.c_str(),
                                 list.dump().c_str());
                // If the window was not listed, nothing is timed and the median comes out as -1.
                for (int i = 0; i < runs && !window.is_null(); ++i) {
                    const auto start = Clock::now();
                    session.call({{"action", "fit"}, {"window", window["id"]},
                                  {"bounds", {{"x", 300 + 20 * (i % 2)}, {"y", 200}, {"width", 600}, {"height", 400}}}});
                    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
                // End of input ends the bridge, so its input must be closed before the wait.
                std::fclose(session.bridge.input);
                std::fclose(session.bridge.output);
                waitpid(session.bridge.pid, nullptr, 0);
            }
        }
        const double a = median(raw), b = median(ours);
        // The ratio is bridge over probe: 5 ms against 10 ms prints 2.00. A probe median of 0 or
        // -1 prints 0.
        std::printf("%-13s %12.2f %12.2f %8.2f\n", manager.c_str(), a, b, a > 0 ? b / a : 0.0);
        // The clients go before the server they are connected to.
        end(term);
        end(wm);
        end(server);
    }
    return 0;
}
