#include "locator/locate.hpp"

#include <set>

#include "ax/attribute.hpp"
#include "ax/geometry.hpp"
#include "ax/trees.hpp"
#include "locator/text.hpp"

namespace axb {
namespace {

const nlohmann::json* key(const nlohmann::json& request, const char* name) {
    const auto it = request.find(name);
    return it == request.end() ? nullptr : &*it;
}

// Roles are taken as they are: not normalized, empty strings included.
std::set<std::string, std::less<>> roleSet(const nlohmann::json* value) {
    std::set<std::string, std::less<>> roles;
    if (!value || !value->is_array()) return roles;
    const std::size_t count = std::min(value->size(), requestListLimit);
    for (std::size_t i = 0; i < count; ++i)
        if ((*value)[i].is_string()) roles.insert((*value)[i].get<std::string>());
    return roles;
}

class Search {
public:
    Search(Port& port, const nlohmann::json& request)
        : port_(port),
          needles_(strings(key(request, "needles"))),
          exclude_(strings(key(request, "exclude"))),
          roles_(roleSet(key(request, "roles"))) {}

    nlohmann::json run(const Element& window) {
        std::vector<Element> queue{window};
        queue.reserve(64);
        std::size_t cursor = 0;
        const double start = port_.now();
        while (cursor < queue.size() && cursor < locateVisitLimit) {
            if (port_.now() >= start + locateTimeBudget) break;
            const Element element = queue[cursor];
            const std::string role = stringAttribute(port_, element, ax::role).value_or("");
            if (role == "AXTextArea" || role == "AXTextField") {
                textElement(element);
            } else if (!roles_.empty() && roles_.contains(role)) {
                examine(element, role);
            }
            auto children = attribute(port_, element, ax::children);
            if (auto* list = children ? std::get_if<ElementList>(&*children) : nullptr; list && queue.size() < locateVisitLimit) {
                const std::size_t room = locateVisitLimit - queue.size();
                const std::size_t take = std::min(room, list->size());
                std::move(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(take), std::back_inserter(queue));
            }
            ++cursor;
        }
        return {{"nodes", cursor}, {"candidates", std::move(candidates_)}, {"editables", std::move(editables_)}};
    }

private:
    void textElement(const Element& element) {
        if (flag(port_, element, ax::hidden)) return;
        const auto frame = rect(port_, element);
        if (!frame) return;
        if (frame->width >= editableMinimumWidth && frame->height >= editableMinimumHeight &&
            editables_.size() < locateEditableLimit)
            editables_.push_back(toJson(*frame));
    }

    void examine(const Element& element, const std::string& role) {
        if (needles_.empty() || candidates_.size() >= locateCandidateLimit) return;
        std::vector<std::string> texts;
        for (const auto name : {ax::title, ax::description}) {
            std::string text = normalize(stringAttribute(port_, element, name).value_or(""));
            if (!text.empty()) texts.push_back(std::move(text));
        }
        if (texts.empty()) return;
        for (const std::string& text : texts)
            for (const std::string& excluded : exclude_)
                if (containsText(text, excluded)) return;

        // The first needle that matches decides; for it, the first text that
        // matches gives the kind (the title before the description).
        std::optional<std::pair<std::size_t, MatchKind>> match;
        for (std::size_t index = 0; index < needles_.size() && !match; ++index) {
            for (const std::string& text : texts) {
                if (const auto kind = matchKind(text, needles_[index])) {
                    match = std::pair(index, *kind);
                    break;
                }
            }
        }
        if (!match) return;
        if (flag(port_, element, ax::hidden)) return;
        const auto frame = rect(port_, element);
        if (!frame || frame->width < candidateMinimumSide || frame->height < candidateMinimumSide) return;
        candidates_.push_back(
            {{"rect", toJson(*frame)}, {"role", role}, {"needle", match->first}, {"kind", name(match->second)}});
    }

    Port& port_;
    const std::vector<std::string> needles_;
    const std::vector<std::string> exclude_;
    const std::set<std::string, std::less<>> roles_;
    nlohmann::json candidates_ = nlohmann::json::array();
    nlohmann::json editables_ = nlohmann::json::array();
};

}  // namespace

nlohmann::json locate(Context& context, const Entry& entry, const nlohmann::json& request) {
    enableTree(context, entry);
    return Search(context.port, request).run(entry.element);
}

}  // namespace axb
