/*
 * Watches the chosen applications through accessibility observers and workspace notifications, and
 * turns what these tell into DesktopChange records. The callbacks only queue notes; take() works
 * through the queue later, and look() reads the elements and keeps observed_ and known_ up to
 * date. Frames changed by the port's own writes pass from wrote() through settled() into known_,
 * where look() recognises and drops their notifications. The sources sit on the current thread's
 * run loop, so starting, waiting and stopping belong on one thread.
 */
#include "platform/macos/watching.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/attributes.hpp"
#include "platform/macos/values.hpp"
#include "platform/macos/workspace.h"

namespace axb::macos {
namespace {

// An application that does not answer within this costs the loop no more,
// while it reads what a notification tells about it.
constexpr double noticeTimeout = 0.25;

// The notification names, as the accessibility interface spells them.
constexpr std::string_view windowCreated = "AXWindowCreated";
constexpr std::string_view windowMoved = "AXWindowMoved";
constexpr std::string_view windowResized = "AXWindowResized";
constexpr std::string_view focusedWindowChanged = "AXFocusedWindowChanged";
constexpr std::string_view elementDestroyed = "AXUIElementDestroyed";
constexpr std::string_view titleChanged = "AXTitleChanged";
// Registered once on the application element, which reports them for its windows too.
constexpr std::string_view applicationNotifications[] = {windowCreated, windowMoved, windowResized,
                                                         focusedWindowChanged};
// Registered on each window separately. observe() and observeWindow() add what these two lists
// name and forget() removes by the same lists, so a new name goes here and into onNotification().
constexpr std::string_view windowNotifications[] = {elementDestroyed, titleChanged};

CFRef<CFStringRef> cfString(std::string_view text) {
    return CFRef<CFStringRef>::adopt(CFStringCreateWithBytes(kCFAllocatorDefault,
                                                             reinterpret_cast<const UInt8*>(text.data()),
                                                             static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8,
                                                             false));
}

// Compares the text, not the pointers. False also when the name could not be made into a CFString.
bool named(CFStringRef notification, std::string_view name) {
    const auto text = cfString(name);
    return text && CFEqual(notification, text.get()) != 0;
}

}  // namespace

// One watched application. Its address is the refcon of its notifications, so it lives behind a
// unique_ptr: observed_ may grow and move its pointers while the object stays in place.
struct Watching::Observed {
    Watching* owner = nullptr;
    std::int32_t pid = 0;
    std::string bundle;
    CFRef<AXObserverRef> observer;
    CFRef<AXUIElementRef> application;
    std::vector<CFRef<AXUIElementRef>> windows;  // each with its own notifications
};

namespace {

// Runs inside the run loop and only queues, so no message goes to the application from here. Moves
// and resizes share one Look, because look() reads position and size together anyway. An unknown
// notification leaves look empty and is ignored.
void onNotification(AXObserverRef, AXUIElementRef element, CFStringRef notification, void* refcon) {
    auto* observed = static_cast<Watching::Observed*>(refcon);
    using Look = Watching::Look;
    std::optional<Look> look;
    if (named(notification, windowCreated)) look = Look::created;
    if (named(notification, windowMoved) || named(notification, windowResized)) look = Look::moved;
    if (named(notification, focusedWindowChanged)) look = Look::focusedWindow;
    if (named(notification, elementDestroyed)) look = Look::destroyed;
    if (named(notification, titleChanged)) look = Look::title;
    if (look) observed->owner->note(*look, observed->pid, element);
}

// The bundle identifier is copied into a string at once, since the note outlives the callback. It
// is the only source of the identity for an application that is not observed yet.
void onWorkspace(void* context, WorkspaceChange change, CFStringRef bundle, int pid) {
    using Look = Watching::Look;
    const Look look = change == WorkspaceChange::launched     ? Look::launched
                      : change == WorkspaceChange::terminated ? Look::terminated
                                                              : Look::activated;
    static_cast<Watching*>(context)->note(look, pid, nullptr,
                                          bundle ? std::optional(toUtf8(bundle)) : std::nullopt);
}

// Serves the input and the stop descriptor alike: either one ends the wait as input.
void onInput(CFFileDescriptorRef, CFOptionFlags, void* info) { static_cast<Watching*>(info)->inputReady(); }

}  // namespace

Watching::Watching(Port& port) : port_(port) {}

Watching::~Watching() { stop(); }

void Watching::start(const std::set<std::string, std::less<>>& identities) {
    if (on_) stop();
    // Set before anything is registered, because note() ignores whatever arrives while this is
    // false.
    on_ = true;
    identities_ = identities;
    // The starting point for take(), which reports the permission only when it differs from this.
    trusted_ = AXIsProcessTrusted() != 0;
    workspace_ = startWorkspaceNotifications(this, onWorkspace);
    for (const RunningApp& app : port_.runningApplications())
        if (app.bundle && identities_.contains(*app.bundle)) observe(app.pid, *app.bundle);
}

// Takes everything back in the order that keeps callbacks from finding freed objects:
// registrations first, then the lists. Each forget() gets the pid of an entry that is still there
// and erases one, so the loop comes to its end. A second call does nothing.
void Watching::stop() {
    if (!on_) return;
    on_ = false;
    stopWorkspaceNotifications(workspace_);
    workspace_ = nullptr;
    while (!observed_.empty()) forget(observed_.back()->pid);
    noted_.clear();
    written_.clear();
    known_.clear();
    identities_.clear();
}

// Registers with one application and with the windows it already has. When no observer or
// application element can be made it returns early, and the application is not watched.
void Watching::observe(std::int32_t pid, const std::string& bundle) {
    auto observed = std::make_unique<Observed>();
    observed->owner = this;
    observed->pid = pid;
    observed->bundle = bundle;
    AXObserverRef raw = nullptr;
    if (AXObserverCreate(pid, onNotification, &raw) != kAXErrorSuccess || !raw) return;
    observed->observer = CFRef<AXObserverRef>::adopt(raw);
    observed->application = CFRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(pid));
    if (!observed->application) return;
    // A hung application makes each registration wait out the timeout: a short one.
    AXUIElementSetMessagingTimeout(observed->application.get(), static_cast<float>(noticeTimeout));
    for (const auto name : applicationNotifications) {
        const auto text = cfString(name);
        // The raw pointer given here stays right after the move into observed_ below, as only the
        // unique_ptr moves. A notification that cannot be registered does not keep the others from
        // being tried.
        if (text) AXObserverAddNotification(raw, observed->application.get(), text.get(), observed.get());
    }
    CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(raw), kCFRunLoopDefaultMode);
    // A second handle on the same reference, which goes through the port so that its recorded
    // timeout is the short one as well.
    const Element application = elementFrom(observed->application.get());
    port_.setMessagingTimeout(application, noticeTimeout);
    if (const auto windows = port_.copyAttribute(application, ax::windows))
        if (const auto* list = std::get_if<ElementList>(&*windows))
            for (const Element& window : *list) observeWindow(*observed, elementRef(window));
    observed_.push_back(std::move(observed));
}

