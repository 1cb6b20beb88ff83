/*
 * Owns the X connection and bounds the time spent waiting on the server, while keeping count of
 * destroyed windows and selected events. Reply waits go through a barrier: a cheap request is sent
 * after those of interest, and its reply proves that theirs are in. A barrier that stays
 * unanswered marks the server as stalled, and further waits are refused until a new scope begins
 * or the reply turns up. Events pass through note() once, when they leave xcb's queue, whether
 * they are then dropped, returned or kept for later.
 */
#include "platform/x11/connection.hpp"

#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcbext.h>

#include "platform/timeouts.hpp"

namespace axb::x11 {
namespace {

constexpr auto replyWait = std::chrono::duration<double>(defaultMessagingTimeout);

// Whether request a was sent after request b (sequence numbers wrap).
bool after(unsigned a, unsigned b) { return static_cast<int>(a - b) > 0; }

// A look with no waiting: it tells whether a stop signal had already come before a wait starts.
bool readable(int fd) {
    pollfd look{fd, POLLIN, 0};
    return ::poll(&look, 1, 0) > 0 && (look.revents & POLLIN);
}

// Waits for one of the descriptors until the deadline; false when the wait
// ended without any being ready.
bool waitFor(pollfd* fds, nfds_t count, Clock::time_point deadline) {
    // Rounded up, so a remainder below one microsecond still waits instead of counting as expired.
    // With 1.5 s left this gives 1500000, split below into 1 s and 500000000 ns.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const timespec wait{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
    // A signal that interrupts the wait gives false too, which is why callers check the clock
    // before they give up.
    return ::ppoll(fds, count, &wait, nullptr) > 0;
}

// Whether the screens of the setup lie within the bytes the server sent, as
// its own lengths say: xcb walks them unchecked.
bool wellFormed(const xcb_setup_t* setup) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(setup);
    // The length field counts units of four bytes after the first eight.
    const std::size_t total = 8 + std::size_t{setup->length} * 4;
    // The vendor text is padded to a multiple of four: 21 bytes take up 24.
    std::size_t at = sizeof(xcb_setup_t) + (std::size_t{setup->vendor_len} + 3) / 4 * 4 +
                     std::size_t{setup->pixmap_formats_len} * sizeof(xcb_format_t);
    for (unsigned i = 0; i < setup->roots_len; ++i) {
        // The fixed part must fit before its counts are read. The variable part added afterwards
        // is checked by the next round or by the final comparison.
        if (at + sizeof(xcb_screen_t) > total) return false;
        const auto* screen = reinterpret_cast<const xcb_screen_t*>(bytes + at);
        at += sizeof(xcb_screen_t);
        for (unsigned d = 0; d < screen->allowed_depths_len; ++d) {
            if (at + sizeof(xcb_depth_t) > total) return false;
            const auto* depth = reinterpret_cast<const xcb_depth_t*>(bytes + at);
            at += sizeof(xcb_depth_t) + std::size_t{depth->visuals_len} * sizeof(xcb_visualtype_t);
        }
    }
    return at <= total;
}

// xcb_connect, within one messaging timeout or until a stop signal: it reads
// the server's setup without a deadline of its own, so it runs on a thread of
// its own that is left behind, with its connection, when the server is silent.
struct Opening {
    std::atomic<xcb_connection_t*> connection = nullptr;
    std::atomic<int> screen = 0;
    int done[2] = {-1, -1};
    // Runs when the last of the thread and the waiter lets go. A connection nobody took is closed
    // here, so one that opens after the waiter gave up does not leak.
    ~Opening() {
        if (connection) xcb_disconnect(connection);
        for (const int fd : done)
            if (fd >= 0) ::close(fd);
    }
};

xcb_connection_t* connectWithin(int stopFd, int& screen) {
    auto opening = std::make_shared<Opening>();
    if (::pipe2(opening->done, O_CLOEXEC) != 0) return nullptr;
    try {
        std::thread([opening] {
            int number = 0;
            xcb_connection_t* connection = xcb_connect(nullptr, &number);
            // The screen and the connection are stored before the byte is written, since the
            // waiter reads them as soon as the pipe is readable.
            opening->screen = number;
            opening->connection = connection;
            const char byte = 1;
            [[maybe_unused]] const auto ignored = ::write(opening->done[1], &byte, 1);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    pollfd fds[2] = {{opening->done[0], POLLIN, 0}, {stopFd, POLLIN, 0}};
    // A stop descriptor that is readable already would end the wait at once, so it is left out.
    const bool watchStop = stopFd >= 0 && !readable(stopFd);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(replyWait);
    while (!(fds[0].revents & POLLIN)) {
        if (!waitFor(fds, watchStop ? 2 : 1, deadline) && Clock::now() >= deadline) return nullptr;
        if (watchStop && (fds[1].revents & POLLIN)) return nullptr;
    }
    screen = opening->screen;
    // Takes the connection out of the shared state, so that the destructor of Opening does not
    // close it under the caller.
    return opening->connection.exchange(nullptr);
}

}  // namespace

Connection::Connection(int stopFd) : stopFd_(stopFd) { open(stopFd); }

void Connection::open(int stopFd) {
    int screenNumber = 0;
    xcb_connection_t* connection = connectWithin(stopFd, screenNumber);
    if (!connection) return;
    // xcb_connect reports failure through an error object rather than null, and that object has to
    // be released as well.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // A setup that does not hold what it says, or a screen it lacks: no display.
    if (!wellFormed(setup) || screenNumber < 0 || screenNumber >= setup->roots_len) {
        xcb_disconnect(connection);
        connection_ = nullptr;
        return;
    }
    screenNumber_ = screenNumber;
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber_; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh_);
    // The atom requests are sent already; the round trip makes sure that collecting their replies
    // does not block.
    if (cookies && sync()) {
        ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
    } else if (cookies) {
        // Their replies, should they come, stay unread.
        std::free(cookies);
        xcb_ewmh_connection_wipe(&ewmh_);
    }
    constexpr std::string_view gtk = "_GTK_APPLICATION_ID";
    const auto atom = take<xcb_intern_atom_reply_t>(
        *this, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(gtk.size()), gtk.data()),
        xcb_intern_atom_reply);
    if (atom) gtkApplicationId_ = atom->atom;
}

Connection::~Connection() {
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    if (connection_) xcb_disconnect(connection_);
}

// Waits for one reply and throws it away, so it is called only with the sequence of a barrier,
// never with that of a request whose reply somebody wants.
bool Connection::awaitReply(unsigned sequence) {
    // Requests may still sit in xcb's buffer; unsent, they would never be answered and the wait
    // would run out.
    xcb_flush(connection_);
    // A stop that came before the wait began is the session's end, whose
    // restoration still gets its wait.
    const bool watchStop = stopFd_ >= 0 && !readable(stopFd_);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(replyWait);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Polled before sleeping, because a reply that xcb has already read no longer makes the
        // descriptor readable.
        if (xcb_poll_for_reply(connection_, sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return true;
        }
        if (xcb_connection_has_error(connection_)) return false;
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // Waking up may mean only an event or part of a reply, so the loop polls again under the
        // same deadline.
        if (!waitFor(fds, watchStop ? 2 : 1, deadline) && Clock::now() >= deadline) return false;
        if (watchStop && (fds[1].revents & POLLIN)) return false;
    }
}

bool Connection::stalled() {
    if (!stall_ || !connection_) return false;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Looks for the late barrier reply without waiting. A broken connection does not count as
    // stalled.
    if (!xcb_poll_for_reply(connection_, *stall_, &reply, &error)) return !xcb_connection_has_error(connection_);
    std::free(reply);
    std::free(error);
    synced_ = std::exchange(stall_, std::nullopt);
    return false;
}

// Suppose requests 10, 11 and 12 are sent and 10 is asked about: barrier 13 goes out, and its
// reply sets synced_ to 13. Asking about 11 and 12 then returns true at once, while a later
// request 14 needs a new barrier.
bool Connection::arrived(unsigned sequence) {
    if (!connection_ || xcb_connection_has_error(connection_)) return false;
    if (stalled()) {
        // In a new scope the old barrier is waited for again, rather than another one being queued
        // behind it.
        if (givenUp_ || !awaitReply(*stall_)) {
            givenUp_ = true;
            xcb_discard_reply(connection_, sequence);
            return false;
        }
        synced_ = std::exchange(stall_, std::nullopt);
    }
    if (synced_ && !after(sequence, *synced_)) return true;
    // Replies come in order: once this later one is in, so are all before it.
    const unsigned barrier = xcb_get_input_focus(connection_).sequence;
    if (awaitReply(barrier)) {
        synced_ = barrier;
        return true;
    }
    // The barrier's reply is not discarded, since stalled() polls for it to notice that the server
    // has recovered.
    stall_ = barrier;
    givenUp_ = true;
    xcb_discard_reply(connection_, sequence);
    return false;
}

bool Connection::sync() {
    if (!connection_) return false;
    const auto cookie = xcb_get_input_focus(connection_);
    if (!arrived(cookie)) return false;
    xcb_discard_reply(connection_, cookie.sequence);
    return true;
}

void Connection::note(const xcb_generic_event_t* event) {
    if (listener_) listener_(*event);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return;
    const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
    // Forgotten so that select() sends its request anew if the id comes back for another window.
    selected_.erase(destroyed->window);
    destroyed_.push_back(destroyed->window);
}

std::vector<xcb_window_t> Connection::takeDestroyed() {
    if (connection_) {
        // Takes only events xcb has already read, without touching the socket. They are kept in
        // pending_ so that nextEvent() can still return them.
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
            note(event);
            pending_.emplace_back(event);
        }
    }
    return std::exchange(destroyed_, {});
}

