/*
 * Answers the port's requests with the accessibility, Core Graphics and workspace calls of macOS.
 * An element request takes the AXUIElementRef out of the Element and a cached CFString for the
 * name, makes the call under timed(), and converts the result to a Value. Queries about running
 * and frontmost applications turn the run loop first. Successful writes of a position or size are
 * passed to watching_, which reads the resulting frames once the request's body is done, so that
 * their notifications are not reported as changes.
 */
#include "platform/macos/desktop.hpp"

#include <algorithm>
#include <chrono>

#include "platform/attributes.hpp"
#include "platform/timeouts.hpp"
#include "platform/macos/screens.hpp"
#include "platform/macos/values.hpp"
#include "platform/macos/watching.hpp"
#include "platform/macos/workspace.h"

namespace axb::macos {
namespace {

// The workspace refreshes its running and frontmost applications only when
// the main run loop turns; a process blocked on its input never turns it. A
// zero interval makes a single pass that fires one source or two, leaving
// later launches, quits and activations unread; a short slice services all
// that is pending or arrives in it, and runs the observers too, for a cost
// that is small beside one accessibility round trip.
constexpr CFTimeInterval runLoopSlice = 0.002;
// The last argument, false, keeps the loop going for the whole 2 ms instead of returning after the
// first source. Accessibility and workspace callbacks that fire in here only queue notes in
// Watching; the elements are read later, in takeChanges().
void turnRunLoop() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, runLoopSlice, false); }

}  // namespace

// Watching's constructor only stores the reference, so it can be given *this before the Desktop is
// complete. watching_ is the last member declared and so the first destroyed.
Desktop::Desktop() : watching_(std::make_unique<Watching>(*this)) {
    // A timeout set on the system-wide element holds for the whole process, so the element itself
    // can be released right after.
    const auto systemWide = CFRef<AXUIElementRef>::adopt(AXUIElementCreateSystemWide());
    if (systemWide) AXUIElementSetMessagingTimeout(systemWide.get(), static_cast<float>(defaultMessagingTimeout));
}

// Defined here because the header only declares Watching, and the unique_ptr needs the complete
// type to delete it.
Desktop::~Desktop() = default;

// Measures the call and replaces timedOut_ with its outcome, so a call that succeeds clears the
// timeout of the one before. Callers capture their out parameters by reference and read them once
// this returns.
template <class Call>
AXError Desktop::timed(const Element& element, Call call) {
    const auto start = std::chrono::steady_clock::now();
    const AXError error = call();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The platform cannot tell an element's timeout, so the one that setMessagingTimeout()
    // recorded in the handle is used; 0 there means the process-wide default applies.
    const MacElement* handle = macElement(element);
    const double timeout = handle && handle->timeout > 0 ? handle->timeout : defaultMessagingTimeout;
    timedOut_ = error == kAXErrorCannotComplete && ranIntoTimeout(took, timeout);
    return error;
}

// Returns a borrowed reference that names_ owns: entries are not erased, and map nodes do not
// move, so it stays valid as long as the Desktop. The transparent comparison finds a string_view
// without building a string. Null when the text cannot become a CFString, for example because it
// is not valid UTF-8.
CFStringRef Desktop::name(std::string_view text) {
    const auto found = names_.find(text);
    if (found != names_.end()) return found->second.get();
    auto created = CFRef<CFStringRef>::adopt(CFStringCreateWithBytes(kCFAllocatorDefault,
                                                                     reinterpret_cast<const UInt8*>(text.data()),
                                                                     static_cast<CFIndex>(text.size()),
                                                                     kCFStringEncodingUTF8, false));
    const CFStringRef ref = created.get();
    // Only successes are cached; after a failure the next call tries again. ref was read before
    // the move, which empties created.
    if (ref) names_.emplace(std::string(text), std::move(created));
    return ref;
}

bool Desktop::trusted() { return AXIsProcessTrusted() != 0; }

// No message goes to the application here: a pid without a process shows only when the element is
// used.
Element Desktop::createApplication(std::int32_t pid) {
    return Element(std::make_shared<const MacElement>(CFRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(pid))));
}

// The negated comparison turns away NaN along with zero and negative values. The handle records
// the timeout only when the platform accepted it, so timed() compares against the one in force.
void Desktop::setMessagingTimeout(const Element& element, double seconds) {
    const MacElement* handle = macElement(element);
    if (!handle || !(seconds > 0)) return;
    if (AXUIElementSetMessagingTimeout(handle->ref.get(), static_cast<float>(seconds)) == kAXErrorSuccess)
        handle->timeout = seconds;
}

