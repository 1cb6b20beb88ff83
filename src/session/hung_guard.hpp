#pragma once

#include <set>
#include <utility>

#include "platform/port.hpp"

namespace axb {

// The port as the request loop hands it down. Once an accessibility call on
// an application's element (or its activation) failed because the
// application did not answer in time, every later call on its elements (read,
// several-attribute read, write, frame write, action) fails at once without
// being made and it is not activated, until the request, the recovery from a
// journal or the shutdown restoration ends: a hung application costs one
// messaging timeout, not one per call. timedOut() is true after such a refused
// call too. Everything else goes straight through.
class HungGuard final : public Port {
public:
    explicit HungGuard(Port& port) : port_(port) {}

    bool trusted() override { return port_.trusted(); }
    std::string_view untrustedReason() override { return port_.untrustedReason(); }
    Element createApplication(std::int32_t pid) override { return port_.createApplication(pid); }
    Element applicationOf(const RunningApp& app) override { return port_.applicationOf(app); }
    void setMessagingTimeout(const Element& element, double seconds) override {
        port_.setMessagingTimeout(element, seconds);
    }
    std::optional<Value> copyAttribute(const Element& element, std::string_view name) override;
    bool setAttribute(const Element& element, std::string_view name, const Value& value) override;
    bool performAction(const Element& element, std::string_view action) override;
    bool takesWholeFrame() override { return port_.takesWholeFrame(); }
    bool setFrame(const Element& element, const Frame& frame) override;
    std::vector<std::optional<Value>> copyMany(const Element& element,
                                               const std::vector<std::string_view>& names) override;
    bool timedOut() override { return refused_ || port_.timedOut(); }
    void boundReads(std::function<bool()> over) override { port_.boundReads(std::move(over)); }
    bool readsCut() override { return port_.readsCut(); }
    std::optional<std::int32_t> ownerPid(const Element& element) override { return port_.ownerPid(element); }
    bool equal(const Element& a, const Element& b) override { return port_.equal(a, b); }
    std::vector<RunningApp> runningApplications() override { return port_.runningApplications(); }
    std::optional<std::int32_t> frontmostPid() override { return port_.frontmostPid(); }
    bool activate(std::int32_t pid) override;
    double now() override { return port_.now(); }
    void sleep(double seconds) override { port_.sleep(seconds); }
    std::vector<Display> displays() override { return port_.displays(); }
    std::string_view platform() override { return port_.platform(); }
    std::string uuid() override { return port_.uuid(); }
    void requestScope(std::uint64_t lineNumber, const std::function<void()>& body) override;
    void shutdownScope(const std::function<void()>& body) override;
    void recoveryScope(const std::function<void()>& body) override;
    void watch(bool on, const std::set<std::string, std::less<>>& identities) override { port_.watch(on, identities); }
    Woke waitForInput(int fd, int stopFd) override { return port_.waitForInput(fd, stopFd); }
    std::vector<DesktopChange> takeChanges() override { return port_.takeChanges(); }
    void eventWritten(std::string_view kind) override { port_.eventWritten(kind); }

private:
    // Whether the call on the element is refused, its application being hung.
    bool refuse(const Element& element);
    // After a failed call: marks the element's application when it timed out.
    void noteFailure(const Element& element);
    void forget();

    Port& port_;
    std::set<std::int32_t> hung_;
    bool refused_ = false;  // the latest accessibility call
};

}  // namespace axb
