/*
 * Presents sway's windows through the attribute and action interface of the platform. Reads are
 * answered from a cached window tree, fetched on first use and dropped by commands, sleeps and
 * scope changes, while the content inside a window comes from the AT-SPI trees with its positions
 * moved to screen coordinates. Writes become sway commands, and a change of frame then polls the
 * tree until it shows. All requests go through ask, which stops calling sway after a timeout until
 * the next scope begins.
 */
#include "platform/sway/desktop.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "platform/attributes.hpp"
#include "platform/random_uuid.hpp"
#include "platform/sway/commands.hpp"

namespace axb::sway {
namespace {

// Between two reads of the tree while a write settles: sway applies a
// change once the client has drawn it, and sends no event for a floating
// window's move or resize.
constexpr double settlePoll = 0.0005;

// Only identifies a window or application; its state is looked up in the tree at each read, so a
// handle may outlive its window.
struct SwayElement final : ElementHandle {
    SwayElement(std::int32_t p, std::optional<std::int64_t> i) : pid(p), id(i) {}
    std::int32_t pid;
    std::optional<std::int64_t> id;  // none for an application element
};

// Gives null for an element without a handle or with another kind of handle, which callers must
// check.
const SwayElement* handleOf(const Element& element) { return dynamic_cast<const SwayElement*>(element.handle()); }

// An accessible together with where its window's surface lay when it was read. The offset is a
// copy and does not follow the window if it moves later.
struct PlacedAccessible final : ElementHandle {
    PlacedAccessible(Element a, Point o) : accessible(std::move(a)), offset(o) {}
    Element accessible;
    Point offset;  // the window's surface on screen
};

const PlacedAccessible* placedOf(const Element& element) {
    return dynamic_cast<const PlacedAccessible*>(element.handle());
}

// Hands the same offset to each child, so elements at any depth can be converted without finding
// their window again.
ElementList placed(const ElementList& accessibles, Point offset) {
    ElementList out;
    out.reserve(accessibles.size());
    for (const Element& accessible : accessibles)
        out.push_back(Element(std::make_shared<const PlacedAccessible>(accessible, offset)));
    return out;
}

Element windowElement(const Window& window) {
    return Element(std::make_shared<const SwayElement>(window.pid, window.id));
}

// Empty means the attribute cannot be read, while NoValue for a missing title is a successful read
// that found nothing.
std::optional<Value> windowAttribute(const Window& window, std::string_view name) {
    if (name == ax::position) return Point{window.frame.x, window.frame.y};
    if (name == ax::size) return Size{window.frame.width, window.frame.height};
    if (name == ax::fullScreen) return window.fullscreen;
    if (name == ax::minimized) return window.scratchpad;
    if (name == ax::role) return std::string(ax::windowRole);
    if (name == ax::title) {
        if (!window.title) return NoValue{};
        return *window.title;
    }
    return std::nullopt;
}

}  // namespace

// The deadline goes to the connection and is also used by awaitWindow, so a write that sends a
// command and then waits can take longer than one deadline.
Desktop::Desktop(std::optional<std::string> socket, double deadlineSeconds)
    : ipc_(socket.value_or(""), deadlineSeconds), deadline_(deadlineSeconds) {}

std::optional<nlohmann::json> Desktop::ask(MessageType type, std::string_view payload) {
    // After one timeout further requests fail at once, so a hanging sway costs a scope one
    // deadline and not one per request.
    if (stalled_) {
        timedOut_ = true;
        return std::nullopt;
    }
    Reply reply = ipc_.call(type, payload);
    if (reply.outcome == Outcome::timedOut) {
        stalled_ = true;
        timedOut_ = true;
    }
    // Other failures do not set stalled_, so the next request is tried as usual.
    if (reply.outcome != Outcome::answered) return std::nullopt;
    return std::move(reply.body);
}

bool Desktop::command(const std::string& text) {
    // Dropped before sending and whatever the outcome, since a command that timed out may still be
    // carried out.
    forget();
    const auto reply = ask(MessageType::runCommand, text);
    return reply && succeeded(*reply);
}

// Null means sway gave no answer; an empty list means it has no windows. The pointer leads into
// the cache, so it must not be used after the tree is dropped.
const std::vector<Window>* Desktop::windows() {
    if (!tree_) {
        const auto reply = ask(MessageType::getTree);
        if (!reply) return nullptr;
        tree_ = windowsOf(*reply);
    }
    return &*tree_;
}

// Returns a copy so that callers can compare with it after the tree has been read again, as
// setFrame does.
std::optional<Window> Desktop::window(std::int64_t id) {
    const auto* all = windows();
    if (!all) return std::nullopt;
    const auto found = std::find_if(all->begin(), all->end(), [&](const Window& w) { return w.id == id; });
    if (found == all->end()) return std::nullopt;
    return *found;
}

// Applies a successful focus command to the cached tree, which saves reading it again. Does
// nothing when there is no tree or the window is not in it.
void Desktop::focused(std::int64_t id) {
    if (!tree_) return;
    const auto found = std::find_if(tree_->begin(), tree_->end(), [&](const Window& w) { return w.id == id; });
    if (found == tree_->end()) return;
    for (Window& window : *tree_) window.focused = false;
    found->focused = true;
    found->shown = true;
    // Brings the window to the front and keeps the order of the others: focusing C in A B C D
    // gives C A B D. The flags are set first, because afterwards `found` points at a different
    // window.
    std::rotate(tree_->begin(), found, found + 1);
}

// Reads the tree at least once, and tests `done` before the time, so a change seen by the last
// read still counts. False means that the window is gone, sway did not answer or time ran out. The
// last tree read stays cached for the reads that follow.
bool Desktop::awaitWindow(std::int64_t id, const std::function<bool(const Window&)>& done) {
    const double end = now() + deadline_;
    for (;;) {
        tree_.reset();
        const auto current = window(id);
        if (!current) return false;
        if (done(*current)) return true;
        if (now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(settlePoll));
    }
}

// A connection that sway keeps open is trusted without a round trip.
bool Desktop::trusted() { return (!stalled_ && ipc_.open()) || ask(MessageType::getVersion).has_value(); }

Element Desktop::createApplication(std::int32_t pid) {
    return Element(std::make_shared<const SwayElement>(pid, std::nullopt));
}

std::optional<Value> Desktop::copyAttribute(const Element& element, std::string_view name) {
    // Relies on copyMany giving one result per name.
    return copyMany(element, {name}).front();
}

std::vector<std::optional<Value>> Desktop::readPlaced(const Element& element,
                                                      const std::vector<std::string_view>& names) {
    const PlacedAccessible* handle = placedOf(element);
    auto out = trees_.read(handle->accessible, names);
    timedOut_ = trees_.timedOut();
    for (auto& value : out) {
        if (!value) continue;
        if (Point* point = std::get_if<Point>(&*value)) {
            // Positions are relative to the window's surface at every depth, so the offset is
            // added once and never summed over parents: with offset (100, 50), a point (10, 20)
            // becomes (110, 70).
            point->x += handle->offset.x;
            point->y += handle->offset.y;
        } else if (const ElementList* children = std::get_if<ElementList>(&*value)) {
            // `children` points into `value`, which works because placed builds the whole new list
            // before the assignment replaces the old one.
            value = placed(*children, handle->offset);
        }
    }
    return out;
}

// Results stand in the order of `names`, and a name that cannot be read leaves its place empty
// without failing the others. All names are served from one tree, so a window's position and size
// belong together.
std::vector<std::optional<Value>> Desktop::copyMany(const Element& element,
                                                    const std::vector<std::string_view>& names) {
    timedOut_ = false;
    if (placedOf(element)) return readPlaced(element, names);
    std::vector<std::optional<Value>> out(names.size());
    const SwayElement* handle = handleOf(element);
    if (!handle) return out;
    const auto* all = windows();
    if (!all) return out;
    if (handle->id) {
        const auto found =
            std::find_if(all->begin(), all->end(), [&](const Window& w) { return w.id == *handle->id; });
        if (found == all->end()) return out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] != ax::children) {
                out[i] = windowAttribute(*found, names[i]);
                continue;
            }
            // The AT-SPI frame of the window tells its extents relative to
            // itself: at the origin, the size of the surface.
            const Window window = *found;
            const auto children = trees_.windowChildren(
                window.pid, std::nullopt, Frame{0, 0, window.content.width, window.content.height}, window.title);
            timedOut_ = timedOut_ || trees_.timedOut();
            // The children get the origin of the content, not of the frame, since their extents
            // are relative to the surface.
            if (children) out[i] = placed(*children, {window.content.x, window.content.y});
        }
        return out;
    }
    // An application without windows still answers: its window list is empty and its focused
    // window cannot be read.
    std::vector<const Window*> mine;
    for (const Window& window : *all)
        if (window.pid == handle->pid) mine.push_back(&window);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == ax::windows) {
            ElementList list;
            for (const Window* window : mine) list.push_back(windowElement(*window));
            out[i] = std::move(list);
        } else if (names[i] == ax::focusedWindow) {
            // The focused window when it is this application's, else its
            // frontmost one on a workspace that is shown.
            const auto focused = std::find_if(mine.begin(), mine.end(), [](const Window* w) { return w->focused; });
            const auto shown = std::find_if(mine.begin(), mine.end(), [](const Window* w) { return w->shown; });
            if (focused != mine.end()) out[i] = windowElement(**focused);
            else if (shown != mine.end()) out[i] = windowElement(**shown);
        }
    }
    return out;
}

