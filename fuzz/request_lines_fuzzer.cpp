// Arbitrary bytes as request lines through the whole request path into a
// simulated desktop that reaches every action: a fresh process state and
// desktop for each input. Every line must get exactly one well-formed answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "io/line_assembler.hpp"
#include "session/process_line.hpp"
#include "actions/shutdown.hpp"
#include "platform/sim/desktop.hpp"

namespace {

const char* const desktopJson =
#include "fuzz_desktop.inc"
    ;

void answerWellFormed(axb::Context& context, axb::sim::Desktop& desktop, std::uint64_t n, std::string_view line) {
    desktop.requestScope(n, [&] {
        const std::string answer = axb::respond(context, line);
        if (answer.find('\n') != std::string::npos) __builtin_trap();
        const auto envelope = nlohmann::json::parse(answer, nullptr, false);
        if (envelope.is_discarded() || !envelope.is_object() || envelope.size() != 3 || !envelope.contains("id") ||
            !envelope["ok"].is_boolean())
            __builtin_trap();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const axb::sim::Scenario scenario = axb::sim::parseScenarioText(desktopJson);
    axb::sim::Desktop desktop(scenario);
    axb::State state;
    axb::Context context{desktop, state};

    axb::LineAssembler assembler;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::uint64_t lines = 0;
    while (!input.empty()) {
        bool complete = false;
        input.remove_prefix(assembler.feed(input, complete));
        if (complete) answerWellFormed(context, desktop, ++lines, assembler.take());
    }
    if (assembler.pending()) answerWellFormed(context, desktop, ++lines, assembler.finish());
    desktop.shutdownScope([&] { axb::restoreAtShutdown(context); });
    return 0;
}