void Connection::drain() {
    // These were shown to the listener when they were queued, so they can go without another
    // note().
    pending_.clear();
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        note(event);
        std::free(event);
    }
}

void Connection::select(xcb_window_t window, std::uint32_t mask) {
    std::uint32_t& held = selected_[window];
    if ((held & mask) == mask) return;
    // The server replaces a client's whole mask for a window, so the union is sent: adding
    // property changes to structure events must name both.
    held |= mask;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &held);
}

void Connection::deselect(xcb_window_t window, std::uint32_t mask) {
    const auto found = selected_.find(window);
    if (found == selected_.end() || (found->second & mask) == 0) return;
    found->second &= ~mask;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &found->second);
    // Erased last, because the request above reads the mask from this entry.
    if (found->second == 0) selected_.erase(found);
}

Event Connection::nextEvent(Clock::time_point deadline) {
    for (;;) {
        // Events set aside earlier come first, which keeps the order of arrival, and they are not
        // noted a second time.
        if (!pending_.empty()) {
            Event event = std::move(pending_.front());
            pending_.pop_front();
            return event;
        }
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            note(event);
            return Event(event);
        }
        if (xcb_connection_has_error(connection_)) return nullptr;
        pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
        // The clock is consulted only after both queues were found empty, so an event already in
        // is returned even when the deadline has passed.
        if (!waitFor(&socket, 1, deadline) && Clock::now() >= deadline) return nullptr;
    }
}

}  // namespace axb::x11
