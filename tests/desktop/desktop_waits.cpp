/*
 * Waits until windows on an X display reach a given state, and describes what was found instead
 * when they do not. Each wait opens its own connection through Root and hands a condition to
 * until, which tries it again after X events and gives up when a program exits, the server goes
 * away or the time is over. The conditions leave what they last saw in local variables, from which
 * the message is built. An empty message means success, except that awaitLine returns the line it
 * waited for.
 */
#include "desktop/desktop_waits.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace axb::test {
namespace {

using Clock = std::chrono::steady_clock;

// XCB allocates its replies with malloc, so they have to go back through free and not delete.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 asks the server to create the atom if nobody has used the name yet, so a window
    // manager that starts later will use the same one. XCB_ATOM_NONE is left for a failed request.
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Waits for the server's answer. The length is counted in units of four bytes, so up to 256 KiB
// are read. An error, such as a window that has gone, gives a null reply, which values and text
// turn into an empty result.
Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr));
}

template <class T>
std::vector<T> values(const Reply<xcb_get_property_reply_t>& reply) {
    // `format` is the number of bits per item. A property that is absent or has items of another
    // size gives an empty list instead of being misread.
    if (!reply || reply->format != 8 * sizeof(T)) return {};
    const auto* first = static_cast<const T*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes of 32-bit items make three values.
    return {first, first + xcb_get_property_value_length(reply.get()) / static_cast<int>(sizeof(T))};
}