bool Desktop::setAttribute(const Element& element, std::string_view name, const Value& value) {
    timedOut_ = false;
    const SwayElement* handle = handleOf(element);
    if (!handle || !handle->id) return false;
    // Handled before the window is looked up, as full screen needs no current frame and so no read
    // of the tree.
    if (name == ax::fullScreen) {
        const bool* on = std::get_if<bool>(&value);
        return on && command(fullScreenCommand(*handle->id, *on));
    }
    const auto before = window(*handle->id);
    if (!before) return false;
    // sway is sent a whole frame, so the half not being written is taken from the current one:
    // moving an 800 by 600 window to (50, 60) asks for (50, 60, 800, 600).
    if (const Point* point = std::get_if<Point>(&value); point && name == ax::position)
        return setFrame(element, {point->x, point->y, before->frame.width, before->frame.height});
    if (const Size* size = std::get_if<Size>(&value); size && name == ax::size)
        return setFrame(element, {before->frame.x, before->frame.y, size->width, size->height});
    return false;
}

// Placing a tiled window makes it float, and tiledAt_ remembers the frame it had in the layout.
// Asking for that same frame later puts the window back into the layout, so restoring a saved
// frame also undoes the floating.
bool Desktop::setFrame(const Element& element, const Frame& frame) {
    timedOut_ = false;
    const SwayElement* handle = handleOf(element);
    if (!handle || !handle->id) return false;
    const std::int64_t id = *handle->id;
    const auto before = window(id);
    if (!before) return false;
    // A tiled window already in place is left alone; sending the command would take it out of the
    // layout for nothing.
    if (!before->floating && samePixels(before->frame, frame)) return true;
    const auto tiled = tiledAt_.find(id);
    if (before->floating && tiled != tiledAt_.end() && samePixels(tiled->second, frame)) {
        // Its bounds first, which bring it back to the output it was tiled
        // on, then back into the layout.
        tiledAt_.erase(tiled);
        return command(placeAndTileCommand(id, frame)) && awaitWindow(id, [](const Window& w) { return !w.floating; });
    }
    // Stored before the command goes out, while the tiled frame is still known.
    if (!before->floating) tiledAt_.emplace(id, before->frame);
    if (!command(placeCommand(id, frame, !before->floating))) return false;
    // The frame asked for, or the one the client took instead: once sway
    // applied the change, the frame moves no more by itself.
    return awaitWindow(id, [&](const Window& w) {
        // A window going from 640 to 805 wide whose client settles for 800 is done, since 800
        // differs from 640. A floating window already at `frame` passes on the first read.
        return w.floating && (samePixels(w.frame, frame) || !samePixels(w.frame, before->frame));
    });
}