// Can meet the same window twice, once in the list read by observe() and once in a creation
// notice; CFEqual finds it, and it is registered only once.
void Watching::observeWindow(Observed& app, AXUIElementRef window) {
    if (!window) return;
    const bool already = std::any_of(app.windows.begin(), app.windows.end(),
                                      [&](const CFRef<AXUIElementRef>& w) { return CFEqual(w.get(), window) != 0; });
    if (already) return;
    AXUIElementSetMessagingTimeout(window, static_cast<float>(noticeTimeout));
    for (const auto name : windowNotifications) {
        const auto text = cfString(name);
        if (text) AXObserverAddNotification(app.observer.get(), window, text.get(), &app);
    }
    // The reference passed in is borrowed, while forget() needs the window later to remove its
    // notifications: it is retained here.
    app.windows.push_back(CFRef<AXUIElementRef>::retain(window));
}

// Notifications and run loop source go before the entry is erased, because the observer still
// holds the entry's address until then. Does nothing for a pid that is not observed.
void Watching::forget(std::int32_t pid) {
    const auto found = std::find_if(observed_.begin(), observed_.end(),
                                    [&](const std::unique_ptr<Observed>& o) { return o->pid == pid; });
    if (found == observed_.end()) return;
    Observed& observed = **found;
    for (const auto& window : observed.windows)
        for (const auto name : windowNotifications)
            if (const auto text = cfString(name)) AXObserverRemoveNotification(observed.observer.get(), window.get(), text.get());
    for (const auto name : applicationNotifications)
        if (const auto text = cfString(name))
            AXObserverRemoveNotification(observed.observer.get(), observed.application.get(), text.get());
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(observed.observer.get()),
                          kCFRunLoopDefaultMode);
    observed_.erase(found);
}

// Queues one thing to look at. A note equal in kind, pid and element is replaced and moves to the
// end: moved, title, moved for one window leaves title, moved. A long drag therefore costs one
// read instead of one for each step.
void Watching::note(Look look, std::int32_t pid, AXUIElementRef element, std::optional<std::string> bundle) {
    if (!on_) return;
    // Noticed again before anyone looked: one look, from now.
    std::erase_if(noted_, [&](const Noted& n) {
        return n.look == look && n.pid == pid && ((!n.element && !element) ||
                                                  (n.element && element && CFEqual(n.element.get(), element) != 0));
    });
    // element is null for workspace changes, which retain() accepts.
    noted_.push_back({look, pid, CFRef<AXUIElementRef>::retain(element), std::move(bundle)});
}

