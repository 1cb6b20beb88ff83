#include "locator/locate.hpp"

#include <functional>
#include <utility>

#include "ax/attribute.hpp"
#include "ax/geometry.hpp"
#include "ax/trees.hpp"
#include "ax/walk.hpp"
#include "io/stop_signal.hpp"
#include "locator/text.hpp"

namespace axb {
namespace {

std::vector<std::string> normalized(std::vector<std::string> texts) {
    for (std::string& text : texts) text = normalize(text);
    return texts;
}

// The port's reads bounded for as long as it lives.
class BoundedReads {
public:
    BoundedReads(Port& port, std::function<bool()> over) : port_(port) { port_.boundReads(std::move(over)); }
    ~BoundedReads() { port_.boundReads({}); }
    BoundedReads(const BoundedReads&) = delete;
    BoundedReads& operator=(const BoundedReads&) = delete;

private:
    Port& port_;
};

class Search final : public TreeVisitor {
public:
    Search(Port& port, const LocateQuery& query) : port_(port), query_(query) {}

    LocateResult run(const Element& window) {
        // The budget holds inside a read too (a backend that reads a list of
        // children one call each), and a stop signal ends the reads at once.
        const BoundedReads bounded(port_, [this, end = port_.now() + locateTimeBudget] {
            return StopSignal::raised() || port_.now() >= end;
        });
        const WalkLimits limits{.elements = treeElementLimit, .seconds = locateTimeBudget, .joinEqual = false};
        const WalkEnd end = walkTree(port_, window, limits, *this);
        if (end.outOfTime || end.leftOut || port_.readsCut()) result_.complete = false;
        result_.nodes = end.visited;
        return std::move(result_);
    }

    std::optional<ElementList> visit(std::size_t index, const Element& element) override {
        auto read = attributesOf(element, {ax::role, ax::children});
        const std::string role = stringValue(std::move(read[0])).value_or("");
        if (role == ax::textAreaRole || role == ax::textFieldRole) {
            textElement(element);
        } else if (!query_.roles().empty() && query_.roles().contains(role)) {
            examine(element, role);
        }
        // A window whose children cannot be read at all was not looked into.
        if (index == 0 && !read[1]) result_.reachable = false;
        if (auto* list = read[1] ? std::get_if<ElementList>(&*read[1]) : nullptr) return std::move(*list);
        return std::nullopt;
    }

private:
    // A read that failed because the application did not answer (now, or
    // earlier in the request) leaves part of the tree unseen.
    std::vector<std::optional<Value>> attributesOf(const Element& element, const std::vector<std::string_view>& names) {
        auto values = attributes(port_, element, names);
        if (port_.timedOut()) result_.complete = false;
        return values;
    }

    // "AXHidden", "AXPosition" and "AXSize" in one call: a visible element's frame.
    std::optional<Bounds> visibleFrame(const Element& element) {
        const auto read = attributesOf(element, {ax::hidden, ax::position, ax::size});
        if (flagValue(read[0])) return std::nullopt;
        return axb::frame(read[1], read[2]);
    }

    void textElement(const Element& element) {
        const auto frame = visibleFrame(element);
        if (!frame) return;
        if (frame->width >= editableMinimumWidth && frame->height >= editableMinimumHeight &&
            result_.editables.size() < locateEditableLimit)
            result_.editables.push_back(*frame);
    }

    void examine(const Element& element, const std::string& role) {
        if (query_.needles().empty() || result_.candidates.size() >= locateCandidateLimit) return;
        std::vector<std::string> texts;
        for (auto& value : attributesOf(element, {ax::title, ax::description})) {
            std::string text = normalize(stringValue(std::move(value)).value_or(""));
            if (!text.empty()) texts.push_back(std::move(text));
        }
        if (texts.empty()) return;
        for (const std::string& text : texts)
            for (const std::string& excluded : query_.exclude())
                if (containsText(text, excluded)) return;

        // The first needle that matches decides; for it, the first text that
        // matches gives the kind (the title before the description).
        std::optional<std::pair<std::size_t, MatchKind>> match;
        for (std::size_t index = 0; index < query_.needles().size() && !match; ++index) {
            for (const std::string& text : texts) {
                if (const auto kind = matchKind(text, query_.needles()[index])) {
                    match = std::pair(index, *kind);
                    break;
                }
            }
        }
        if (!match) return;
        const auto frame = visibleFrame(element);
        if (!frame || frame->width < candidateMinimumSide || frame->height < candidateMinimumSide) return;
        result_.candidates.push_back({*frame, role, match->first, match->second});
    }

    Port& port_;
    const LocateQuery& query_;
    LocateResult result_;
};

}  // namespace

LocateQuery::LocateQuery(std::vector<std::string> needles, std::vector<std::string> exclude,
                         std::set<std::string, std::less<>> roles)
    : needles_(normalized(std::move(needles))), exclude_(normalized(std::move(exclude))), roles_(std::move(roles)) {}

LocateResult locate(Context& context, const Entry& entry, const LocateQuery& query) {
    enableTree(context, entry);
    return Search(context.port, query).run(entry.element);
}

}  // namespace axb
