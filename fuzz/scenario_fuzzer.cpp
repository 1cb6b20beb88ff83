// Arbitrary bytes as an axbridge-sim scenario: either a clean refusal with a
// path and a reason, or a desktop that a short session runs against.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/process_line.hpp"
#include "actions/shutdown.hpp"
#include "platform/sim/desktop.hpp"

// Only ScenarioError counts as a refusal: any other exception leaves the function and is reported
// by the fuzzer as a crash. Scenario, desktop and state are new for each input, so a finding
// depends on its bytes alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    axb::sim::Scenario scenario;
    try {
        scenario = axb::sim::parseScenarioText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const axb::sim::ScenarioError& error) {
        if (std::string_view(error.what()).empty()) __builtin_trap();
        return 0;
    }
    axb::sim::Desktop desktop(std::move(scenario));
    axb::State state;
    axb::Context context{desktop, state};
    std::uint64_t n = 0;
    // Numbers the requests from 1 and parses each answer; an answer that is not JSON throws, which
    // also ends the run as a finding.
    const auto line = [&](const nlohmann::json& request) {
        std::string answer;
        desktop.requestScope(++n, [&] { answer = axb::respond(context, request.dump()); });
        return nlohmann::json::parse(answer);
    };
    const auto listed = line({{"id", 1}, {"action", "list"}});
    for (const auto& window : listed["data"].value("windows", nlohmann::json::array())) {
        const auto id = window["id"];
        line({{"action", "inspect"}, {"window", id}});
        line({{"action", "locate"}, {"window", id}, {"roles", {"AXButton", ""}}, {"needles", {"a", "send"}}});
        // The order leads through full screen, out of it, a restore and a second fit, so the
        // shutdown below follows a fit and not a restore.
        line({{"action", "fit"}, {"window", id}, {"fullscreen", true},
              {"bounds", {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}}}});
        line({{"action", "exit-fullscreen"}, {"window", id}});
        line({{"action", "restore"}, {"window", id}, {"bounds", {{"x", 1}, {"y", 2}, {"width", 300}, {"height", 200}}}});
        line({{"action", "fit"}, {"window", id}, {"bounds", {{"x", 5}, {"y", 5}, {"width", 400}, {"height", 300}}}});
    }
    desktop.shutdownScope([&] { axb::restoreAtShutdown(context); });
    // The result is dropped; building it must merely succeed for whatever state the session left.
    desktop.finalState();
    return 0;
}
