// One "status" line through the whole request path (decode, dispatch, encode)
// beside its floor: the JSON library's own parse and dump of the same line.
#include <benchmark/benchmark.h>

#include "session/process_line.hpp"
#include "platform/sim/desktop.hpp"

namespace {

const std::string statusLine = R"({"id":7,"action":"status"})";

void StatusThroughRequestPath(benchmark::State& state) {
    axb::sim::Desktop desktop(axb::sim::parseScenarioText("{}"));
    axb::State process;
    axb::Context context{desktop, process};
    for (auto _ : state) benchmark::DoNotOptimize(axb::respond(context, statusLine));
}
BENCHMARK(StatusThroughRequestPath);

void JsonParseAndDumpFloor(benchmark::State& state) {
    for (auto _ : state) {
        const auto request = nlohmann::json::parse(statusLine);
        benchmark::DoNotOptimize(request.dump());
    }
}
BENCHMARK(JsonParseAndDumpFloor);

}  // namespace
