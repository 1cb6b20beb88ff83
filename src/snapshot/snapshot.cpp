/*
 * Reads the managed applications through the port and writes them as one JSON scenario on standard
 * output. Writer::run() goes through the running applications; application() reads one, switches
 * its tree on and lets windowsAndTrees() name its windows, and tree() walks each of them with a
 * TreeWriter. They add to elements_, a flat map from name to attributes in which elements refer to
 * each other by name. The timings in trips_ and the note in cut_ are gathered along the way for
 * run() to add.
 */
#include "snapshot/snapshot.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <cstdio>

#include <unistd.h>

#include "actions/encode.hpp"
#include "ax/attribute.hpp"
#include "ax/trees.hpp"
#include "ax/walk.hpp"
#include "io/encode.hpp"
#include "platform/sim/value_form.hpp"

namespace axb {
namespace {

using nlohmann::json;

// Nothing here allocates before main: a shortage then could not be answered.
json failed() { return sim::toForm(std::nullopt); }

// The attributes written of every element of a window's tree; the window
// itself also gets its states.
std::vector<std::string_view> treeAttributes() {
    // The role comes first in both tree lists, so it is the attribute whose single read is timed.
    return {ax::role, ax::title, ax::description, ax::hidden, ax::position, ax::size, ax::children};
}
std::vector<std::string_view> windowAttributes() {
    return {ax::role,     ax::title, ax::description, ax::hidden,   ax::position,
            ax::size,     ax::children, ax::fullScreen, ax::minimized};
}
std::vector<std::string_view> applicationAttributes() {
    // The order is relied on: windowsAndTrees() takes the values by position 0 to 3, and
    // application() passes position 2 to withTreeOn().
    return {ax::windows, ax::focusedWindow, ax::manualAccessibility, ax::enhancedUserInterface};
}

// Good for one run, as run() moves elements_ into its result. The port, state and options are held
// by reference and must outlive it.
class Writer {
public:
    Writer(Port& port, State& state, const SnapshotOptions& options) : port_(port), state_(state), options_(options) {}

