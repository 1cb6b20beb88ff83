/*
 * Holds a simulated desktop as plain data: its starting state and the events that change it, each
 * event carrying exactly one kind of change. parseScenario builds it from parsed JSON,
 * parseScenarioText from text. Apps and events point at elements by index and not by name, so the
 * order of the elements must stay as it was read.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/sim/value_form.hpp"

namespace axb::sim {

struct App {
    std::int32_t pid = 0;
    std::optional<std::string> bundle;
    std::size_t element = 0;
    double latency = 0;
    bool activatable = true;
};

// What a successful write of one attribute does instead of setting it at once.
struct Effect {
    double delay = 0;
    // Empty and NoValue are two different states: empty gives no value at all, while NoValue is a
    // value in its own right.
    std::optional<SimValue> value;
    bool close = false;
};

struct ElementSpec {
    std::string name;
    // The transparent std::less<> here and below lets a string_view be looked up without building
    // a string first.
    std::map<std::string, SimValue, std::less<>> attrs;
    std::set<std::string, std::less<>> refuse;
    std::set<std::string, std::less<>> ignore;
    std::map<std::string, Effect, std::less<>> effects;
    std::set<std::string, std::less<>> actions{"AXRaise"};
};

struct CloseEvent {
    std::size_t element = 0;
};
struct QuitEvent {
    std::int32_t pid = 0;
};
struct LaunchEvent {
    App app;
};
struct AttrsEvent {
    std::vector<std::pair<std::size_t, std::map<std::string, SimValue, std::less<>>>> changes;
};
struct TrustedEvent {
    bool trusted = true;
};
struct FrontmostEvent {
    // Empty stands apart from every pid, 0 included.
    std::optional<std::int32_t> pid;
};
struct LatencyEvent {
    std::int32_t pid = 0;
    double seconds = 0;
};

using Change = std::variant<CloseEvent, QuitEvent, LaunchEvent, AttrsEvent, TrustedEvent, FrontmostEvent, LatencyEvent>;

struct Event {
    std::int64_t after = 0;
    Change change;
};

struct Scenario {
    bool trusted = true;
    std::optional<std::int32_t> frontmost;
    std::vector<App> apps;
    std::vector<ElementSpec> elements;
    std::vector<Event> events;
    std::vector<Display> displays;  // primary first
};

// Reads and validates a scenario; throws ScenarioError.
Scenario parseScenario(const nlohmann::json& document);
Scenario parseScenarioText(std::string_view text);

}  // namespace axb::sim