std::string text(const Reply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 8) return "";
    // The length is passed along because a property need not end in a zero byte.
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// What the root window says about the window manager.
class Root {
public:
    // xcb_connect returns an object even when it fails, and that object must be disconnected too.
    // The atoms and the root then stay at none, and until reports the failure before it tries its
    // condition.
    Root() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Changes are selected before the first read, so that none made
        // between the two goes by unseen.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        supported_ = atom(c_, "_NET_SUPPORTED");
        moveResize_ = atom(c_, "_NET_MOVERESIZE_WINDOW");
        clients_ = atom(c_, "_NET_CLIENT_LIST");
        name_ = atom(c_, "_NET_WM_NAME");
        utf8_ = atom(c_, "UTF8_STRING");
    }
    ~Root() { xcb_disconnect(c_); }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    xcb_window_t window() const { return root_; }
    bool connected() const { return xcb_connection_has_error(c_) == 0; }
    int descriptor() const { return xcb_get_file_descriptor(c_); }

    // Read afresh each time, so a window manager that starts during the wait is noticed.
    bool ewmh() const {
        const auto atoms = values<std::uint32_t>(property(c_, root_, supported_, XCB_ATOM_ATOM));
        return std::find(atoms.begin(), atoms.end(), moveResize_) != atoms.end();
    }
    std::vector<std::uint32_t> clients() const {
        return values<std::uint32_t>(property(c_, root_, clients_, XCB_ATOM_WINDOW));
    }
    std::string title(std::uint32_t window) const {
        const std::string utf8 = text(property(c_, window, name_, utf8_));
        // The older WM_NAME is used when the UTF-8 name is missing or empty. A window that has
        // gone has an empty title.
        return utf8.empty() ? text(property(c_, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) : utf8;
    }

    // Selects the events of `mask` on the window; an error (the window
    // went away) is not waited for.
    void watch(std::uint32_t window, std::uint32_t mask) {
        // The mask replaces the one this connection had on the window, so a caller must name again
        // the events it still wants. The flush sends the request before until goes to sleep on the
        // socket.
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    // The windows that hold `window` (a title, at most three levels below
    // them) among the root's children, and whether it is a child itself.
    std::pair<bool, bool> placeOf(const std::string& title) const {
        // A window with the title directly below the root counts as alone, and its own children
        // are not searched. Both values can be true when several windows carry the title.
        bool alone = false, held = false;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (!tree) return {alone, held};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (this->title(children[i]) == title) {
                alone = true;
            } else if (holds(children[i], title, 3)) {
                held = true;
            }
        }
        return {alone, held};
    }

    // The window and its ancestors below the root.
    std::vector<std::uint32_t> lineage(std::uint32_t window) const {
        std::vector<std::uint32_t> out;
        // For a window inside one frame this gives the window and then the frame. The walk ends at
        // the root, at a window that has gone, or after 16 levels.
        while (window != XCB_WINDOW_NONE && window != root_ && out.size() < 16) {
            out.push_back(window);
            const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
            window = tree ? tree->parent : std::uint32_t{XCB_WINDOW_NONE};
        }
        return out;
    }

    bool holds(xcb_window_t window, const std::string& title, int depth) const {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        // From a depth of 3, children, grandchildren and great-grandchildren are compared, and the
        // call with depth 0 ends the search. A window that has gone in the meantime holds nothing.
        if (!tree || depth == 0) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (this->title(children[i]) == title || holds(children[i], title, depth - 1)) return true;
        return false;
    }

    // Takes every event in; true when there was one (a property changed).
    bool drain(bool read) {
        // With `read` the socket is read as well, without it just the events XCB has already
        // queued. What an event says is dropped, because the caller looks at the whole state
        // again.
        bool any = false;
        while (xcb_generic_event_t* event = read ? xcb_poll_for_event(c_) : xcb_poll_for_queued_event(c_)) {
            std::free(event);
            any = true;
        }
        return any;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t supported_ = XCB_ATOM_NONE, moveResize_ = XCB_ATOM_NONE, clients_ = XCB_ATOM_NONE;
    xcb_atom_t name_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE;
};

// A descriptor that becomes readable when the process exits.
class ExitWatch {
public:
    // The descriptor is negative when the system call fails. poll skips such an entry, so it can
    // stay in the list.
    explicit ExitWatch(const Process& process)
        : fd_(static_cast<int>(::syscall(SYS_pidfd_open, process.pid(), 0))) {}
    ~ExitWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string describe(const Program& program) {
    return program.title.empty() ? program.process->command() : "the window \"" + program.title + "\" (" +
                                                                    program.process->command() + ")";
}

// Tries `done` until it holds, again after every event the X server sends
// the connection of `root`. Nothing when it holds; empty when `seconds`
// passed first; else what ended the wait (a program exited, the server went).
template <class Done>
std::optional<std::string> until(Root& root, const std::vector<Program>& programs, double seconds, Done done) {
    const char* display = std::getenv("DISPLAY");
    if (!root.connected()) return std::string("cannot connect to the X server ") + (display ? display : "(no DISPLAY)");
    // Keeps the descriptors open for as long as `watched` refers to them. The watches are held by
    // pointer because they can be neither copied nor moved.
    std::vector<std::unique_ptr<ExitWatch>> exits;
    std::vector<pollfd> watched{{root.descriptor(), POLLIN, 0}};
    for (const Program& program : programs) {
        exits.push_back(std::make_unique<ExitWatch>(*program.process));
        watched.push_back({exits.back()->fd(), POLLIN, 0});
    }
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Tried before looking for exits, so a condition that already holds counts even if a
        // program has ended since.
        if (done()) return std::nullopt;
        for (const Program& program : programs)
            if (program.process->exited())
                return describe(program) + " ended before it came up\n" + report(*program.process);
        // An event read in with a reply is in the queue, not on the socket.
        if (root.drain(false)) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // What is left is cut to whole milliseconds, so under one millisecond the wait is over.
        // The empty string tells the callers that time ran out, and they write the message
        // themselves.
        if (left <= 0 || ::poll(watched.data(), watched.size(), static_cast<int>(left)) <= 0) return "";
        // Empties the socket, or the next poll would return at once for the same events.
        root.drain(true);
        if (!root.connected()) return std::string("the X server ") + (display ? display : "") + " went away";
    }
}

}  // namespace

double deadline() {
    const char* set = std::getenv("AXBRIDGE_DESKTOP_DEADLINE");
    // atof gives 0 for text that is no number, so an unset, unreadable, zero or negative value all
    // lead to 30 seconds, while "2.5" gives 2.5.
    const double seconds = set ? std::atof(set) : 0;
    return seconds > 0 ? seconds : 30;
}

std::string report(const Process& process) {
    std::ostringstream out;
    out << process.command() << ": ";
    if (const auto status = process.exited()) {
        // A negative status stands for death by a signal, for which there is no exit status to
        // print.
        out << (*status < 0 ? std::string("killed by a signal") : "exited with status " + std::to_string(*status));
    } else {
        out << "still running";
    }
    const std::string errors = process.errors();
    out << "; its standard error: " << (errors.empty() ? "(nothing)" : "\n" + errors);
    return out.str();
}

