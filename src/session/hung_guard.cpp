/*
 * Forwards calls to the wrapped port but stops asking a process that has already timed out. The
 * forwarded calls on an element first go through refuse(), which looks its pid up in hung_; when
 * one fails, noteFailure() adds the pid if the port reports a timeout. The scopes empty hung_
 * before and after their body, so a mark lasts no longer than one scope.
 */
#include "session/hung_guard.hpp"

namespace axb {

bool HungGuard::refuse(const Element& element) {
    refused_ = false;
    // While nothing is marked, the owner lookup is spared.
    if (hung_.empty()) return false;
    const auto pid = port_.ownerPid(element);
    refused_ = pid && hung_.contains(*pid);
    return refused_;
}

void HungGuard::noteFailure(const Element& element) {
    // A failure for another reason, such as a missing attribute, marks nothing.
    if (!port_.timedOut()) return;
    if (const auto pid = port_.ownerPid(element)) hung_.insert(*pid);
}

std::optional<Value> HungGuard::copyAttribute(const Element& element, std::string_view name) {
    if (refuse(element)) return std::nullopt;
    auto value = port_.copyAttribute(element, name);
    if (!value) noteFailure(element);
    return value;
}

bool HungGuard::setAttribute(const Element& element, std::string_view name, const Value& value) {
    if (refuse(element)) return false;
    const bool ok = port_.setAttribute(element, name, value);
    if (!ok) noteFailure(element);
    return ok;
}

bool HungGuard::setFrame(const Element& element, const Frame& frame) {
    if (refuse(element)) return false;
    const bool ok = port_.setFrame(element, frame);
    if (!ok) noteFailure(element);
    return ok;
}

bool HungGuard::performAction(const Element& element, std::string_view action) {
    if (refuse(element)) return false;
    const bool ok = port_.performAction(element, action);
    if (!ok) noteFailure(element);
    return ok;
}

std::vector<std::optional<Value>> HungGuard::copyMany(const Element& element,
                                                      const std::vector<std::string_view>& names) {
    // A refused batch still has one empty slot per name: three names give three.
    if (refuse(element)) return std::vector<std::optional<Value>>(names.size());
    auto values = port_.copyMany(element, names);
    // Called without a check of the values: the port's timeout alone decides, even when some were
    // read.
    noteFailure(element);
    return values;
}

bool HungGuard::activate(std::int32_t pid) {
    // Activating may write to the application (its "AXFrontmost" on macOS).
    refused_ = hung_.contains(pid);
    if (refused_) return false;
    const bool ok = port_.activate(pid);
    if (port_.timedOut()) hung_.insert(pid);
    return ok;
}

void HungGuard::forget() {
    hung_.clear();
    refused_ = false;
}

void HungGuard::requestScope(std::uint64_t lineNumber, const std::function<void()>& body) {
    // Each request starts with no application marked.
    forget();
    port_.requestScope(lineNumber, body);
    // Not reached when the body throws; the next scope's opening forget() then clears the marks.
    forget();
}

void HungGuard::shutdownScope(const std::function<void()>& body) {
    forget();
    port_.shutdownScope(body);
    forget();
}

void HungGuard::recoveryScope(const std::function<void()>& body) {
    forget();
    port_.recoveryScope(body);
    forget();
}

}  // namespace axb
