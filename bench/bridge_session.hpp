#pragma once

// One request at a time to a started bridge, each answered before the next.
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bridge_process.hpp"

struct Session {
    BridgeProcess bridge;
    std::int64_t id = 0;
    // The answer to the request, given the next id; null when the bridge ended.
    nlohmann::json call(nlohmann::json request) {
        request["id"] = ++id;
        std::fputs((request.dump() + "\n").c_str(), bridge.input);
        std::fflush(bridge.input);
        char line[1 << 16];
        if (!std::fgets(line, sizeof line, bridge.output)) return nlohmann::json();
        return nlohmann::json::parse(line);
    }
};