    json run(const std::function<void(std::string_view)>& progress) {
        json apps = json::array();
        for (const RunningApp& app : port_.runningApplications()) {
            const auto kind = state_.managedKind(app.bundle);
            if (!kind) continue;
            // elements_ is shared by the applications, so the count of one is a difference: 40
            // before and 52 after are 12.
            const std::size_t before = elements_.size();
            const std::string name = application(app, *kind);
            // Relies on managedKind() giving no kind for an application without a bundle.
            json entry = {{"pid", app.pid}, {"bundle", *app.bundle}, {"element", name}};
            // Must follow application(), whose reads fill trips_; a median of 0 leaves the latency
            // out.
            if (const double latency = median(app.pid); latency > 0) entry["latency"] = latency;
            apps.push_back(std::move(entry));
            if (progress)
                progress(*kind + " (pid " + std::to_string(app.pid) + "): " +
                         std::to_string(elements_.size() - before) + " elements");
        }
        json scenario = {{"trusted", port_.trusted()}, {"apps", std::move(apps)}, {"elements", std::move(elements_)}};
        const auto frontmost = port_.frontmostPid();
        scenario["frontmost"] = frontmost ? json(*frontmost) : json(nullptr);
        json displays = json::array();
        for (const Display& d : port_.displays())
            displays.push_back({{"frame", toJson(d.frame)}, {"visible", toJson(d.visible)}});
        scenario["displays"] = std::move(displays);
        if (!cut_.empty()) scenario["note"] = "cut short at " + std::to_string(options_.maxElements) + " elements: " + cut_;
        return scenario;
    }

private:
    // The first attribute alone, timed for its application's latency, and the
    // others in one call: a several-attribute read is one round trip on macOS
    // but one call per attribute on X11, so only a single read tells a trip.
    std::vector<std::optional<Value>> read(std::int32_t pid, const Element& element,
                                           const std::vector<std::string_view>& names) {
        // The names must not be empty; the result has one value per name in the same order, which
        // callers index by.
        const double start = port_.now();
        std::vector<std::optional<Value>> values{port_.copyAttribute(element, names.front())};
        trips_[pid].push_back(port_.now() - start);
        // An application that did not answer would make the others wait out the timeout again.
        if (port_.timedOut()) {
            // Fills up with empty values, so the positions still match the names.
            values.resize(names.size());
            return values;
        }
        auto others = attributes(port_, element, {names.begin() + 1, names.end()});
        values.insert(values.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
        return values;
    }

    // The lower median: of an even count the faster middle trip, so that one
    // slow trip among few (the first one to reach a bus the platform connects
    // to on first use) does not make a fast application slow in the replay.
    double median(std::int32_t pid) {
        auto& times = trips_[pid];
        if (times.empty()) return 0;
        std::sort(times.begin(), times.end());
        // Four trips of 2, 3, 9 and 40 ms give index (4 - 1) / 2 = 1, so 3 ms; three trips also
        // give index 1, the true middle.
        return times[(times.size() - 1) / 2];
    }

    std::string text(const std::string& value) {
        if (!options_.redact || value.empty()) return value;
        // The same text gets the same placeholder; its length class stays.
        const auto known = placeholders_.find(value);
        if (known != placeholders_.end()) return known->second;
        // Sizes are in bytes: the third distinct text, 20 bytes long, becomes "text 3 (medium)".
        // The numbering runs through the whole snapshot, so equal titles stay recognisable across
        // applications.
        const char* size = value.size() <= 8 ? "short" : value.size() <= 32 ? "medium" : "long";
        std::string placeholder = "text " + std::to_string(placeholders_.size() + 1) + " (" + size + ")";
        placeholders_.emplace(value, placeholder);
        return placeholder;
    }

    json form(const std::optional<Value>& value, std::string_view name) {
        const std::string* s = value ? std::get_if<std::string>(&*value) : nullptr;
        // Titles and descriptions are what is redacted; other strings, such as roles, go out as
        // read.
        if (s && (name == ax::title || name == ax::description)) return text(*s);
        return sim::toForm(value);
    }

    std::string application(const RunningApp& app, const std::string& kind) {
        // The pid keeps two instances of one kind apart. Names below build on this one: chat-42,
        // its window chat-42-w1, that window's element chat-42-w1-e5.
        const std::string name = kind + "-" + std::to_string(app.pid);
        const Element element = port_.applicationOf(app);
        // Read before the tree is switched on, so the snapshot records the application's
        // attributes as they were found.
        const auto values = read(app.pid, element, applicationAttributes());
        // On for the walk, back off after, without reading it again.
        withTreeOn(port_, state_, kind, element, values[2], [&] { windowsAndTrees(app.pid, name, values); });
        return name;
    }

    void windowsAndTrees(std::int32_t pid, const std::string& name, const std::vector<std::optional<Value>>& values) {
        json attrs = json::object();
        const ElementList* windows = values[0] ? std::get_if<ElementList>(&*values[0]) : nullptr;
        std::vector<std::pair<Element, std::string>> named;
        if (windows) {
            json list = json::array();
            for (std::size_t i = 0; i < windows->size(); ++i) {
                const std::string windowName = name + "-w" + std::to_string(i + 1);
                named.emplace_back((*windows)[i], windowName);
                list.push_back(windowName);
            }
            attrs[ax::windows] = {{"elements", std::move(list)}};
        } else {
            attrs[ax::windows] = form(values[0], ax::windows);
        }
        // Stands when the focused window is absent or is not in the list, since a reference needs
        // a name given here.
        attrs[ax::focusedWindow] = failed();
        if (const Element* focused = values[1] ? std::get_if<Element>(&*values[1]) : nullptr) {
            for (const auto& [window, windowName] : named)
                if (port_.equal(*focused, window)) attrs[ax::focusedWindow] = {{"element", windowName}};
        } else if (values[1]) {
            attrs[ax::focusedWindow] = form(values[1], ax::focusedWindow);
        }
        attrs[ax::manualAccessibility] = form(values[2], ax::manualAccessibility);
        attrs[ax::enhancedUserInterface] = form(values[3], ax::enhancedUserInterface);
        elements_[name] = {{"attrs", std::move(attrs)}};

        for (const auto& [window, windowName] : named) tree(pid, window, windowName);
    }

    // The window's tree in the search's walk order, each element written once
    // and named wherever it is met: at most maxElements of it, children
    // beyond that left out of the lists.
    void tree(std::int32_t pid, const Element& window, const std::string& windowName) {
        TreeWriter writer(*this, pid, windowName);
        // The count starts again for each window, and no time limit is set.
        const WalkLimits limits{.elements = options_.maxElements, .seconds = std::nullopt, .joinEqual = true};
        walkTree(port_, window, limits, writer);
    }

    // Writes an element in two steps: visit() stores its attributes and hands the children to the
    // walk, and placed() adds the child list once the walk has numbered them.
    class TreeWriter final : public TreeVisitor {
    public:
        TreeWriter(Writer& writer, std::int32_t pid, const std::string& windowName)
            : writer_(writer), pid_(pid), windowName_(windowName) {}

        std::optional<ElementList> visit(std::size_t index, const Element& element) override {
            const auto names = index == 0 ? windowAttributes() : treeAttributes();
            auto values = writer_.read(pid_, element, names);
            json attrs = json::object();
            std::optional<ElementList> children;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] == ax::children) {
                    if (auto* list = values[i] ? std::get_if<ElementList>(&*values[i]) : nullptr) {
                        // Left out of the attributes for placed() to write as names; a value that
                        // is not a list is written as read.
                        children = std::move(*list);
                        continue;
                    }
                }
                attrs[names[i]] = writer_.form(values[i], names[i]);
            }
            writer_.elements_[nameAt(index)] = {{"attrs", std::move(attrs)}};
            return children;
        }

