#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <map>
#include <memory>
#include <string>

#include "platform/macos/cf_ref.hpp"
#include "platform/port.hpp"

namespace axb::macos {

// The platform port on the real macOS interfaces.
class Watching;

class Desktop final : public Port {
public:
    // Sets the process-wide messaging timeout explicitly, so that the backend
    // knows what every element without its own waits.
    Desktop();
    ~Desktop() override;

    bool trusted() override;
    std::string_view untrustedReason() override { return "no-permission"; }
    Element createApplication(std::int32_t pid) override;
    void setMessagingTimeout(const Element& element, double seconds) override;
    std::optional<Value> copyAttribute(const Element& element, std::string_view name) override;
    bool setAttribute(const Element& element, std::string_view name, const Value& value) override;
    // The accessibility interface takes a size and a position apart.
    bool takesWholeFrame() override { return false; }
    bool setFrame(const Element&, const Frame&) override { return false; }
    bool performAction(const Element& element, std::string_view action) override;
    std::vector<std::optional<Value>> copyMany(const Element& element,
                                               const std::vector<std::string_view>& names) override;
    bool timedOut() override { return timedOut_; }
    // Each read is one call, which the messaging timeout bounds: nothing to cut.
    void boundReads(std::function<bool()>) override {}
    bool readsCut() override { return false; }
    std::optional<std::int32_t> ownerPid(const Element& element) override;
    bool equal(const Element& a, const Element& b) override;
    std::vector<RunningApp> runningApplications() override;
    std::optional<std::int32_t> frontmostPid() override;
    bool activate(std::int32_t pid) override;
    double now() override;
    void sleep(double seconds) override;
    std::vector<Display> displays() override;
    std::string_view platform() override { return "macos"; }
    std::string uuid() override;
    void requestScope(std::uint64_t lineNumber, const std::function<void()>& body) override;
    void shutdownScope(const std::function<void()>& body) override;
    void recoveryScope(const std::function<void()>& body) override;
    // Observers and workspace notifications on the run loop (the watching file).
    void watch(bool on, const std::set<std::string, std::less<>>& identities) override;
    Woke waitForInput(int fd, int stopFd) override;
    std::vector<DesktopChange> takeChanges() override;

    // Runs body inside an autorelease pool of its own, as each request and
    // the shutdown restoration are: AppKit's calls autorelease.
    void inAutoreleasePool(const std::function<void()>& body);

private:
    // Attribute and action names are a handful of literals: made once each.
    CFStringRef name(std::string_view text);

    // Runs one accessibility call and notes whether it failed by timeout: the
    // code that says so also comes back at once for other reasons, so only a
    // failure that took most of the element's timeout counts.
    template <class Call>
    AXError timed(const Element& element, Call call);

    std::map<std::string, CFRef<CFStringRef>, std::less<>> names_;
    bool timedOut_ = false;
    std::unique_ptr<Watching> watching_;
};

}  // namespace axb::macos
