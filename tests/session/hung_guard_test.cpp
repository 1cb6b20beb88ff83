/*
 * Checks that HungGuard, a Port wrapped around another, stops asking an application that has let
 * one call time out, until the next request scope. CountingPort stands below the guard, counts
 * what gets through and times out for chosen pids; every kind of element call takes its turn as
 * the one that first times out. The last test puts the guard over a simulated desktop whose
 * activation times out, and reads from the trace and the clock that nothing was asked or waited
 * for again.
 */
#include "session/hung_guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/sim/desktop.hpp"
#include "platform/sim/scenario.hpp"
#include "support/forwarding_port.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

// An element handle that carries nothing but the pid of its application, from which CountingPort
// decides whether a call is answered.
struct PidElement final : ElementHandle {
    explicit PidElement(std::int32_t p) : pid(p) {}
    std::int32_t pid;
};

// The element must hold a PidElement: casting to a reference throws std::bad_cast for a handle of
// another type.
std::int32_t pidOf(const Element& element) { return dynamic_cast<const PidElement&>(*element.handle()).pid; }

// Counts the accessibility calls that reach it; those on an element of an
// application in `unanswering` time out, every other one succeeds.
class CountingPort final : public Port {
public:
    // Makes a new handle at each call, so two elements of pid 7 do not share one. The guard has to
    // recognise the application by its pid and not by the handle.
    Element element(std::int32_t pid) { return Element(std::make_shared<const PidElement>(pid)); }

    int reached = 0;
    std::set<std::int32_t> unanswering;

    bool trusted() override { return true; }
    std::string_view untrustedReason() override { return "no-permission"; }
    Element createApplication(std::int32_t pid) override { return element(pid); }
    void setMessagingTimeout(const Element&, double) override {}
    std::optional<Value> copyAttribute(const Element& element, std::string_view) override {
        if (!call(element)) return std::nullopt;
        return Value(true);
    }
    bool setAttribute(const Element& element, std::string_view, const Value&) override { return call(element); }
    bool performAction(const Element& element, std::string_view) override { return call(element); }
    bool takesWholeFrame() override { return true; }
    bool setFrame(const Element& element, const Frame&) override { return call(element); }
    std::vector<std::optional<Value>> copyMany(const Element& element,
                                               const std::vector<std::string_view>& names) override {
        // A batch counts as one call and succeeds or times out as a whole, with one result per
        // name in either case.
        const bool ok = call(element);
        return std::vector<std::optional<Value>>(names.size(), ok ? std::optional(Value(true)) : std::nullopt);
    }
    bool timedOut() override { return timedOut_; }
    void boundReads(std::function<bool()>) override {}
    bool readsCut() override { return false; }
    // Not counted in `reached`, so the guard can look up the owner of an element without
    // disturbing the numbers the test compares.
    std::optional<std::int32_t> ownerPid(const Element& element) override { return pidOf(element); }
    bool equal(const Element& a, const Element& b) override { return a == b; }
    std::vector<RunningApp> runningApplications() override { return {}; }
    std::optional<std::int32_t> frontmostPid() override { return std::nullopt; }
    bool activate(std::int32_t) override { return false; }
    double now() override { return 0; }
    void sleep(double) override {}
    std::vector<Display> displays() override { return {}; }
    std::string_view platform() override { return "simulated"; }
    std::string uuid() override { return ""; }
    void requestScope(std::uint64_t, const std::function<void()>& body) override { body(); }
    void shutdownScope(const std::function<void()>& body) override { body(); }
    void recoveryScope(const std::function<void()>& body) override { body(); }

private:
    // Every counted method goes through here. The flag is set anew each time, so a success on 8
    // clears the timeout left by 7, and timedOut() speaks of the latest call that reached the
    // port.
    bool call(const Element& element) {
        ++reached;
        timedOut_ = unanswering.contains(pidOf(element));
        return !timedOut_;
    }

    bool timedOut_ = false;
};

// One accessibility call through the port; true when it succeeded.
using Call = std::function<bool(Port&, const Element&)>;

struct CallCase {
    const char* name;
    Call call;
    AXB_CASE_NAME(CallCase)
};

// Used twice: each entry is once the call that meets the timeout, and within every such run all of
// them are tried as later calls. A new kind of element call added here is therefore tested in both
// roles.
const std::vector<CallCase> calls{
    {"copyAttribute", [](Port& p, const Element& e) { return p.copyAttribute(e, "AXRole").has_value(); }},
    {"copyMany",
     [](Port& p, const Element& e) {
         const auto values = p.copyMany(e, {"AXRole", "AXChildren"});
         EXPECT_EQ(values.size(), 2u) << "one result per name";
         bool ok = true;
         // One missing value makes the batch count as failed.
         for (const auto& value : values) ok = ok && value.has_value();
         return ok;
     }},
    {"setAttribute", [](Port& p, const Element& e) { return p.setAttribute(e, "AXPosition", Value(Point{1, 2})); }},
    {"performAction", [](Port& p, const Element& e) { return p.performAction(e, "AXRaise"); }},
    {"setFrame", [](Port& p, const Element& e) { return p.setFrame(e, Frame{1, 2, 300, 200}); }},
};