        bool wantsPlaces() const override { return true; }

        void placed(std::size_t index, const ChildPlaces& children) override {
            json list = json::array();
            for (const auto& place : children) {
                if (place) {
                    list.push_back(nameAt(*place));
                } else if (writer_.cut_.empty()) {
                    // An empty place is a child beyond the limit: it is left out of the list, and
                    // the first tree cut this way is kept for the note.
                    writer_.cut_ = "the tree of " + windowName_;
                }
            }
            writer_.elements_[nameAt(index)]["attrs"][ax::children] = {{"elements", std::move(list)}};
        }

    private:
        std::string nameAt(std::size_t index) const {
            // Index 0 is the window, which already has its name from the application's list.
            return index == 0 ? windowName_ : windowName_ + "-e" + std::to_string(index);
        }

        Writer& writer_;
        std::int32_t pid_;
        const std::string& windowName_;
    };

    Port& port_;
    State& state_;
    const SnapshotOptions& options_;
    json elements_ = json::object();
    std::map<std::int32_t, std::vector<double>> trips_;
    std::map<std::string, std::string> placeholders_;
    std::string cut_;
};

}  // namespace

int writeSnapshot(Port& port, std::map<std::string, std::string, std::less<>> apps, const SnapshotOptions& options) {
    State state(std::move(apps));
    const bool terminal = ::isatty(2) != 0;
    const json scenario = snapshot(port, state, options, [terminal](std::string_view line) {
        // Progress goes to standard error, leaving standard output to the JSON; the length is
        // passed because a string_view need not end in NUL.
        if (terminal) std::fprintf(stderr, "snapshot: %.*s\n", static_cast<int>(line.size()), line.data());
    });
    const std::string text = encodeJson(scenario) + "\n";
    // The flush is part of the check, as buffered output can fail there: 0 means the whole text
    // was handed over.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

json snapshot(Port& port, State& state, const SnapshotOptions& options,
              const std::function<void(std::string_view)>& progress) {
    return Writer(port, state, options).run(progress);
}

}  // namespace axb