// The pointer leads into known_ and holds only until an entry is added or removed there.
Watching::Known* Watching::knownOf(AXUIElementRef window) {
    const auto found = std::find_if(known_.begin(), known_.end(),
                                    [&](const Known& k) { return CFEqual(k.window.get(), window) != 0; });
    return found == known_.end() ? nullptr : &*found;
}

// Needs both halves: a window that is gone, or an application that does not answer, gives no frame
// instead of a partial one.
std::optional<Frame> Watching::frameOf(const Element& window) {
    const auto values = port_.copyMany(window, {ax::position, ax::size});
    const Point* point = values[0] ? std::get_if<Point>(&*values[0]) : nullptr;
    const Size* size = values[1] ? std::get_if<Size>(&*values[1]) : nullptr;
    if (!point || !size) return std::nullopt;
    return Frame{point->x, point->y, size->width, size->height};
}

// Lists each window once, so a position and a size written in one request lead to a single read in
// settled(). Nothing is collected while watching is off.
void Watching::wrote(AXUIElementRef window) {
    if (!on_ || !window) return;
    const bool listed = std::any_of(written_.begin(), written_.end(),
                                    [&](const CFRef<AXUIElementRef>& w) { return CFEqual(w.get(), window) != 0; });
    if (!listed) written_.push_back(CFRef<AXUIElementRef>::retain(window));
}

// Records the frame each written window really has, which can differ from the one asked for when
// the application adjusts it. A window whose frame cannot be read leaves known_ unchanged. The
// list is emptied before the reads begin.
void Watching::settled() {
    for (const auto& window : std::exchange(written_, {})) {
        const auto frame = frameOf(elementFrom(window.get()));
        if (!frame) continue;
        if (Known* known = knownOf(window.get()))
            known->frame = *frame;
        else
            known_.push_back({window, *frame});
    }
}

// Turns one note into at most one change, from the state of the element now rather than at the
// time of the notification. observed may be the end iterator, so each case that uses it checks
// first.
void Watching::look(const Noted& noted, std::vector<DesktopChange>& out) {
    using Kind = DesktopChange::Kind;
    const auto observed = std::find_if(observed_.begin(), observed_.end(),
                                       [&](const std::unique_ptr<Observed>& o) { return o->pid == noted.pid; });
    // A copy, not a reference: the terminated case still needs it after forget() has erased the
    // entry.
    const std::optional<std::string> bundle =
        observed != observed_.end() ? std::optional((*observed)->bundle) : noted.bundle;
    const Element element = noted.element ? elementFrom(noted.element.get()) : Element();
    // A new Element starts without a recorded timeout, so it is set again for each note.
    if (element) port_.setMessagingTimeout(element, noticeTimeout);
    switch (noted.look) {
    case Look::created: {
        // The application was forgotten after the note was made, for example because it quit: its
        // window is not reported.
        if (observed == observed_.end()) return;
        // Registered before it is reported, so that its closing and its title changes are noticed
        // from here on.
        observeWindow(**observed, noted.element.get());
        // copyMany() always returns three entries here; one that could not be read goes into the
        // change empty.
        auto values = port_.copyMany(element, {ax::position, ax::size, ax::title});
        out.push_back({.kind = Kind::windowOpened, .window = element, .pid = noted.pid, .identity = bundle,
                       .position = std::move(values[0]), .size = std::move(values[1]), .title = std::move(values[2])});
        return;
    }
    // The element no longer answers, so nothing is read from it; its reference still serves to
    // find the entries to drop in both lists.
    case Look::destroyed:
        if (observed != observed_.end())
            std::erase_if((*observed)->windows, [&](const CFRef<AXUIElementRef>& w) {
                return CFEqual(w.get(), noted.element.get()) != 0;
            });
        std::erase_if(known_, [&](const Known& k) { return CFEqual(k.window.get(), noted.element.get()) != 0; });
        out.push_back({.kind = Kind::windowClosed, .window = element, .pid = noted.pid});
        return;
    case Look::moved: {
        const auto frame = frameOf(element);
        if (!frame) return;
        Known* known = knownOf(noted.element.get());
        // An unchanged frame is no news. If a write left a window at 100, 50 with 800 by 600,
        // settled() stored that frame and the notification ends here; a drag to 120, 50 differs,
        // is stored and reported.
        if (known && known->frame == *frame) return;
        if (known)
            known->frame = *frame;
        else
            known_.push_back({noted.element, *frame});
        out.push_back({.kind = Kind::windowMoved, .window = element, .pid = noted.pid,
                       .position = Point{frame->x, frame->y}, .size = Size{frame->width, frame->height}});
        return;
    }
    case Look::title:
        out.push_back({.kind = Kind::windowTitle, .window = element, .pid = noted.pid,
                       .title = port_.copyAttribute(element, ax::title)});
        return;
    // Both report the focused window of the application, read afresh. The window stays empty when
    // there is none or the read fails. Whether the application is a watched one is not asked here.
    case Look::focusedWindow:
    case Look::activated: {
        DesktopChange focus{.kind = Kind::focus, .pid = noted.pid};
        const Element application = port_.createApplication(noted.pid);
        port_.setMessagingTimeout(application, noticeTimeout);
        if (const auto window = port_.copyAttribute(application, ax::focusedWindow))
            if (const Element* focused = std::get_if<Element>(&*window)) focus.window = *focused;
        out.push_back(std::move(focus));
        return;
    }
    case Look::launched:
        // Launches are noted for every application the workspace reports; only those with a
        // requested identity go further.
        if (!bundle || !identities_.contains(*bundle)) return;
        observe(noted.pid, *bundle);
        out.push_back({.kind = Kind::appLaunched, .pid = noted.pid, .identity = bundle});
        return;
    case Look::terminated:
        // Only an application that was being observed is reported as quit.
        if (observed == observed_.end()) return;
        forget(noted.pid);
        out.push_back({.kind = Kind::appQuit, .pid = noted.pid, .identity = bundle});
        return;
    }
}