std::optional<std::string> awaitLine(Process& process, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto line = process.readLineWithin(seconds);
    // Returns here with the line, or with nothing when the time ran out while the output was still
    // open.
    if (line || !process.outputEnded()) return line;
    // The output has ended but the process may still be on its way out. Waiting for its exit lets
    // a later report give the status instead of "still running". Both waits share one limit: of 5
    // seconds, an output that ends after 2 leaves 3.
    const ExitWatch exit(process);
    pollfd watched{exit.fd(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left > 0) ::poll(&watched, 1, static_cast<int>(left));
    return std::nullopt;
}

std::string awaitManaged(std::size_t clients, const std::vector<Program>& programs, double seconds) {
    Root root;
    bool ewmh = false;
    std::vector<std::uint32_t> managed;
    const auto ended = until(root, programs, seconds, [&] {
        // Both are kept outside the condition so that the message can tell a missing window
        // manager from missing windows.
        ewmh = root.ewmh();
        managed = root.clients();
        return ewmh && managed.size() >= clients;
    });
    // Nothing means the condition held, a text is the reason the wait broke off, and an empty text
    // means the time ran out.
    if (!ended) return "";
    if (!ended->empty()) return *ended;
    std::ostringstream out;
    if (!ewmh) {
        out << "no window manager speaking EWMH after " << seconds << " s";
    } else {
        out << "the window manager manages " << managed.size() << " windows after " << seconds << " s, not "
            << clients << ":";
    }
    std::vector<std::string> titles;
    for (const std::uint32_t window : managed) titles.push_back(root.title(window));
    for (const std::string& title : titles) out << " \"" << title << "\"";
    // Programs whose title is among the managed windows are left out. One without a title cannot
    // be matched and is reported in any case.
    for (const Program& program : programs)
        if (program.title.empty() || std::find(titles.begin(), titles.end(), program.title) == titles.end())
            out << "\nnot up: " << describe(program) << "\n" << report(*program.process);
    return out.str();
}

std::string awaitTitled(const std::string& title, std::size_t count, const Program& program, double seconds) {
    Root root;
    std::vector<std::string> titles;
    const auto ended = until(root, {program}, seconds, [&] {
        // Each try starts over, or titles from earlier tries would be counted again.
        titles.clear();
        for (const std::uint32_t window : root.clients()) {
            // The root reports changes to the client list but not to a window's title. Watching
            // before reading means that a title set just after the read still wakes the wait.
            root.watch(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
            titles.push_back(root.title(window));
        }
        // Several windows may share the title, so the matches are counted.
        return static_cast<std::size_t>(std::count(titles.begin(), titles.end(), title)) >= count;
    });
    if (!ended) return "";
    if (!ended->empty()) return *ended;
    std::ostringstream out;
    out << "the window manager manages no " << count << " windows titled \"" << title << "\" after " << seconds
        << " s, but:";
    for (const std::string& t : titles) out << " \"" << t << "\"";
    out << "\n" << report(*program.process);
    return out.str();
}

std::string awaitFramed(const std::string& title, const std::vector<Program>& programs, double seconds) {
    Root root;
    // Framing moves a window under another one, which the root reports as a change among its
    // children. The property mask is named again because this call replaces the one from the
    // constructor.
    root.watch(root.window(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    std::pair<bool, bool> place;
    const auto ended = until(root, programs, seconds, [&] {
        place = root.placeOf(title);
        return place.second;
    });
    if (!ended) return "";
    if (!ended->empty()) return *ended;
    std::ostringstream out;
    // `place` is from the last try and tells a window that was never framed from one that did not
    // appear.
    out << "no window manager's frame holds the window \"" << title << "\" after " << seconds << " s ("
        << (place.first ? "it is a child of the root" : "no such window") << ")";
    for (const Program& program : programs) out << "\n" << report(*program.process);
    return out.str();
}

std::string awaitWindow(std::uint32_t window, const std::function<bool()>& holds, const std::string& what,
                        double seconds) {
    Root root;
    // No programs are passed, so the wait ends early only when `holds` is true or the server is
    // lost.
    const auto ended = until(root, {}, seconds, [&] {
        // The window and every window that holds it, again after each
        // notification: a window manager reparents in its own time.
        for (const std::uint32_t w : root.lineage(window))
            root.watch(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
        // Asked after the windows are watched, so a change that comes after this look wakes the
        // wait again.
        return holds();
    });
    if (!ended) return "";
    std::ostringstream out;
    out << what << ": not within " << seconds << " s";
    // Filled when the connection failed or was lost; after a plain timeout nothing is added.
    if (!ended->empty()) out << " (" << *ended << ")";
    return out.str();
}

}  // namespace axb::test