std::optional<Value> Desktop::copyAttribute(const Element& element, std::string_view attribute) {
    const AXUIElementRef ref = elementRef(element);
    const CFStringRef attributeName = name(attribute);
    if (!ref || !attributeName) return std::nullopt;
    timedOut_ = false;
    CFTypeRef raw = nullptr;
    const AXError error = timed(element, [&] { return AXUIElementCopyAttributeValue(ref, attributeName, &raw); });
    // Adopted before the error is looked at, so that whatever the call returned is released on
    // both paths.
    const auto owned = CFRef<CFTypeRef>::adopt(raw);
    // Empty means the read failed; a successful read that gave null comes back as NoValue from
    // toValue() instead.
    if (error != kAXErrorSuccess) return std::nullopt;
    return toValue(owned.get());
}

bool Desktop::setAttribute(const Element& element, std::string_view attribute, const Value& value) {
    const AXUIElementRef ref = elementRef(element);
    const CFStringRef attributeName = name(attribute);
    const auto platformValue = toPlatform(value);
    timedOut_ = false;
    // toPlatform() converts Booleans, points and sizes only: any other value ends here, before a
    // message is sent.
    if (!ref || !attributeName || !platformValue) return false;
    const bool written =
        timed(element, [&] { return AXUIElementSetAttributeValue(ref, attributeName, platformValue->get()); }) ==
        kAXErrorSuccess;
    // Only writes that succeeded are noted. The frame is read later, in settled(), since a
    // position and a size are often written one after the other.
    if (written && (attribute == ax::position || attribute == ax::size)) watching_->wrote(ref);
    return written;
}

// False covers an empty element, a name that could not be made and a failed action alike;
// timedOut() tells the timeout apart.
bool Desktop::performAction(const Element& element, std::string_view action) {
    const AXUIElementRef ref = elementRef(element);
    const CFStringRef actionName = name(action);
    timedOut_ = false;
    if (!ref || !actionName) return false;
    return timed(element, [&] { return AXUIElementPerformAction(ref, actionName); }) == kAXErrorSuccess;
}

// The result has exactly one entry per name on every path, failures included, so callers may index
// it without checking its size.
std::vector<std::optional<Value>> Desktop::copyMany(const Element& element,
                                                    const std::vector<std::string_view>& names) {
    timedOut_ = false;
    std::vector<std::optional<Value>> results(names.size());
    const AXUIElementRef ref = elementRef(element);
    std::vector<const void*> attributeNames;
    for (const auto text : names) attributeNames.push_back(name(text));
    // The array retains its entries through the callbacks given below, and retaining a null would
    // crash: one missing name gives up the whole read.
    const bool named = std::all_of(attributeNames.begin(), attributeNames.end(), [](const void* n) { return n; });
    if (!ref || !named) return results;
    const auto list = CFRef<CFArrayRef>::adopt(CFArrayCreate(kCFAllocatorDefault, attributeNames.data(),
                                                             static_cast<CFIndex>(attributeNames.size()),
                                                             &kCFTypeArrayCallBacks));
    if (!list) return results;
    CFArrayRef raw = nullptr;
    // Options 0: one entry per name, in order, even after a failed one.
    const AXError error = timed(element, [&] { return AXUIElementCopyMultipleAttributeValues(ref, list.get(), AXCopyMultipleAttributeOptions(0), &raw); });
    const auto values = CFRef<CFArrayRef>::adopt(raw);
    if (error != kAXErrorSuccess || !values) return results;
    const CFIndex count = std::min(CFArrayGetCount(values.get()), static_cast<CFIndex>(names.size()));
    // Entries keep the place of their name: when the second of position, size and title fails,
    // results 0 and 2 are filled and 1 stays empty.
    for (CFIndex i = 0; i < count; ++i) {
        const CFTypeRef value = CFArrayGetValueAtIndex(values.get(), i);
        // CFNull: not supported; an AXValue of the error type: the attribute's own failure.
        if (!value || CFGetTypeID(value) == CFNullGetTypeID()) continue;
        if (CFGetTypeID(value) == AXValueGetTypeID() &&
            AXValueGetType(static_cast<AXValueRef>(value)) == kAXValueTypeAXError)
            continue;
        results[static_cast<std::size_t>(i)] = toValue(value);
    }
    return results;
}

std::optional<std::int32_t> Desktop::ownerPid(const Element& element) {
    const AXUIElementRef ref = elementRef(element);
    pid_t pid = 0;
    if (!ref || AXUIElementGetPid(ref, &pid) != kAXErrorSuccess) return std::nullopt;
    return pid;
}

// CFEqual compares what the references stand for, not the pointers, so two separate reads of one
// window are equal. An empty element equals nothing, not even another empty one.
bool Desktop::equal(const Element& a, const Element& b) {
    const AXUIElementRef ra = elementRef(a);
    const AXUIElementRef rb = elementRef(b);
    return ra && rb && CFEqual(ra, rb) != 0;
}