class HungGuardMarking : public ::testing::TestWithParam<CallCase> {};

// Application 7 does not answer; application 8 does. The call under test
// times out once on 7; after that, within the request, no call on 7's
// elements reaches the port, each one fails and says it timed out, and 8
// is still asked.
TEST_P(HungGuardMarking, OneTimeoutAndNoLaterCallReachesTheApplication) {
    CountingPort port;
    port.unanswering = {7};
    HungGuard guard(port);
    const Element hung = port.element(7);
    const Element other = port.element(8);
    guard.requestScope(1, [&] {
        EXPECT_FALSE(GetParam().call(guard, hung));
        EXPECT_TRUE(guard.timedOut());
        EXPECT_EQ(port.reached, 1);
        // The call on 8 comes first for a reason: it leaves the port's own flag false. When the
        // call on 7 is then refused, the port still says that nothing timed out, so the guard has
        // to supply the true answer itself instead of passing the port's on.
        for (const CallCase& later : calls) {
            EXPECT_TRUE(later.call(guard, other)) << later.name;
            EXPECT_FALSE(guard.timedOut()) << later.name;
            const int before = port.reached;
            EXPECT_FALSE(later.call(guard, port.element(7))) << later.name;
            EXPECT_EQ(port.reached, before) << later.name << " of a hung application reached the port";
            EXPECT_TRUE(guard.timedOut()) << later.name << ": refused because its application did not answer";
        }
    });
    // The next request asks the application again.
    port.unanswering.clear();
    // The mark ends with its scope, not with the element: `hung` is the same handle that was
    // refused before, and its call now reaches the port once.
    guard.requestScope(2, [&] {
        const int before = port.reached;
        EXPECT_TRUE(GetParam().call(guard, hung));
        EXPECT_EQ(port.reached, before + 1);
        EXPECT_FALSE(guard.timedOut());
    });
}

INSTANTIATE_TEST_SUITE_P(Calls, HungGuardMarking, ::testing::ValuesIn(calls),
                         [](const auto& c) { return std::string(c.param.name); });

using nlohmann::json;

// The simulated desktop, but activating waits out the messaging timeout, as
// the "AXFrontmost" write of the macOS backend does on an application that
// stopped answering after the raise.
class ActivationTimesOut final : public test::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;

    // Returns the simulated desktop's own result in spite of the timeout, so the guard has to ask
    // timedOut() after an activation and cannot go by the returned value. The sleep moves the
    // simulated clock, which makes the wait visible in now().
    bool activate(std::int32_t pid) override {
        const bool ok = ForwardingPort::activate(pid);
        sleep(6);
        timedOut_ = true;
        return ok;
    }
    bool timedOut() override { return timedOut_; }
    std::optional<Value> copyAttribute(const Element& element, std::string_view name) override {
        // Cleared before forwarding, so that a timeout of an earlier activation is not taken for
        // one of this read.
        timedOut_ = false;
        return ForwardingPort::copyAttribute(element, name);
    }

private:
    bool timedOut_ = false;
};

TEST(HungGuard, AnApplicationWhoseActivationTimedOutIsLeftAloneForTheRestOfTheRequest) {
    // Declared before the desktop, which writes to it through the trace callback.
    std::vector<json> traced;
    sim::Desktop desktop(sim::parseScenario(test::oneApp({{"w1", test::window(0, 25, 800, 600)}})),
                         [&](const json& record) { traced.push_back(record["call"]); });
    ActivationTimesOut port(desktop);
    HungGuard guard(port);
    guard.requestScope(1, [&] {
        guard.activate(501);
        // Taken after the first activation has used its 6 seconds, so that the comparison below
        // covers the refused calls alone.
        const double before = guard.now();
        EXPECT_FALSE(guard.copyAttribute(guard.createApplication(501), "AXWindows"));
        EXPECT_FALSE(guard.activate(501));
        EXPECT_EQ(guard.now(), before) << "nothing waits again";
    });
    // One activate and one sleep: the second activation never got to the desktop, nor did the
    // attribute read. Creating the element did, as the guard does not hold that back for a marked
    // application.
    EXPECT_EQ(traced, (std::vector<json>{"line", "activate", "sleep", "createApplication"}));
    guard.requestScope(2, [&] { EXPECT_TRUE(guard.copyAttribute(guard.createApplication(501), "AXWindows")); });
}

}  // namespace
}  // namespace axb
