/*
 * Passes each call of the Port interface on to another port, with arguments and result unchanged,
 * and keeps no state but a reference to that port. A test derives from it, overrides a few calls
 * and hands the derived object to the code that is to see the changed behaviour. An override
 * applies only to calls made through this object; what the wrapped port calls within itself stays
 * as it was.
 */
#pragma once

#include <utility>

#include "platform/port.hpp"

namespace axb::test {

// A port that hands every call to another: a test overrides the calls whose
// platform behaviour it changes.
class ForwardingPort : public Port {
public:
    explicit ForwardingPort(Port& port) : port_(port) {}

    bool trusted() override { return port_.trusted(); }
    // The view is passed on without a copy, so its text lasts only as long as the wrapped port
    // keeps it.
    std::string_view untrustedReason() override { return port_.untrustedReason(); }
    Element createApplication(std::int32_t pid) override { return port_.createApplication(pid); }
    Element applicationOf(const RunningApp& app) override { return port_.applicationOf(app); }
    void setMessagingTimeout(const Element& e, double seconds) override { port_.setMessagingTimeout(e, seconds); }
    std::optional<Value> copyAttribute(const Element& e, std::string_view name) override {
        return port_.copyAttribute(e, name);
    }
    bool setAttribute(const Element& e, std::string_view name, const Value& v) override {
        return port_.setAttribute(e, name, v);
    }
    bool performAction(const Element& e, std::string_view action) override { return port_.performAction(e, action); }
    bool takesWholeFrame() override { return port_.takesWholeFrame(); }
    bool setFrame(const Element& e, const Frame& frame) override { return port_.setFrame(e, frame); }
    // Goes straight to the wrapped port's copyMany, so an override of copyAttribute alone does not
    // change what batched reads return.
    std::vector<std::optional<Value>> copyMany(const Element& e, const std::vector<std::string_view>& names) override {
        return port_.copyMany(e, names);
    }
    bool timedOut() override { return port_.timedOut(); }
    void boundReads(std::function<bool()> over) override { port_.boundReads(std::move(over)); }
    bool readsCut() override { return port_.readsCut(); }
    std::optional<std::int32_t> ownerPid(const Element& e) override { return port_.ownerPid(e); }
    bool equal(const Element& a, const Element& b) override { return port_.equal(a, b); }
    std::vector<RunningApp> runningApplications() override { return port_.runningApplications(); }
    std::optional<std::int32_t> frontmostPid() override { return port_.frontmostPid(); }
    bool activate(std::int32_t pid) override { return port_.activate(pid); }
    double now() override { return port_.now(); }
    void sleep(double seconds) override { port_.sleep(seconds); }
    std::vector<Display> displays() override { return port_.displays(); }
    std::string_view platform() override { return port_.platform(); }
    std::string uuid() override { return port_.uuid(); }
    // The body is handed over as it is: calls inside it meet an override only if they are made on
    // this object, not on the wrapped port.
    void requestScope(std::uint64_t line, const std::function<void()>& body) override { port_.requestScope(line, body); }
    void shutdownScope(const std::function<void()>& body) override { port_.shutdownScope(body); }
    void recoveryScope(const std::function<void()>& body) override { port_.recoveryScope(body); }
    void watch(bool on, const std::set<std::string, std::less<>>& identities) override { port_.watch(on, identities); }
    Woke waitForInput(int fd, int stopFd) override { return port_.waitForInput(fd, stopFd); }
    std::vector<DesktopChange> takeChanges() override { return port_.takeChanges(); }
    void eventWritten(std::string_view kind) override { port_.eventWritten(kind); }

private:
    // Not owned: the wrapped port must outlive this object.
    Port& port_;
};

}  // namespace axb::test
