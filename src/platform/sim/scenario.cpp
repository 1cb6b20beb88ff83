/*
 * Turns scenario JSON into a Scenario or throws a ScenarioError, with the path of the offending
 * value where one applies. parseScenarioText refuses empty text and NUL bytes, parses, checks the
 * nesting and passes the document to parseScenario, which gives it to a fresh Reader. Reader
 * collects element names and pids before it reads the parts that refer to them, so references
 * resolve whatever their order in the text. Element names become indices into scenario.elements on
 * the way. The helpers report through fail, which does not return, so code after a check may rely
 * on it.
 */
#include "platform/sim/scenario.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace axb::sim {
namespace {

using nlohmann::json;

// Expects an object, so callers run objectAt first. A misspelt optional key is thus an error
// rather than a silently missing setting.
void onlyKeys(const json& object, const std::string& path, std::initializer_list<std::string_view> allowed) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            fail(child(path, key), "is not a key of the scenario format");
    }
}

// The reference points into object and lives as long as it does. A key holding null counts as
// present; the check on its type is left to the caller.
const json& required(const json& object, const std::string& path, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) fail(child(path, key), "is required");
    return *it;
}

const json& objectAt(const json& value, const std::string& path) {
    if (!value.is_object()) fail(path, "must be an object");
    return value;
}

bool boolAt(const json& value, const std::string& path) {
    if (!value.is_boolean()) fail(path, "must be true or false");
    return value.get<bool>();
}

// Takes whole numbers however JSON spells them: 5 and 5.0 both give 5, while 5.5 fails. high must
// not be negative, since the unsigned branch casts it.
std::int64_t wholeAt(const json& value, const std::string& path, std::int64_t low, std::int64_t high) {
    const std::string reason =
        "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    // Must come before the is_number_integer test, which is also true for unsigned numbers. The
    // parser stores non-negative integers as unsigned, so values above the int64 range are
    // compared here without wrapping.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // low is cast only when positive; a negative low would turn into a huge unsigned number
        // and refuse everything. With low at 0 or below, an unsigned value cannot be too small.
        if (v > static_cast<std::uint64_t>(high) || (low > 0 && v < static_cast<std::uint64_t>(low))) fail(path, reason);
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < low || v > high) fail(path, reason);
        return v;
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (!std::isfinite(v) || std::floor(v) != v || v < static_cast<double>(low) || v > static_cast<double>(high))
            fail(path, reason);
        return static_cast<std::int64_t>(v);
    }
    fail(path, reason);
}

// The range given to wholeAt fits std::int32_t, so the cast loses nothing. Zero and negative pids
// are refused.
std::int32_t pidAt(const json& value, const std::string& path) {
    return static_cast<std::int32_t>(wholeAt(value, path, 1, std::numeric_limits<std::int32_t>::max()));
}

// Fractions and zero are accepted. The result feeds delays and latencies.
double secondsAt(const json& value, const std::string& path) {
    if (!value.is_number()) fail(path, "must be a number of seconds");
    const double v = value.get<double>();
    if (!std::isfinite(v) || v < 0) fail(path, "must not be negative");
    return v;
}

