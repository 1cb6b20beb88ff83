/*
 * Shields callers from applications that stopped answering: a port call that times out marks the
 * owning process, and later calls on it in the same request fail at once instead of waiting again.
 * The calls on elements ask hung() first, go through to the port, and hand a failure to
 * noteFailure(), which adds the owner's pid when the port reports a timeout. The marks last for
 * one request or shutdown scope.
 */
#include "core/hung_guard.hpp"

namespace axb {

bool HungGuard::hung(const Element& element) {
    // With nothing marked, this saves the port call that looks up the owner.
    if (hung_.empty()) return false;
    const auto pid = port_.ownerPid(element);
    // An element whose owner cannot be found counts as not hung, so its call still goes ahead.
    return pid && hung_.contains(*pid);
}

void HungGuard::noteFailure(const Element& element) {
    if (!port_.timedOut()) return;
    if (const auto pid = port_.ownerPid(element)) hung_.insert(*pid);
}

std::optional<Value> HungGuard::copyAttribute(const Element& element, std::string_view name) {
    if (hung(element)) return std::nullopt;
    auto value = port_.copyAttribute(element, name);
    if (!value) noteFailure(element);
    return value;
}

bool HungGuard::setAttribute(const Element& element, std::string_view name, const Value& value) {
    if (hung(element)) return false;
    const bool ok = port_.setAttribute(element, name, value);
    if (!ok) noteFailure(element);
    return ok;
}

bool HungGuard::performAction(const Element& element, std::string_view action) {
    if (hung(element)) return false;
    const bool ok = port_.performAction(element, action);
    if (!ok) noteFailure(element);
    return ok;
}

std::vector<std::optional<Value>> HungGuard::copyMany(const Element& element,
                                                      const std::vector<std::string_view>& names) {
    // One empty entry for each name keeps the answer aligned with `names`, as if each attribute
    // had failed.
    if (hung(element)) return std::vector<std::optional<Value>>(names.size());
    auto values = port_.copyMany(element, names);
    // Not tied to a missing entry as in copyAttribute: noteFailure checks for the timeout itself,
    // so an ordinary answer marks nothing.
    noteFailure(element);
    return values;
}

bool HungGuard::activate(std::int32_t pid) {
    // Activating may write to the application (its "AXFrontmost" on macOS).
    if (hung_.contains(pid)) return false;
    const bool ok = port_.activate(pid);
    if (port_.timedOut()) hung_.insert(pid);
    return ok;
}

void HungGuard::requestScope(std::uint64_t lineNumber, const std::function<void()>& body) {
    // Each request starts with no application marked.
    hung_.clear();
    port_.requestScope(lineNumber, body);
    hung_.clear();
}

void HungGuard::shutdownScope(const std::function<void()>& body) {
    hung_.clear();
    port_.shutdownScope(body);
    hung_.clear();
}

}  // namespace axb
