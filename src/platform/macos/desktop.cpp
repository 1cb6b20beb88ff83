#include "platform/macos/desktop.hpp"

#include <chrono>

#include "platform/macos/values.hpp"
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
void turnRunLoop() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, runLoopSlice, false); }

}  // namespace

CFStringRef Desktop::name(std::string_view text) {
    const auto found = names_.find(text);
    if (found != names_.end()) return found->second.get();
    auto created = CFRef<CFStringRef>::adopt(CFStringCreateWithBytes(kCFAllocatorDefault,
                                                                     reinterpret_cast<const UInt8*>(text.data()),
                                                                     static_cast<CFIndex>(text.size()),
                                                                     kCFStringEncodingUTF8, false));
    const CFStringRef ref = created.get();
    if (ref) names_.emplace(std::string(text), std::move(created));
    return ref;
}

bool Desktop::trusted() { return AXIsProcessTrusted() != 0; }

Element Desktop::createApplication(std::int32_t pid) {
    return Element(std::make_shared<const MacElement>(CFRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(pid))));
}

void Desktop::setMessagingTimeout(const Element& element, double seconds) {
    if (const AXUIElementRef ref = elementRef(element)) AXUIElementSetMessagingTimeout(ref, static_cast<float>(seconds));
}

std::optional<Value> Desktop::copyAttribute(const Element& element, std::string_view attribute) {
    const AXUIElementRef ref = elementRef(element);
    const CFStringRef attributeName = name(attribute);
    if (!ref || !attributeName) return std::nullopt;
    CFTypeRef raw = nullptr;
    const AXError error = AXUIElementCopyAttributeValue(ref, attributeName, &raw);
    const auto owned = CFRef<CFTypeRef>::adopt(raw);
    if (error != kAXErrorSuccess) return std::nullopt;
    return toValue(owned.get());
}

bool Desktop::setAttribute(const Element& element, std::string_view attribute, const Value& value) {
    const AXUIElementRef ref = elementRef(element);
    const CFStringRef attributeName = name(attribute);
    const auto platformValue = toPlatform(value);
    if (!ref || !attributeName || !platformValue) return false;
    return AXUIElementSetAttributeValue(ref, attributeName, platformValue->get()) == kAXErrorSuccess;
}

bool Desktop::performAction(const Element& element, std::string_view action) {
    const AXUIElementRef ref = elementRef(element);
    const CFStringRef actionName = name(action);
    if (!ref || !actionName) return false;
    return AXUIElementPerformAction(ref, actionName) == kAXErrorSuccess;
}

bool Desktop::equal(const Element& a, const Element& b) {
    const AXUIElementRef ra = elementRef(a);
    const AXUIElementRef rb = elementRef(b);
    return ra && rb && CFEqual(ra, rb) != 0;
}

std::vector<RunningApp> Desktop::runningApplications() {
    turnRunLoop();
    std::vector<RunningApp> apps;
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
    const Activation activation = activateApplication(pid);
    if (activation == Activation::noApplication) return false;
    // The other way a trusted background process brings an application
    // forward, and the one that works where the workspace declines.
    const bool frontmost = setAttribute(createApplication(pid), "AXFrontmost", true);
    return activation == Activation::requested || frontmost;
}

double Desktop::now() {
    // Monotonic: a change of the wall clock must not cut a wait short.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Desktop::sleep(double seconds) { threadSleep(seconds); }

std::string Desktop::uuid() {
    const auto text = CFRef<CFStringRef>::adopt(copyUuidString());
    return text ? toUtf8(text.get()) : std::string();
}

namespace {

void inAutoreleasePool(const std::function<void()>& body) {
    withAutoreleasePool(&body, [](const void* context) { (*static_cast<const std::function<void()>*>(context))(); });
}

}  // namespace

void Desktop::requestScope(std::uint64_t, const std::function<void()>& body) { inAutoreleasePool(body); }

void Desktop::shutdownScope(const std::function<void()>& body) { inAutoreleasePool(body); }

}  // namespace axb::macos