// "is not valid JSON at line L, column C: ..." for the byte at offset.
std::string notJsonAt(std::string_view text, std::size_t offset, const std::string& what) {
    // The clamp keeps substr and the counts within the text; an offset at or past the end reports
    // the position just after the last byte.
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto lineStart = before.rfind('\n');
    const std::size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "is not valid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

// What the parser wanted at the point where it gave up, from its message.
std::string expectation(std::string_view message) {
    // The first row found in the message wins, so the order of rows matters. The parser also names
    // what it met: "[1,]" gives "unexpected ']'; expected '[', '{', or a literal", which contains
    // "expected ']'" as well, and the earlier row is what yields "expected a value".
    static constexpr std::pair<std::string_view, std::string_view> expected[] = {
        {"expected '[', '{', or a literal", "expected a value"},
        {"expected string literal", "expected a key in double quotes"},
        {"expected end of input", "expected the end of the text"},
        {"expected ':'", "expected ':' after a key"},
        {"expected ']'", "expected ',' or ']'"},
        {"expected '}'", "expected ',' or '}'"},
    };
    for (const auto& [theirs, ours] : expected)
        if (message.find(theirs) != std::string_view::npos) return std::string(ours);
    // Reached when no row above matched, which is how the parser's lexer errors inside a value
    // arrive: they say what is invalid but not what was expected.
    if (message.find("invalid string") != std::string_view::npos)
        return "a string holds a raw control character or a bad escape";
    if (message.find("invalid number") != std::string_view::npos) return "a number is malformed";
    if (message.find("invalid literal") != std::string_view::npos) return "expected a value";
    return "the text cannot be read as JSON from here";
}

// Deepest nesting of arrays and objects a scenario may hold. Values are
// copied and written back whole (the final state), by code that recurses.
constexpr std::size_t nestingLimit = 100;

// Refuses nesting deeper than the limit, naming the path where it goes
// beyond; walks with a stack of its own, so any depth is safe to check.
void checkDepth(const json& document) {
    // One open array or object on the path from the root to the current value. It holds iterators
    // into the document, which must stay unchanged during the walk.
    struct Frame {
        json::const_iterator next;
        json::const_iterator end;
        bool array;
        std::size_t index = 0;
        std::string step;  // how the parent reaches this value
    };
    if (!document.is_structured()) return;
    std::vector<Frame> stack{{document.cbegin(), document.cend(), document.is_array(), 0, ""}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.end) {
            stack.pop_back();
            continue;
        }
        // Moves on to the next sibling before any child is pushed, so the walk resumes there once
        // the child is popped. The push may also reallocate the stack and leave top dangling, so
        // everything needed from top is read before it.
        const auto at = top.next++;
        const std::size_t index = top.index++;
        const json& value = at.value();
        if (!value.is_structured()) continue;
        std::string step = top.array ? "[" + std::to_string(index) + "]" : "." + printable(at.key());
        // The stack size is the depth of the container being walked, with the root as 1. At 100
        // entries a structured child would be level 101, so 100 nested arrays pass and 101 fail.
        if (stack.size() >= nestingLimit) {
            std::string path;
            // Starts at 1 because the root has no step. The steps ".elements", ".w" and "[0]" join
            // to ".elements.w[0]", and the leading dot is then dropped to match paths reported
            // elsewhere; a root array starts with "[" and loses nothing.
            for (std::size_t i = 1; i < stack.size(); ++i) path += stack[i].step;
            path += step;
            if (path.front() == '.') path.erase(0, 1);
            fail(path, "nests arrays and objects deeper than " + std::to_string(nestingLimit) + " levels");
        }
        stack.push_back({value.cbegin(), value.cend(), value.is_array(), 0, std::move(step)});
    }
}