std::vector<RunningApp> Desktop::runningApplications() {
    turnRunLoop();
    std::vector<RunningApp> apps;
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the context pointer. An application without a bundle identifier is kept, with an empty
    // identity.
    forEachRunningApplication(&apps, [](void* context, CFStringRef bundle, int pid) {
        auto& list = *static_cast<std::vector<RunningApp>*>(context);
        list.push_back(RunningApp{bundle ? std::optional(toUtf8(bundle)) : std::nullopt, pid});
    });
    return apps;
}

std::optional<std::int32_t> Desktop::frontmostPid() {
    turnRunLoop();
    int pid = 0;
    if (!frontmostApplicationPid(&pid)) return std::nullopt;
    return pid;
}

bool Desktop::activate(std::int32_t pid) {
    // The "AXFrontmost" write below tells whether the application timed out.
    timedOut_ = false;
    const Activation activation = activateApplication(pid);
    // Without an application there is nothing to write to, so the accessibility attempt is left
    // out.
    if (activation == Activation::noApplication) return false;
    // The other way a trusted background process brings an application
    // forward, and the one that works where the workspace declines.
    const bool frontmost = setAttribute(createApplication(pid), ax::frontmost, true);
    return activation == Activation::requested || frontmost;
}

double Desktop::now() {
    // Monotonic: a change of the wall clock must not cut a wait short.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Desktop::sleep(double seconds) { threadSleep(seconds); }

std::vector<Display> Desktop::displays() {
    // AppKit refreshes its screens from its own display-change handling,
    // which a process that runs no application may never get: the displays
    // and their frames come from Core Graphics, live, and only the visible
    // frames from AppKit.
    std::uint32_t count = 0;
    // Asked twice: first for the number alone, then for the ids themselves.
    if (CGGetActiveDisplayList(0, nullptr, &count) != kCGErrorSuccess) return {};
    std::vector<CGDirectDisplayID> ids(count);
    if (CGGetActiveDisplayList(count, ids.data(), &count) != kCGErrorSuccess) return {};
    // The second call stores the number it really filled in. When a display goes away in between,
    // say 3 and then 2, the unused third id is dropped; min() keeps a larger count from adding ids
    // of 0.
    ids.resize(std::min<std::size_t>(count, ids.size()));
    std::vector<LiveDisplay> live;
    for (const CGDirectDisplayID id : ids) {
        const CGRect bounds = CGDisplayBounds(id);
        live.push_back({id, {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height}});
    }
    // These frames are still in AppKit's coordinates, each array in the order x, y, width, height;
    // liveDisplays() flips them.
    std::vector<Screen> screens;
    forEachScreen(&screens, [](void* context, unsigned int id, const double frame[4], const double visible[4]) {
        static_cast<std::vector<Screen>*>(context)->push_back(
            {id, {{frame[0], frame[1], frame[2], frame[3]}, {visible[0], visible[1], visible[2], visible[3]}}});
    });
    return liveDisplays(live, CGMainDisplayID(), screens);
}

std::string Desktop::uuid() {
    const auto text = CFRef<CFStringRef>::adopt(copyUuidString());
    return text ? toUtf8(text.get()) : std::string();
}

// The function pointer cannot capture, so body is reached through its address as the context.
void Desktop::inAutoreleasePool(const std::function<void()>& body) {
    withAutoreleasePool(&body, [](const void* context) { (*static_cast<const std::function<void()>*>(context))(); });
}

void Desktop::requestScope(std::uint64_t, const std::function<void()>& body) {
    inAutoreleasePool([&] {
        // The body comes first: settled() has to see the frames after the last write of the
        // request. If body throws, settled() is not reached.
        body();
        watching_->settled();
    });
}

void Desktop::shutdownScope(const std::function<void()>& body) { inAutoreleasePool(body); }

// Switching on while already on starts afresh with the new identities, since start() stops first.
void Desktop::watch(bool on, const std::set<std::string, std::less<>>& identities) {
    inAutoreleasePool([&] {
        if (on)
            watching_->start(identities);
        else
            watching_->stop();
    });
}

Woke Desktop::waitForInput(int fd, int stopFd) {
    Woke woke = Woke::input;
    // Each wait has a pool of its own, so what the callbacks autorelease is freed when the wait
    // ends and does not pile up over a long session.
    inAutoreleasePool([&] { woke = watching_->waitForInput(fd, stopFd); });
    return woke;
}

std::vector<DesktopChange> Desktop::takeChanges() {
    std::vector<DesktopChange> changes;
    // The changes outlive the pool: their elements hold counted references and their strings are
    // copies.
    inAutoreleasePool([&] { changes = watching_->take(); });
    return changes;
}

void Desktop::recoveryScope(const std::function<void()>& body) { inAutoreleasePool(body); }

}  // namespace axb::macos