bool Desktop::performAction(const Element& element, std::string_view action) {
    timedOut_ = false;
    const SwayElement* handle = handleOf(element);
    if (!handle || !handle->id || action != ax::raise) return false;
    // Taken out first because command drops the cached tree. It is put back only on success, with
    // the new focus marked in it; after a failure the next read asks sway again.
    auto tree = std::move(tree_);
    if (!command(focusCommand(*handle->id))) return false;
    tree_ = std::move(tree);
    focused(*handle->id);
    return true;
}

// Windows and applications answer from the handle without asking sway, so this works even when the
// window has closed.
std::optional<std::int32_t> Desktop::ownerPid(const Element& element) {
    if (const PlacedAccessible* accessible = placedOf(element))
        return atspi::AccessibleTrees::ownerPid(accessible->accessible);
    const SwayElement* handle = handleOf(element);
    if (!handle) return std::nullopt;
    return handle->pid;
}

bool Desktop::equal(const Element& a, const Element& b) {
    const PlacedAccessible* pa = placedOf(a);
    const PlacedAccessible* pb = placedOf(b);
    // An accessible never equals a window or application, and offsets are left out, so the same
    // accessible read before and after a move is still equal.
    if (pa || pb) return pa && pb && atspi::AccessibleTrees::equal(pa->accessible, pb->accessible);
    const SwayElement* ha = handleOf(a);
    const SwayElement* hb = handleOf(b);
    if (!ha || !hb) return false;
    // Windows are compared by id alone. An application has no id, so it never equals one of its
    // own windows.
    if (ha->id || hb->id) return ha->id == hb->id;
    return ha->pid == hb->pid;
}

