/*
 * Checks that HungGuard stops calling an application once a call to it has timed out, and tries it
 * again in the next request. A port that delays activation lies between the guard and the
 * simulated desktop, whose call records show what got through.
 */
#include "core/hung_guard.hpp"

#include <gtest/gtest.h>

#include "platform/sim/desktop.hpp"
#include "platform/sim/scenario.hpp"
#include "support/forwarding_port.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

// The simulated desktop, but activating waits out the messaging timeout, as
// the "AXFrontmost" write of the macOS backend does on an application that
// stopped answering after the raise.
class ActivationTimesOut final : public test::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;

    bool activate(std::int32_t pid) override {
        const bool ok = ForwardingPort::activate(pid);
        // The wait comes after the forwarded call, so "activate" precedes "sleep" in the records.
        // The result is still the desktop's own, which leaves timedOut() as the sign of trouble.
        sleep(6);
        timedOut_ = true;
        return ok;
    }
    bool timedOut() override { return timedOut_; }
    std::optional<Value> copyAttribute(const Element& element, std::string_view name) override {
        // The flag describes the latest call, so a new read starts without it.
        timedOut_ = false;
        return ForwardingPort::copyAttribute(element, name);
    }

private:
    bool timedOut_ = false;
};

TEST(HungGuard, AnApplicationWhoseActivationTimedOutIsLeftAloneForTheRestOfTheRequest) {
    std::vector<json> calls;
    sim::Desktop desktop(sim::parseScenario(test::oneApp({{"w1", test::window(0, 25, 800, 600)}})),
                         [&](const json& record) { calls.push_back(record["call"]); });
    ActivationTimesOut port(desktop);
    HungGuard guard(port);
    guard.requestScope(1, [&] {
        guard.activate(501);
        // Taken after the first activation, so its six seconds are not counted.
        const double before = guard.now();
        EXPECT_FALSE(guard.copyAttribute(guard.createApplication(501), "AXWindows"));
        EXPECT_FALSE(guard.activate(501));
        EXPECT_EQ(guard.now(), before) << "nothing waits again";
    });
    // Neither the read nor the second activation arrives here; creating the application element
    // still does. The list is compared before the second request, which would add to it.
    EXPECT_EQ(calls, (std::vector<json>{"line", "activate", "sleep", "createApplication"}));
    guard.requestScope(2, [&] { EXPECT_TRUE(guard.copyAttribute(guard.createApplication(501), "AXWindows")); });
}

}  // namespace
}  // namespace axb
