// The element search's own work: a 6000-element tree in a minimal in-memory
// port with no latency, reported as time per element visited; beside it,
// normalize per call.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/context.hpp"
#include "locator/locate.hpp"
#include "locator/text.hpp"

namespace {

using axb::Element;
using axb::Value;

// Children are indexes into the vector that holds the nodes, not pointers, so links stay valid
// while tree() grows that vector.
struct Node {
    std::string role;
    std::string title;
    std::vector<std::size_t> children;
};

// The index is all a handle carries. It selects a node in TreePort::nodes_, so it has meaning only
// for the port that made it.
struct Handle final : axb::ElementHandle {
    explicit Handle(std::size_t i) : index(i) {}
    std::size_t index;
};

// Answers reads from a vector of nodes; everything else is a no-op.
class TreePort final : public axb::Port {
public:
    explicit TreePort(std::vector<Node> nodes) : nodes_(std::move(nodes)) {}
    Element root() { return element(0); }

    bool trusted() override { return true; }
    std::string_view untrustedReason() override { return "no-permission"; }
    Element createApplication(std::int32_t) override { return element(0); }
    void setMessagingTimeout(const Element&, double) override {}
    // Casts the handle without a check, so the element must come from this port's element(). A
    // name outside the five below gives nullopt, as for an absent attribute.
    std::optional<Value> copyAttribute(const Element& e, std::string_view name) override {
        const Node& node = nodes_[static_cast<const Handle*>(e.handle())->index];
        if (name == "AXRole") return Value(node.role);
        if (name == "AXTitle") return Value(node.title);
        if (name == "AXChildren") {
            // Each read of the children allocates a new handle per child, and that cost is part of
            // the reported time.
            axb::ElementList list;
            list.reserve(node.children.size());
            for (const std::size_t c : node.children) list.push_back(element(c));
            return Value(std::move(list));
        }
        if (name == "AXPosition") return Value(axb::Point{10, 10});
        if (name == "AXSize") return Value(axb::Size{200, 30});
        return std::nullopt;
    }
    bool setAttribute(const Element&, std::string_view, const Value&) override { return true; }
    bool takesWholeFrame() override { return false; }
    bool setFrame(const Element&, const axb::Frame&) override { return true; }
    bool performAction(const Element&, std::string_view) override { return true; }
    // Keeps the order of names and gives one entry per name, nullopt where copyAttribute has no
    // value.
    std::vector<std::optional<Value>> copyMany(const Element& e, const std::vector<std::string_view>& names) override {
        std::vector<std::optional<Value>> values;
        for (const auto name : names) values.push_back(copyAttribute(e, name));
        return values;
    }
    bool timedOut() override { return false; }
    void boundReads(std::function<bool()>) override {}
    bool readsCut() override { return false; }
    std::optional<std::int32_t> ownerPid(const Element&) override { return 1; }
    bool equal(const Element& a, const Element& b) override { return a.handle() == b.handle(); }
    std::vector<axb::RunningApp> runningApplications() override { return {}; }
    std::optional<std::int32_t> frontmostPid() override { return std::nullopt; }
    bool activate(std::int32_t) override { return true; }
    // The clock stands still, so a time limit measured by it never expires.
    double now() override { return 0; }
    void sleep(double) override {}
    std::vector<axb::Display> displays() override { return {}; }
    std::string_view platform() override { return "bench"; }
    std::string uuid() override { return {}; }
    void requestScope(std::uint64_t, const std::function<void()>& body) override { body(); }
    void shutdownScope(const std::function<void()>& body) override { body(); }
    void recoveryScope(const std::function<void()>& body) override { body(); }

private:
    Element element(std::size_t i) { return Element(std::make_shared<const Handle>(i)); }
    std::vector<Node> nodes_;
};

// 6000 elements: a root, 60 groups of 99 children; one child in ten is a
// button titled like a real toolbar, one in twenty a text field.
std::vector<Node> tree() {
    std::vector<Node> nodes{{"AXWindow", "Main", {}}};
    for (int g = 0; g < 60; ++g) {
        // The index is taken before the push, while nodes.size() is still the place the new group
        // will get: the first group is 1. Groups thus fill 1 to 60, which the next loop relies on.
        nodes[0].children.push_back(nodes.size());
        nodes.push_back({"AXGroup", "", {}});
    }
    for (std::size_t g = 1; g <= 60; ++g) {
        // The cap touches the last group only: 1 + 60 + 60 * 99 would be 6001, so group 60 stops
        // at 98 children.
        for (int c = 0; c < 99 && nodes.size() < 6000; ++c) {
            nodes[g].children.push_back(nodes.size());
            // For c from 0 to 98 this gives 10 buttons (0, 10 up to 90), 5 text fields (5, 25 up
            // to 85) and 84 static texts.
            const char* role = c % 10 == 0 ? "AXButton" : c % 20 == 5 ? "AXTextField" : "AXStaticText";
            nodes.push_back({role, "Open Recent File " + std::to_string(c), {}});
        }
    }
    return nodes;
}

// Tree, port and context are built once, outside the timed loop, and process carries over between
// iterations. Neither needle occurs in any title of the tree.
void LocatePerElement(benchmark::State& state) {
    TreePort port(tree());
    axb::State process;
    axb::Context context{port, process};
    const axb::Entry entry{port.root(), 1, "terminal", 1, "com.apple.Terminal"};
    const axb::LocateQuery query{{"save", "close window"}, {"disabled"}, {"AXButton", "AXMenuItem"}};
    std::int64_t nodes = 0;
    for (auto _ : state) {
        nodes += static_cast<std::int64_t>(axb::locate(context, entry, query).nodes);
    }
    state.SetItemsProcessed(nodes);
    // Rate plus inversion turns the total into seconds per element: 6,000,000 elements in 0.9 s
    // give 1.5e-7, which is 150 ns.
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(nodes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LocatePerElement)->Unit(benchmark::kMillisecond);

void NormalizeAscii(benchmark::State& state) {
    const std::string text = "  Open Recent\tFile  ";
    for (auto _ : state) benchmark::DoNotOptimize(axb::normalize(text));
}
BENCHMARK(NormalizeAscii);

void NormalizeUnicode(benchmark::State& state) {
    // Mixes a decomposed e with acute, precomposed capitals, a no-break and an ideographic space,
    // and a sharp s, none of which an ASCII-only path could handle.
    const std::string text = "  Caf\u0065\u0301\u00A0R\u00C9SUM\u00C9 \u3000Stra\u00DFe ";
    for (auto _ : state) benchmark::DoNotOptimize(axb::normalize(text));
}
BENCHMARK(NormalizeUnicode);

}  // namespace
