#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "session/hung_guard.hpp"
#include "model/context.hpp"
#include "platform/sim/desktop.hpp"

// Gives a table's case struct its name in test output.
#define AXB_CASE_NAME(Type) \
    friend void PrintTo(const Type& c, std::ostream* os) { *os << c.name; }

namespace axb::test {

// A simulated desktop from an inline scenario, its process state, and the
// trace of every platform call made through it.
class SimWorld {
public:
    // With the application table in force (the built-in macOS one unless given).
    explicit SimWorld(const nlohmann::json& scenario,
                      std::map<std::string, std::string, std::less<>> apps = managedBundles());

    Context& context() { return context_; }
    // The simulated desktop itself; requests go through the hung-application
    // guard in front of it, as in the request loop.
    sim::Desktop& desktop() { return desktop_; }
    State& state() { return state_; }

    // Runs one request through the whole line path; the decoded envelope.
    nlohmann::json request(const nlohmann::json& request);
    // The data of a request that must succeed.
    nlohmann::json data(const nlohmann::json& request);
    // The error code of a request that must fail.
    std::string error(const nlohmann::json& request);

    // The id that the last listing gave the window at this 1-based position.
    std::string listedId(std::size_t position = 1);

    // Trace records, optionally only those of one "call".
    std::vector<nlohmann::json> trace(const std::string& call = "") const;
    void clearTrace() { trace_->clear(); }

    // An element's attributes as they stand, in the value forms of the final state.
    nlohmann::json attrs(const std::string& element);

    // The first window that the application of pid 501 lists, read directly.
    Element firstWindow();

private:
    std::shared_ptr<std::vector<nlohmann::json>> trace_;
    sim::Desktop desktop_;
    HungGuard guard_;
    State state_;
    Context context_;
    nlohmann::json lastList_;
    std::uint64_t lines_ = 0;
};

// A scenario of one managed application (pid 501, Terminal unless given)
// whose application element "app" lists the given windows.
nlohmann::json oneApp(const nlohmann::json& windows, const std::string& bundle = "com.apple.Terminal");

// A window element's attributes at the given frame.
nlohmann::json window(double x, double y, double width, double height, bool fullscreen = false);

// The window actions' desktop: Codex (pid 501, guided, its tree off) with w1
// at (10, 20, 800, 600) and w2 at (30, 40, 500, 400).
nlohmann::json guidedTwoWindows();

// The id the simulated desktop gives the first window it ever lists.
inline const std::string firstListedId = "E138DF17-7A5D-4484-92C1-13CD1708E4B7";

}  // namespace axb::test