// Serves a single document: names_ and knownPids_ fill up as read proceeds and are not cleared.
// The order of steps in read is what makes the lookups in the other methods valid.
class Reader {
public:
    Scenario read(const json& document) {
        objectAt(document, "");
        onlyKeys(document, "", {"trusted", "frontmost", "apps", "elements", "events", "note", "displays"});
        Scenario scenario;
        if (const auto it = document.find("note"); it != document.end()) stringAt(*it, "note");
        if (const auto it = document.find("displays"); it != document.end()) {
            arrayAt(*it, "displays");
            for (std::size_t i = 0; i < it->size(); ++i)
                scenario.displays.push_back(readDisplay((*it)[i], index("displays", i)));
        }
        // Element names first: every other part refers to them.
        if (const auto it = document.find("elements"); it != document.end()) {
            objectAt(*it, "elements");
            for (const auto& [name, spec] : it->items()) {
                // The size before emplace_back is the index the new element gets, so the first
                // name maps to 0. Contents wait for the second loop, because an attribute may
                // refer to an element listed later, or to its own.
                names_.emplace(name, scenario.elements.size());
                scenario.elements.emplace_back().name = name;
            }
            for (auto& element : scenario.elements) readElement(it->at(element.name), element);
        }
        if (const auto it = document.find("trusted"); it != document.end()) scenario.trusted = boolAt(*it, "trusted");
        // An explicit null leaves scenario.frontmost as it was initialised, the same as omitting
        // the key.
        if (const auto it = document.find("frontmost"); it != document.end() && !it->is_null())
            scenario.frontmost = pidAt(*it, "frontmost");
        if (const auto it = document.find("apps"); it != document.end()) {
            arrayAt(*it, "apps");
            std::set<std::int32_t> pids;
            for (std::size_t i = 0; i < it->size(); ++i) {
                const std::string path = index("apps", i);
                App app = readApp((*it)[i], path);
                if (!pids.insert(app.pid).second) fail(child(path, "pid"), "repeats the pid of another app");
                scenario.apps.push_back(std::move(app));
            }
        }
        if (const auto it = document.find("events"); it != document.end()) {
            arrayAt(*it, "events");
            // Gathers the pids of the apps and of every launch before any event is read. A quit of
            // pid 7 may therefore stand in the array ahead of the launch of 7, since events apply
            // by their "after" and not by position.
            for (const auto& app : scenario.apps) knownPids_.insert(app.pid);
            for (const auto& event : *it) {
                // Malformed events are passed over here because readEvent refuses them below with
                // a full path.
                if (!event.is_object()) continue;
                const auto launch = event.find("launch");
                if (launch != event.end() && launch->is_object()) {
                    const auto pid = launch->find("pid");
                    if (pid != launch->end()) {
                        try {
                            knownPids_.insert(pidAt(*pid, ""));
                        } catch (const ScenarioError&) {
                            // Reported with its path when the event is read.
                        }
                    }
                }
            }
            for (std::size_t i = 0; i < it->size(); ++i)
                scenario.events.push_back(readEvent((*it)[i], index("events", i)));
            // Needs the complete list, as it compares events with one another.
            checkLaunches(scenario);
        }
        return scenario;
    }

private:
    // Usable once names_ holds all the element names. The result is a position in
    // scenario.elements, so that vector must keep its order from then on.
    std::size_t elementNamed(const json& value, const std::string& path) const {
        const std::string name = stringAt(value, path);
        const auto it = names_.find(name);
        if (it == names_.end()) fail(path, "names an element that \"elements\" does not hold: " + printable(name));
        return it->second;
    }

    static Display readDisplay(const json& value, const std::string& path) {
        objectAt(value, path);
        onlyKeys(value, path, {"frame", "visible"});
        return {frameAt(value, path, "frame"), frameAt(value, path, "visible")};
    }

    static Frame frameAt(const json& display, const std::string& path, const char* key) {
        const std::string at = child(path, key);
        const auto it = display.find(key);
        if (it == display.end()) fail(at, "is required");
        objectAt(*it, at);
        onlyKeys(*it, at, {"x", "y", "width", "height"});
        double values[4] = {};
        const char* names[4] = {"x", "y", "width", "height"};
        // All four numbers are required and must be finite.
        for (int i = 0; i < 4; ++i) {
            const auto field = it->find(names[i]);
            if (field == it->end()) fail(child(at, names[i]), "is required");
            if (!field->is_number() || !std::isfinite(field->get<double>())) fail(child(at, names[i]), "must be a number");
            values[i] = field->get<double>();
            // Indices 2 and 3 are width and height, which must exceed zero. x and y may be
            // negative, as for a display left of or above the origin.
            if (i >= 2 && !(values[i] > 0)) fail(child(at, names[i]), "must be positive");
        }
        return {values[0], values[1], values[2], values[3]};
    }

    // readForm gets a callback for element names, so references inside a value become indices
    // through the same check as elsewhere.
    SimValue readValue(const json& value, const std::string& path) const {
        return readForm(value, path, [this](const json& name, const std::string& at) { return elementNamed(name, at); });
    }

    std::map<std::string, SimValue, std::less<>> readAttrs(const json& value, const std::string& path) const {
        objectAt(value, path);
        std::map<std::string, SimValue, std::less<>> attrs;
        for (const auto& [name, v] : value.items()) attrs.emplace(name, readValue(v, child(path, name)));
        return attrs;
    }

