#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/port.hpp"
#include "platform/sim/scenario.hpp"

namespace axb::sim {

// Receives every platform call as one trace record, as it happens.
using TraceSink = std::function<void(const nlohmann::json&)>;

// The ids of the simulated desktop: mt19937_64 seeded with 0x5EED, two draws
// per id, so that every run of a scenario repeats.
class SeededUuids {
public:
    std::string next();

private:
    std::mt19937_64 generator_{0x5EED};
};

// An in-memory desktop described by a scenario, on a virtual clock.
class Desktop final : public Port {
public:
    // Whether the activated pids are recorded, for the final state.
    enum class Activations { forgotten, recorded };

    explicit Desktop(Scenario scenario, TraceSink trace = {}, Activations activations = Activations::forgotten);

    bool trusted() override;
    // A scenario that is not trusted lacks the permission, as on macOS.
    std::string_view untrustedReason() override { return "no-permission"; }
    Element createApplication(std::int32_t pid) override;
    void setMessagingTimeout(const Element& element, double seconds) override;
    std::optional<Value> copyAttribute(const Element& element, std::string_view name) override;
    bool setAttribute(const Element& element, std::string_view name, const Value& value) override;
    // Frames are written as size and position, which the trace shows.
    bool takesWholeFrame() override { return false; }
    bool setFrame(const Element&, const Frame&) override { return false; }
    bool performAction(const Element& element, std::string_view action) override;
    std::vector<std::optional<Value>> copyMany(const Element& element,
                                               const std::vector<std::string_view>& names) override;
    bool timedOut() override { return timedOut_; }
    // Each read is one call, its latency on the virtual clock: nothing to cut.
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
    std::string_view platform() override { return "simulated"; }
    std::string uuid() override;
    void requestScope(std::uint64_t lineNumber, const std::function<void()>& body) override;
    void shutdownScope(const std::function<void()>& body) override;
    void recoveryScope(const std::function<void()>& body) override;
    // The changes are those the scenario's events make, raised as they apply.
    void watch(bool on, const std::set<std::string, std::less<>>& identities) override;
    std::vector<DesktopChange> takeChanges() override;
    void eventWritten(std::string_view kind) override;

    // The state after the session: every element with its attributes, and
    // every application with whether it still runs.
    nlohmann::json finalState();

private:
    struct Handle;
    struct Pending {
        std::size_t element = 0;
        std::string attr;
        std::int64_t due = 0;
        SimValue value;
        bool close = false;
    };
    struct Live {
        ElementSpec spec;
        bool closed = false;
        bool gone = false;  // its application quit
    };

    const Handle* handleOf(const Element& element) const;
    Element makeElement(std::optional<std::size_t> element, std::int32_t pid = 0);
    nlohmann::json nameOf(const Element& element) const;

    // Runs the common part of a read, write or action: latency, the handle's
    // timeout (which sets timedOut_), closed and quit elements. The element's
    // index when the call may go on.
    std::optional<std::size_t> enter(const Element& element);
    void advance(double seconds);
    void advanceNs(std::int64_t ns);
    void applyDue();
    void applyEvents(std::int64_t written);
    void apply(const Change& change);
    void close(std::size_t element);
    // The pid of the running application whose "AXWindows" lists the element.
    std::optional<std::int32_t> windowOwner(std::size_t element) const;
    void raise(DesktopChange change);
    void raiseWindow(DesktopChange::Kind kind, std::size_t element, std::int32_t pid);
    void assign(std::size_t element, const std::string& attr, SimValue value);
    void dropPending(std::size_t element, std::string_view attr);
    const App* runningApp(std::int32_t pid) const;
    std::optional<std::size_t> ownerOf(std::size_t element);
    Value toValue(const SimValue& value);
    // An attribute of a live element as a single read finds it: nothing when
    // it fails or is absent.
    std::optional<Value> read(std::size_t element, std::string_view name);
    void trace(nlohmann::json record, std::int64_t startNs);
    double seconds(std::int64_t ns) const { return static_cast<double>(ns) / 1e9; }

    std::vector<Live> elements_;
    std::vector<std::string> names_;
    std::vector<App> running_;
    bool trusted_;
    std::optional<std::int32_t> frontmost_;
    std::vector<Event> events_;  // in the order they apply
    std::vector<Display> displays_;
    std::size_t nextEvent_ = 0;
    std::vector<Pending> pending_;
    std::int64_t clock_ = 0;
    bool timedOut_ = false;
    TraceSink trace_;
    Activations keepActivations_;
    std::vector<std::int32_t> activations_;
    // Every application the session knew, in the order listed or launched.
    struct KnownApp {
        std::int32_t pid = 0;
        std::optional<std::string> bundle;
        bool running = true;
    };
    std::vector<KnownApp> known_;
    SeededUuids uuids_;
    // Index into running_ of each element's owner; rebuilt after a change.
    std::vector<std::optional<std::size_t>> owners_;
    bool ownersValid_ = false;
    bool watching_ = false;
    std::vector<DesktopChange> changes_;
};

}  // namespace axb::sim
