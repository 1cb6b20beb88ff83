/*
 * Turns the typed results of actions into JSON answer data. The overload for bounds is the
 * building block: window reports and locate results use it for their rectangles, so these share
 * one shape.
 */
#include "actions/encode.hpp"

namespace axb {

nlohmann::json toJson(const Bounds& bounds) {
    return {{"x", bounds.x}, {"y", bounds.y}, {"width", bounds.width}, {"height", bounds.height}};
}

nlohmann::json toJson(const WindowReport& report) {
    // nlohmann reads a list of pairs that begin with a string as an object, so this is {"visible":
    // false}, whatever report.visible holds.
    if (!report.bounds) return {{"visible", false}};
    return {
        {"bounds", toJson(*report.bounds)},
        {"fullscreen", report.fullscreen},
        {"visible", report.visible},
        {"frontPid", report.frontPid},
        {"targetPid", report.targetPid},
    };
}

nlohmann::json toJson(const LocateResult& result) {
    // Starting from an explicit array makes an empty result [] and not null; the same goes for the
    // editables.
    nlohmann::json candidates = nlohmann::json::array();
    for (const Candidate& candidate : result.candidates) {
        candidates.push_back({{"rect", toJson(candidate.rect)},
                              {"role", candidate.role},
                              {"needle", candidate.needle},
                              {"kind", name(candidate.kind)}});
    }
    nlohmann::json editables = nlohmann::json::array();
    for (const Bounds& frame : result.editables) editables.push_back(toJson(frame));
    return {{"nodes", result.nodes},
            {"candidates", std::move(candidates)},
            {"editables", std::move(editables)},
            {"complete", result.complete},
            {"tree", result.reachable ? "reachable" : "unreachable"}};
}

}  // namespace axb