// Empties the queue into changes, in the order of the notes, with a change of permission ahead of
// them. Returns nothing while watching is off.
std::vector<DesktopChange> Watching::take() {
    std::vector<DesktopChange> out;
    if (!on_) return out;
    // The permission has no notification of its own: it is asked whenever
    // the loop wakes.
    const bool trusted = AXIsProcessTrusted() != 0;
    if (trusted_ != trusted) out.push_back({.kind = DesktopChange::Kind::trust, .trusted = trusted});
    trusted_ = trusted;
    // The queue is swapped out first, so a note made while these are looked at joins the next
    // take() and does not disturb the loop.
    for (const Noted& noted : std::exchange(noted_, {})) look(noted, out);
    return out;
}

// Sleeps in the run loop until the input can be read, the stop descriptor fires or a note is
// queued. While watching is off it returns at once, and the caller goes on to read the input.
Woke Watching::waitForInput(int fd, int stopFd) {
    if (!on_) return Woke::input;
    // Core Foundation gets this as a bare pointer, with no retain or release callbacks.
    CFFileDescriptorContext context{0, this, nullptr, nullptr, nullptr};
    // Made on the first wait and kept for later ones with the same descriptor. The false given at
    // creation leaves closing the descriptors to their owner.
    if (!input_ || inputFd_ != fd) {
        if (inputSource_) CFRunLoopRemoveSource(CFRunLoopGetCurrent(), inputSource_.get(), kCFRunLoopDefaultMode);
        input_ = CFRef<CFFileDescriptorRef>::adopt(CFFileDescriptorCreate(kCFAllocatorDefault, fd, false, onInput, &context));
        inputSource_ = input_ ? CFRef<CFRunLoopSourceRef>::adopt(
                                    CFFileDescriptorCreateRunLoopSource(kCFAllocatorDefault, input_.get(), 0))
                              : CFRef<CFRunLoopSourceRef>();
        if (inputSource_) CFRunLoopAddSource(CFRunLoopGetCurrent(), inputSource_.get(), kCFRunLoopDefaultMode);
        inputFd_ = fd;
        if (stopFd >= 0) {
            stop_ = CFRef<CFFileDescriptorRef>::adopt(CFFileDescriptorCreate(kCFAllocatorDefault, stopFd, false, onInput, &context));
            stopSource_ = stop_ ? CFRef<CFRunLoopSourceRef>::adopt(
                                      CFFileDescriptorCreateRunLoopSource(kCFAllocatorDefault, stop_.get(), 0))
                                : CFRef<CFRunLoopSourceRef>();
            if (stopSource_) CFRunLoopAddSource(CFRunLoopGetCurrent(), stopSource_.get(), kCFRunLoopDefaultMode);
        }
    }
    // Without a source on the input the reader waits on it alone.
    if (!inputSource_) return Woke::input;
    // Cleared for each wait, so that a report from an earlier one does not end this one.
    inputReady_ = false;
    // One-shot: enabled again for every wait.
    CFFileDescriptorEnableCallBacks(input_.get(), kCFFileDescriptorReadCallBack);
    if (stop_) CFFileDescriptorEnableCallBacks(stop_.get(), kCFFileDescriptorReadCallBack);
    // Notes already queued end the wait before it begins. The true below makes the loop return
    // after each handled source, so both conditions are tested again every time; a source that
    // queued nothing only leads to another round.
    while (!inputReady_ && noted_.empty()) {
        // No timer: the thread sleeps until a source fires.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, true);
    }
    // Input comes first when both are there; the notes stay queued for the next take().
    return inputReady_ ? Woke::input : Woke::changes;
}

}  // namespace axb::macos
