#include "platform/x11/connection.hpp"

#include <string_view>

#include <cerrno>
#include <ctime>

#include <poll.h>

namespace axb::x11 {

Connection::Connection() {
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber_);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber_ && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    root_ = screens.data->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh_);
    ewmhReady_ = cookies && xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
    constexpr std::string_view gtk = "_GTK_APPLICATION_ID";
    const auto atom = take<xcb_intern_atom_reply_t>(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(gtk.size()), gtk.data()),
        xcb_intern_atom_reply);
    if (atom) gtkApplicationId_ = atom->atom;
}

Connection::~Connection() {
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    if (connection_) xcb_disconnect(connection_);
}

void Connection::drain() const {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if (listener_) listener_(*event);
        std::free(event);
    }
}

void Connection::select(xcb_window_t window, std::uint32_t mask) {
    std::uint32_t& held = selected_[window];
    if ((held & mask) == mask) return;
    held |= mask;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &held);
}

void Connection::deselect(xcb_window_t window, std::uint32_t mask) {
    const auto found = selected_.find(window);
    if (found == selected_.end() || (found->second & mask) == 0) return;
    found->second &= ~mask;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &found->second);
    if (found->second == 0) selected_.erase(found);
}

Event Connection::nextEvent(Clock::time_point deadline) const {
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if (listener_) listener_(*event);
            return Event(event);
        }
        if (xcb_connection_has_error(connection_)) return nullptr;
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) return nullptr;
        const timespec wait{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
        if (::ppoll(&socket, 1, &wait, nullptr) < 0 && errno != EINTR) return nullptr;
    }
}

}  // namespace axb::x11