// Lists each pid once, in the order its first window appears in the tree, with the identity of
// that window. Applications without a window do not appear, and the list is also empty when sway
// gives no answer.
std::vector<RunningApp> Desktop::runningApplications() {
    std::vector<RunningApp> apps;
    const auto* all = windows();
    if (!all) return apps;
    std::set<std::int32_t> seen;
    for (const Window& window : *all)
        if (seen.insert(window.pid).second) apps.push_back({window.identity, window.pid});
    return apps;
}

// Goes by the focused window and not the first in the tree, so there is no frontmost application
// while no window has focus.
std::optional<std::int32_t> Desktop::frontmostPid() {
    const auto* all = windows();
    if (!all) return std::nullopt;
    const auto focused = std::find_if(all->begin(), all->end(), [](const Window& w) { return w.focused; });
    if (focused == all->end()) return std::nullopt;
    return focused->pid;
}

bool Desktop::activate(std::int32_t pid) {
    timedOut_ = false;
    const auto* all = windows();
    if (!all) return false;
    // The first match is the application's frontmost window, as focused moves a raised window to
    // the start of the tree.
    const auto front = std::find_if(all->begin(), all->end(), [&](const Window& w) { return w.pid == pid; });
    if (front == all->end()) return false;
    // Already in front: a raise just before made it so.
    if (front->focused) return true;
    const std::int64_t id = front->id;
    // Keeps the tree across the command in the same way as performAction.
    auto tree = std::move(tree_);
    if (!command(focusCommand(id))) return false;
    tree_ = std::move(tree);
    focused(id);
    return true;
}

// A steady clock, so changing the system time cannot stretch or cut a wait; only differences
// between two results have a meaning.
double Desktop::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Desktop::sleep(double seconds) {
    // Whoever sleeps waits for a change: the tree is read again after.
    forget();
    // Zero or a negative time returns at once, but the tree has been dropped all the same.
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Needs both replies, and gives an empty list if either is missing.
std::vector<Display> Desktop::displays() {
    const auto outputs = ask(MessageType::getOutputs);
    if (!outputs) return {};
    const auto workspaces = ask(MessageType::getWorkspaces);
    if (!workspaces) return {};
    return displaysOf(*outputs, *workspaces);
}

std::string Desktop::uuid() { return randomUuid(generator_); }

// Each scope starts from a sway that may answer again, and a tree read anew.
void Desktop::scope(const std::function<void()>& body) {
    stalled_ = false;
    forget();
    body();
    // Keeps the tree from outliving the scope. If the body throws, this is skipped, and the next
    // scope drops the tree at its start.
    forget();
}

// The three kinds of scope are treated alike, and the number of the request is not used.
void Desktop::requestScope(std::uint64_t, const std::function<void()>& body) { scope(body); }

void Desktop::shutdownScope(const std::function<void()>& body) { scope(body); }

void Desktop::recoveryScope(const std::function<void()>& body) { scope(body); }

}  // namespace axb::sway
