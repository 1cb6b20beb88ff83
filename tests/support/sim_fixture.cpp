/*
 * Drives a simulated desktop from JSON scenarios, in process. A request is dumped to text,
 * answered inside the guard's request scope and parsed back into an envelope, which data() and
 * error() then unwrap, throwing on the outcome the test did not expect. The desktop's callback
 * appends to a trace shared with the fixture, and the last successful listing is kept so that
 * later requests can name its windows. The free functions build the scenarios.
 */
#include "support/sim_fixture.hpp"

#include <stdexcept>
#include <utility>

#include "ax/attribute.hpp"
#include "session/process_line.hpp"

namespace axb::test {

using nlohmann::json;

// trace_ must stay declared before desktop_, as the callback copies the shared pointer while
// desktop_ is being built.
SimWorld::SimWorld(const json& scenario, std::map<std::string, std::string, std::less<>> apps)
    : trace_(std::make_shared<std::vector<json>>()),
      desktop_(sim::parseScenario(scenario), [t = trace_](const json& record) { t->push_back(record); },
               sim::Desktop::Activations::recorded),
      guard_(desktop_),
      state_(std::move(apps)),
      context_{guard_, state_} {}

json SimWorld::request(const json& request) {
    std::string answer;
    guard_.requestScope(++lines_, [&] { answer = respond(context_, request.dump()); });
    json envelope = json::parse(answer);
    const auto action = request.find("action");
    // A failed list, or another action, leaves the earlier listing in place.
    if (action != request.end() && *action == "list" && envelope.value("ok", false)) lastList_ = envelope["data"];
    return envelope;
}

json SimWorld::data(const json& request) {
    json envelope = this->request(request);
    if (!envelope.value("ok", false)) throw std::runtime_error("request failed: " + envelope.dump());
    return envelope["data"];
}

std::string SimWorld::error(const json& request) {
    json envelope = this->request(request);
    // The default is true here and false in data(), so an envelope without "ok" throws in both.
    if (envelope.value("ok", true)) throw std::runtime_error("request succeeded: " + envelope.dump());
    return envelope["error"].get<std::string>();
}

std::string SimWorld::listedId(std::size_t position) {
    // Position 1 is index 0. Position 0 wraps round to a huge index, and at() throws, as it does
    // before the first listing.
    return lastList_.at("windows").at(position - 1).at("id").get<std::string>();
}

std::vector<json> SimWorld::trace(const std::string& call) const {
    std::vector<json> records;
    for (const json& record : *trace_)
        if (call.empty() || record["call"] == call) records.push_back(record);
    return records;
}

json SimWorld::attrs(const std::string& element) { return desktop_.finalState()["elements"][element]["attrs"]; }

Element SimWorld::firstWindow() {
    const auto windows = attribute(desktop_, desktop_.createApplication(501), ax::windows);
    return std::get<ElementList>(windows.value()).at(0);
}

json guidedTwoWindows() {
    json s = oneApp({{"w1", window(10, 20, 800, 600)}, {"w2", window(30, 40, 500, 400)}}, "com.openai.codex");
    s["elements"]["app"]["attrs"]["AXManualAccessibility"] = false;
    return s;
}

json oneApp(const json& windows, const std::string& bundle) {
    json names = json::array();
    json elements = json::object();
    // A JSON object iterates in key order, so windows are listed by sorted name, not as written:
    // "w10" comes before "w2".
    for (const auto& [name, attrs] : windows.items()) {
        names.push_back(name);
        elements[name] = {{"attrs", attrs}};
    }
    // Set last, so a window named "app" would be overwritten.
    elements["app"] = {{"attrs", {{"AXWindows", {{"elements", names}}}}}};
    return {{"apps", {{{"pid", 501}, {"bundle", bundle}, {"element", "app"}}}}, {"elements", elements}};
}

json window(double x, double y, double width, double height, bool fullscreen) {
    return {{"AXPosition", {{"point", {x, y}}}},
            {"AXSize", {{"size", {width, height}}}},
            {"AXFullScreen", fullscreen},
            {"AXMinimized", false}};
}

}  // namespace axb::test