    // The result is a set, so a name listed twice counts once and is no error.
    static std::set<std::string, std::less<>> readNames(const json& value, const std::string& path) {
        arrayAt(value, path);
        std::set<std::string, std::less<>> names;
        for (std::size_t i = 0; i < value.size(); ++i) names.insert(stringAt(value[i], index(path, i)));
        return names;
    }

    // Fills in an element whose name the caller has already set; the error path is built from that
    // name. Each key is optional, and a missing one leaves its field at the default.
    void readElement(const json& value, ElementSpec& element) const {
        const std::string path = child("elements", element.name);
        objectAt(value, path);
        onlyKeys(value, path, {"attrs", "refuse", "ignore", "effects", "actions"});
        if (const auto it = value.find("attrs"); it != value.end()) element.attrs = readAttrs(*it, child(path, "attrs"));
        if (const auto it = value.find("refuse"); it != value.end()) element.refuse = readNames(*it, child(path, "refuse"));
        if (const auto it = value.find("ignore"); it != value.end()) element.ignore = readNames(*it, child(path, "ignore"));
        if (const auto it = value.find("actions"); it != value.end())
            element.actions = readNames(*it, child(path, "actions"));
        if (const auto it = value.find("effects"); it != value.end()) {
            const std::string at = child(path, "effects");
            objectAt(*it, at);
            for (const auto& [name, spec] : it->items()) {
                const std::string effectPath = child(at, name);
                objectAt(spec, effectPath);
                onlyKeys(spec, effectPath, {"delay", "value", "close"});
                // All three keys are optional and may be combined; an empty object gives a default
                // Effect.
                Effect effect;
                if (const auto d = spec.find("delay"); d != spec.end()) effect.delay = secondsAt(*d, child(effectPath, "delay"));
                if (const auto v = spec.find("value"); v != spec.end())
                    effect.value = readValue(*v, child(effectPath, "value"));
                if (const auto c = spec.find("close"); c != spec.end()) effect.close = boolAt(*c, child(effectPath, "close"));
                element.effects.emplace(name, std::move(effect));
            }
        }
    }

    // Shared by "apps" and launch events. It sees one app at a time, so clashes between pids are
    // left to read and checkLaunches.
    App readApp(const json& value, const std::string& path) const {
        objectAt(value, path);
        onlyKeys(value, path, {"pid", "bundle", "element", "latency", "activatable"});
        App app;
        app.pid = pidAt(required(value, path, "pid"), child(path, "pid"));
        app.element = elementNamed(required(value, path, "element"), child(path, "element"));
        if (const auto it = value.find("bundle"); it != value.end() && !it->is_null())
            app.bundle = stringAt(*it, child(path, "bundle"));
        if (const auto it = value.find("latency"); it != value.end()) app.latency = secondsAt(*it, child(path, "latency"));
        if (const auto it = value.find("activatable"); it != value.end())
            app.activatable = boolAt(*it, child(path, "activatable"));
        return app;
    }

    // Accepts a pid from "apps" or from any launch, without regard to whether that app runs when
    // the event applies.
    std::int32_t knownPid(const json& value, const std::string& path) const {
        const std::int32_t pid = pidAt(value, path);
        if (!knownPids_.contains(pid)) fail(path, "names a pid that no app of the scenario has");
        return pid;
    }

    Event readEvent(const json& value, const std::string& path) const {
        objectAt(value, path);
        onlyKeys(value, path, {"after", "close", "quit", "launch", "attrs", "trusted", "frontmost", "latency"});
        Event event;
        event.after =
            wholeAt(required(value, path, "after"), child(path, "after"), 0, std::numeric_limits<std::int64_t>::max());
        // "after" is known to be present by now, so a size of 2 leaves exactly one other key:
        // {"after": 3, "close": "w"} passes, while {"after": 3} alone fails.
        if (value.size() != 2) fail(path, "must hold \"after\" and exactly one change");
        auto item = value.begin();
        // Of the two keys, the one that is not "after" names the change. The skip works whichever
        // of them the object yields first.
        if (item.key() == "after") ++item;
        const std::string kind = item.key();
        const json& content = item.value();
        const std::string at = child(path, kind);
        if (kind == "close") {
            event.change = CloseEvent{elementNamed(content, at)};
        } else if (kind == "quit") {
            event.change = QuitEvent{knownPid(content, at)};
        } else if (kind == "launch") {
            event.change = LaunchEvent{readApp(content, at)};
        } else if (kind == "attrs") {
            objectAt(content, at);
            AttrsEvent change;
            for (const auto& [name, attrs] : content.items()) {
                const std::string elementPath = child(at, name);
                // elementNamed takes a JSON value, so the key is wrapped as a JSON string to go
                // through the same lookup and error message.
                change.changes.emplace_back(elementNamed(json(name), elementPath), readAttrs(attrs, elementPath));
            }
            event.change = std::move(change);
        } else if (kind == "trusted") {
            event.change = TrustedEvent{boolAt(content, at)};
        } else if (kind == "frontmost") {
            // Here null is a change in itself: from this event on, no pid is frontmost.
            event.change = FrontmostEvent{content.is_null() ? std::nullopt : std::optional(knownPid(content, at))};
        } else {
            // onlyKeys admitted seven kinds and six are handled above, so this is "latency". A new
            // kind added to that list needs its own branch before this one, or it would be read as
            // a latency change.
            objectAt(content, at);
            onlyKeys(content, at, {"pid", "value"});
            event.change = LatencyEvent{knownPid(required(content, at, "pid"), child(at, "pid")),
                                        secondsAt(required(content, at, "value"), child(at, "value"))};
        }
        return event;
    }

    // A launch must not reuse the pid of an app running at that moment.
    static void checkLaunches(const Scenario& scenario) {
        // Sorts indices instead of events, so that an error can still name the event by its place
        // in the document.
        std::vector<std::size_t> order(scenario.events.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Stability matters: events with the same "after" keep their listed order, so a quit
        // followed by a launch of the same pid is accepted at one moment.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return scenario.events[a].after < scenario.events[b].after; });
        std::set<std::int32_t> running;
        for (const auto& app : scenario.apps) running.insert(app.pid);
        // Replays starts and quits over the set of running pids. With pid 7 in "apps", a quit at 2
        // and a launch of 7 at 5 pass, but a launch at 1 fails because 7 is still in the set.
        for (const std::size_t i : order) {
            const Change& change = scenario.events[i].change;
            // Erasing a pid that is not running changes nothing, so a repeated quit is accepted.
            if (const auto* quit = std::get_if<QuitEvent>(&change)) running.erase(quit->pid);
            if (const auto* launch = std::get_if<LaunchEvent>(&change)) {
                if (!running.insert(launch->app.pid).second)
                    fail(child(child(index("events", i), "launch"), "pid"), "reuses the pid of an app running at that moment");
            }
        }
    }

    // Element name to index in scenario.elements, complete before the first element's contents are
    // read.
    std::unordered_map<std::string, std::size_t> names_;
    // Filled just before the events are read, and consulted by knownPid alone.
    std::set<std::int32_t> knownPids_;
};

}  // namespace

// Each call makes its own Reader, so no names or pids carry over between scenarios.
Scenario parseScenario(const json& document) { return Reader().read(document); }

Scenario parseScenarioText(std::string_view text) {
    if (text.empty()) throw ScenarioError("", "is empty");
    // The parser takes a NUL as the end of the text; JSON allows none anywhere.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        throw ScenarioError("", notJsonAt(text, nul, "a NUL byte, which JSON allows nowhere"));
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser counts bytes from 1 while notJsonAt takes an offset from 0, so byte 5 becomes
        // offset 4. A byte of 0 stays at offset 0 instead of wrapping around.
        const std::size_t offset = e.byte > 0 ? static_cast<std::size_t>(e.byte - 1) : 0;
        throw ScenarioError("", notJsonAt(text, offset, expectation(e.what())));
    } catch (const json::exception&) {
        // The one other refusal of the parser: a number beyond a double.
        throw ScenarioError("", "is not valid JSON: it holds a number too large for a double");
    }
    // Runs before parseScenario so that the reading and copying of values meets no document deeper
    // than nestingLimit.
    checkDepth(document);
    return parseScenario(document);
}

}  // namespace axb::sim
