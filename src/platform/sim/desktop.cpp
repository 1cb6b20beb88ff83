/*
 * Simulates a desktop in memory: a table of elements with attributes, a list of running
 * applications, and a clock that moves by simulated latency and sleeps instead of real time.
 * Accessibility reads, writes and actions pass through enter(), which charges the owning
 * application's latency and applies the delayed writes that have come due. Scripted events take
 * effect between requests, when requestScope() has run its body, and while watching they queue the
 * changes that takeChanges() hands out. An element is known by its index in the table, so closing
 * or quitting marks entries and leaves them in place.
 */
#include "platform/sim/desktop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <utility>

#include "platform/attributes.hpp"
#include "platform/timeouts.hpp"

namespace axb::sim {
namespace {

using nlohmann::json;

// Longest interval the clock takes in one step; keeps nanoseconds in range.
constexpr double longestInterval = 1e9;

// The test is !(seconds > 0) so that NaN takes this way out along with zero and negative values;
// rounding NaN to an integer gives nothing usable. At the upper limit 1e9 s becomes 1e18 ns, below
// the 64-bit limit of about 9.2e18.
std::int64_t toNs(double seconds) {
    if (!(seconds > 0)) return 0;
    return std::llround(std::min(seconds, longestInterval) * 1e9);
}

// Gives nullopt for the kinds a write cannot carry, such as elements and lists; setAttribute()
// then reports failure and changes nothing.
std::optional<SimValue> fromValue(const Value& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
    if (const Point* p = std::get_if<Point>(&value)) return *p;
    if (const Size* s = std::get_if<Size>(&value)) return *s;
    if (const double* n = std::get_if<double>(&value)) return *n;
    if (const std::string* s = std::get_if<std::string>(&value)) return *s;
    return std::nullopt;
}

}  // namespace

// Two 64-bit draws make one UUID, so the same seed gives the same sequence as long as the number
// and order of draws stay as they are.
std::string SeededUuids::next() {
    std::uint64_t high = generator_();
    std::uint64_t low = generator_();
    // Puts the version digit in bits 12 to 15: low bits of ABCD become 4BCD, so the third group
    // starts with 4.
    high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    // Sets the top two bits to binary 10, so the fourth group starts with 8, 9, A or B: a leading
    // F (1111) becomes B (1011).
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                  static_cast<unsigned long long>(high >> 32), static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0xFFFF), static_cast<unsigned long long>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

// What an Element of this backend points at. It holds an index and not a pointer to the table
// entry; the element is missing when the pid had no running application as the handle was made.
struct Desktop::Handle final : ElementHandle {
    Handle(std::optional<std::size_t> e, std::int32_t p) : element(e), pid(p) {}
    std::optional<std::size_t> element;
    // Read only where the handle has no element or no running application reaches it: by
    // ownerPid() as a last resort and by equal().
    std::int32_t pid;
    // Each handle has its own messaging timeout; copies of an element share it.
    mutable double timeout = defaultMessagingTimeout;
};

Desktop::Desktop(Scenario scenario, TraceSink trace, Activations activations)
    : running_(std::move(scenario.apps)),
      trusted_(scenario.trusted),
      frontmost_(scenario.frontmost),
      events_(std::move(scenario.events)),
      displays_(std::move(scenario.displays)),
      trace_(std::move(trace)),
      keepActivations_(activations) {
    for (const App& app : running_) known_.push_back({app.pid, app.bundle, true});
    for (auto& spec : scenario.elements) {
        // The name is copied before the next line moves the spec away. names_ and elements_ grow
        // together, so one index serves both.
        names_.push_back(spec.name);
        elements_.push_back(Live{std::move(spec)});
    }
    // applyEvents() walks this list once from front to back, so it must be in order of `after`;
    // the stable sort keeps events with the same number in the scenario's order.
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.after < b.after; });
    // Events numbered 0 belong to the state before the first request. This comes last because they
    // need the filled table and the sorted list.
    applyEvents(0);
}

// Null when the element holds no handle of this backend; callers take that as an element on which
// the call fails.
const Desktop::Handle* Desktop::handleOf(const Element& element) const {
    return dynamic_cast<const Handle*>(element.handle());
}

// Each call makes a new handle, so two elements for the same window have separate timeouts and
// must be compared by index, not by handle address.
Element Desktop::makeElement(std::optional<std::size_t> element, std::int32_t pid) {
    return Element(std::make_shared<const Handle>(element, pid));
}

json Desktop::nameOf(const Element& element) const {
    const Handle* handle = handleOf(element);
    if (!handle || !handle->element) return nullptr;
    return names_[*handle->element];
}

// The record carries the time at which the call started, so a call that cost latency passes the
// clock value it saved before enter(). Callers test trace_ first, which also spares building the
// record.
void Desktop::trace(json record, std::int64_t startNs) {
    record["t"] = seconds(startNs);
    trace_(record);
}

void Desktop::advanceNs(std::int64_t ns) { clock_ += ns; }

void Desktop::advance(double interval) { advanceNs(toNs(interval)); }

// The pointer leads into running_ and lasts only until an application is launched or quits.
const App* Desktop::runningApp(std::int32_t pid) const {
    const auto it = std::find_if(running_.begin(), running_.end(), [&](const App& app) { return app.pid == pid; });
    return it == running_.end() ? nullptr : &*it;
}

// Finds the application that reaches an element through attributes holding references, by a
// breadth-first walk from each application's root. The result is a position in running_, not a
// pid, and nullopt when no running application reaches the element. The answers for the whole
// table are kept until ownersValid_ is cleared.
std::optional<std::size_t> Desktop::ownerOf(std::size_t element) {
    if (!ownersValid_) {
        owners_.assign(elements_.size(), std::nullopt);
        std::deque<std::size_t> queue;
        for (std::size_t app = 0; app < running_.size(); ++app) {
            const std::size_t root = running_[app].element;
            // A root that an earlier application reached already belongs to it, with everything
            // reachable from there. The first application in running_ wins: if those at positions
            // 0 and 1 both refer to element 7, its owner is 0.
            if (owners_[root]) continue;
            owners_[root] = app;
            queue.push_back(root);
            while (!queue.empty()) {
                const std::size_t at = queue.front();
                queue.pop_front();
                const auto reach = [&](std::size_t next) {
                    // Besides keeping the first owner, this ends the walk on cycles, such as a
                    // window that refers back to its application.
                    if (owners_[next]) return;
                    owners_[next] = app;
                    queue.push_back(next);
                };
                for (const auto& [name, value] : elements_[at].spec.attrs) {
                    if (const auto* ref = std::get_if<ElementRef>(&value)) reach(ref->element);
                    if (const auto* refs = std::get_if<ElementRefs>(&value))
                        for (const std::size_t e : refs->elements) reach(e);
                }
            }
        }
        ownersValid_ = true;
    }
    return owners_[element];
}

void Desktop::assign(std::size_t element, const std::string& attr, SimValue value) {
    auto& attrs = elements_[element].spec.attrs;
    const auto it = attrs.find(attr);
    // Only references decide ownership, so the owners are worked out again just when the new value
    // or the replaced one holds elements. The old value must be looked at before the insertion
    // overwrites it.
    if (holdsElements(value) || (it != attrs.end() && holdsElements(it->second))) ownersValid_ = false;
    attrs.insert_or_assign(attr, std::move(value));
}

// Called before a newer value is stored, so that an earlier delayed write of the same attribute
// cannot land later and overwrite it.
void Desktop::dropPending(std::size_t element, std::string_view attr) {
    std::erase_if(pending_, [&](const Pending& p) { return p.element == element && p.attr == attr; });
}

// Takes the element out of every list but leaves single references to it, such as a focused
// window, in place; calls through those fail in enter(), which checks the closed mark.
void Desktop::close(std::size_t element) {
    elements_[element].closed = true;
    for (auto& live : elements_) {
        for (auto& [name, value] : live.spec.attrs) {
            if (auto* refs = std::get_if<ElementRefs>(&value)) std::erase(refs->elements, element);
        }
    }
    std::erase_if(pending_, [&](const Pending& p) { return p.element == element; });
    ownersValid_ = false;
}

// Applies due writes in order of their time, and those with equal times in the order they were
// queued. With the clock at 100 and writes due at 90, 40 and 120, it applies 40, then 90, and
// keeps 120. The search starts afresh each round because close() may drop other pending writes.
void Desktop::applyDue() {
    for (;;) {
        auto next = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->due <= clock_ && (next == pending_.end() || it->due < next->due)) next = it;
        }
        if (next == pending_.end()) return;
        // The entry is moved out and erased before it is applied: close() erases from pending_
        // too, which would leave `next` invalid.
        Pending due = std::move(*next);
        pending_.erase(next);
        if (due.close) {
            close(due.element);
        } else {
            assign(due.element, due.attr, std::move(due.value));
        }
    }
}

// nextEvent_ moves on before each change is applied, so an event happens once. If the numbers jump
// from 2 to 5, the events for 3, 4 and 5 all apply now, in order.
void Desktop::applyEvents(std::int64_t written) {
    while (nextEvent_ < events_.size() && events_[nextEvent_].after <= written) apply(events_[nextEvent_++].change);
}

// Narrower than ownerOf(): only an element listed directly among an application's windows counts,
// not a button or other element reached through one. It gives a pid, not a position.
std::optional<std::int32_t> Desktop::windowOwner(std::size_t element) const {
    for (const App& app : running_) {
        const auto& attrs = elements_[app.element].spec.attrs;
        const auto windows = attrs.find(ax::windows);
        if (windows == attrs.end()) continue;
        const auto* refs = std::get_if<ElementRefs>(&windows->second);
        if (refs && std::find(refs->elements.begin(), refs->elements.end(), element) != refs->elements.end())
            return app.pid;
    }
    return std::nullopt;
}

void Desktop::raise(DesktopChange change) {
    if (!watching_) return;
    // A frame or title changed again before anyone took the change: only the
    // latest tells anything, and a long burst stays one change.
    using Kind = DesktopChange::Kind;
    if (change.kind == Kind::windowMoved || change.kind == Kind::windowTitle) {
        const Handle* handle = handleOf(change.window);
        // The earlier change is removed and the new one goes to the end. Moved, title, moved for
        // one window thus leaves title, moved, with the last frame. Changes of other kinds are
        // never merged.
        std::erase_if(changes_, [&](const DesktopChange& earlier) {
            const Handle* other = handleOf(earlier.window);
            return earlier.kind == change.kind && other && handle && other->element == handle->element;
        });
    }
    changes_.push_back(std::move(change));
}

// Reads the values straight from the table, with no latency and no effect on timedOut_. They are
// the values of this moment, so the caller must have stored the new ones first.
void Desktop::raiseWindow(DesktopChange::Kind kind, std::size_t element, std::int32_t pid) {
    DesktopChange change{.kind = kind, .window = makeElement(element), .pid = pid};
    if (const App* app = runningApp(pid)) change.identity = app->bundle;
    using Kind = DesktopChange::Kind;
    if (kind == Kind::windowOpened || kind == Kind::windowMoved) {
        change.position = read(element, ax::position);
        change.size = read(element, ax::size);
    }
    if (kind == Kind::windowOpened || kind == Kind::windowTitle) change.title = read(element, ax::title);
    raise(std::move(change));
}

void Desktop::apply(const Change& change) {
    using Kind = DesktopChange::Kind;
    // Delayed writes whose time has come happened before this event; applied afterwards, they
    // could overwrite what it sets.
    applyDue();
    if (const auto* c = std::get_if<CloseEvent>(&change)) {
        // The owner is looked up before close() takes the window out of its application's list,
        // after which it could no longer be told. An element that is no application's window
        // closes without a change being queued.
        const auto pid = watching_ ? windowOwner(c->element) : std::nullopt;
        close(c->element);
        if (pid) raise({.kind = Kind::windowClosed, .window = makeElement(c->element), .pid = *pid});
    } else if (const auto* q = std::get_if<QuitEvent>(&change)) {
        const auto it = std::find_if(running_.begin(), running_.end(), [&](const App& a) { return a.pid == q->pid; });
        if (it == running_.end()) return;
        raise({.kind = Kind::appQuit, .pid = it->pid, .identity = it->bundle});
        const auto app = static_cast<std::size_t>(it - running_.begin());
        // Must run while the application is still in running_: ownerOf() gives positions in that
        // list, and the erasure below shifts those after it. An element shared with an earlier
        // application belongs to that one and stays.
        for (std::size_t e = 0; e < elements_.size(); ++e) {
            if (ownerOf(e) == app) {
                elements_[e].gone = true;
                std::erase_if(pending_, [&](const Pending& p) { return p.element == e; });
            }
        }
        running_.erase(it);
        for (KnownApp& known : known_)
            if (known.pid == q->pid) known.running = false;
        if (frontmost_ == q->pid) frontmost_.reset();
        ownersValid_ = false;
    } else if (const auto* l = std::get_if<LaunchEvent>(&change)) {
        running_.push_back(l->app);
        // known_ is never shortened here, so that finalState() can still list an application that
        // has quit.
        known_.push_back({l->app.pid, l->app.bundle, true});
        ownersValid_ = false;
        raise({.kind = Kind::appLaunched, .pid = l->app.pid, .identity = l->app.bundle});
    } else if (const auto* a = std::get_if<AttrsEvent>(&change)) {
        // What each element listed as windows before the change, to tell the new ones.
        std::vector<std::vector<std::size_t>> before;
        // All the old lists are taken before any value is written; before[i] goes with
        // a->changes[i].
        for (const auto& [element, attrs] : a->changes) {
            const auto& held = elements_[element].spec.attrs;
            const auto windows = held.find(ax::windows);
            const auto* refs = windows == held.end() ? nullptr : std::get_if<ElementRefs>(&windows->second);
            before.push_back(refs ? refs->elements : std::vector<std::size_t>{});
        }
        // Every value is stored before the first change is raised, so a change carries the state
        // after the whole event, whatever the order of the elements in it.
        for (const auto& [element, attrs] : a->changes) {
            for (const auto& [name, value] : attrs) {
                dropPending(element, name);
                assign(element, name, value);
            }
        }
        if (!watching_) return;
        for (std::size_t i = 0; i < a->changes.size(); ++i) {
            const std::size_t element = a->changes[i].first;
            const auto& attrs = a->changes[i].second;
            if (const auto pid = windowOwner(element)) {
                if (attrs.contains(ax::position) || attrs.contains(ax::size))
                    raiseWindow(Kind::windowMoved, element, *pid);
                if (attrs.contains(ax::title)) raiseWindow(Kind::windowTitle, element, *pid);
            }
            if (!attrs.contains(ax::windows)) continue;
            const auto app = std::find_if(running_.begin(), running_.end(),
                                          [&](const App& running) { return running.element == element; });
            const auto* refs = std::get_if<ElementRefs>(&attrs.find(ax::windows)->second);
            if (app == running_.end() || !refs) continue;
            // Starts from the old list and takes in each window told, so that one listed twice
            // opens once: from {3, 4} to {4, 5, 5}, only 5 is raised, and a single time.
            std::vector<std::size_t> seen = before[i];
            for (const std::size_t window : refs->elements) {
                if (std::find(seen.begin(), seen.end(), window) != seen.end()) continue;
                seen.push_back(window);
                raiseWindow(Kind::windowOpened, window, app->pid);
            }
        }
    } else if (const auto* t = std::get_if<TrustedEvent>(&change)) {
        // Compared before the assignment below, so that an event repeating the current state
        // queues nothing.
        if (trusted_ != t->trusted) raise({.kind = Kind::trust, .trusted = t->trusted});
        trusted_ = t->trusted;
    } else if (const auto* f = std::get_if<FrontmostEvent>(&change)) {
        frontmost_ = f->pid;
        if (!watching_) return;
        DesktopChange focus{.kind = Kind::focus, .pid = f->pid.value_or(0)};
        if (const App* app = f->pid ? runningApp(*f->pid) : nullptr) {
            // A focused window that is missing or fails to read leaves the change without a
            // window, as for an application that has none.
            if (const auto window = read(app->element, ax::focusedWindow))
                if (const Element* element = std::get_if<Element>(&*window)) focus.window = *element;
        }
        raise(std::move(focus));
    } else if (const auto* lat = std::get_if<LatencyEvent>(&change)) {
        for (auto& app : running_)
            if (app.pid == lat->pid) app.latency = lat->seconds;
    }
}

// The gate for calls on an element: gives its index when the application answers, or nullopt when
// the call must fail. It may move the clock, so callers save the start time first.
std::optional<std::size_t> Desktop::enter(const Element& element) {
    // Cleared before any early return, so that timedOut_ tells of this call and not of an earlier
    // one.
    timedOut_ = false;
    const Handle* handle = handleOf(element);
    if (!handle || !handle->element) return std::nullopt;
    applyDue();
    const std::size_t e = *handle->element;
    if (elements_[e].closed || elements_[e].gone) return std::nullopt;
    const auto owner = ownerOf(e);
    // An element that no running application reaches answers without delay.
    const std::int64_t latency = owner ? toNs(running_[*owner].latency) : 0;
    // A timeout of zero or less becomes 0 ns, so any latency at all then exceeds it.
    const std::int64_t timeout = toNs(handle->timeout);
    // A latency equal to the timeout still counts as an answer. With 2 s against 0.5 s the caller
    // loses only 0.5 s, as it stops waiting then; with 0.3 s it loses 0.3 s and goes on.
    if (latency > timeout) {
        advanceNs(timeout);
        timedOut_ = true;
        return std::nullopt;
    }
    advanceNs(latency);
    // Time has passed while the application was answering, and a delayed write may have closed
    // this very element; hence the second check below.
    applyDue();
    if (elements_[e].closed || elements_[e].gone) return std::nullopt;
    return e;
}

Value Desktop::toValue(const SimValue& value) {
    if (const auto* ref = std::get_if<ElementRef>(&value)) return makeElement(ref->element);
    if (const auto* refs = std::get_if<ElementRefs>(&value)) {
        ElementList list;
        list.reserve(refs->elements.size());
        for (const std::size_t e : refs->elements) list.push_back(makeElement(e));
        return list;
    }
    // The port's values have no form for a list of plain items, so only the fact that it is a list
    // comes through.
    if (std::holds_alternative<PlainList>(value)) return OtherValue{"list"};
    if (const auto* other = std::get_if<Opaque>(&value)) return OtherValue{other->text};
    if (const auto* b = std::get_if<bool>(&value)) return *b;
    if (const auto* n = std::get_if<double>(&value)) return *n;
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* p = std::get_if<Point>(&value)) return *p;
    if (const auto* s = std::get_if<Size>(&value)) return *s;
    // What is left counts as a successful read without a value. Failing values do not get here
    // from read(), which turns them into nullopt first.
    return NoValue{};
}

bool Desktop::trusted() {
    if (trace_) trace({{"call", "trusted"}, {"result", trusted_}}, clock_);
    return trusted_;
}

// For a pid without a running application the handle stays without an element for good: a later
// launch with that pid does not bring it to life, and the caller must ask again.
Element Desktop::createApplication(std::int32_t pid) {
    const App* app = runningApp(pid);
    Element element = makeElement(app ? std::optional(app->element) : std::nullopt, pid);
    if (trace_) trace({{"call", "createApplication"}, {"pid", pid}, {"element", nameOf(element)}}, clock_);
    return element;
}

void Desktop::setMessagingTimeout(const Element& element, double interval) {
    // Infinity and NaN fall back to the default, while the trace below records the interval as it
    // was given.
    if (const Handle* handle = handleOf(element)) handle->timeout = std::isfinite(interval) ? interval : defaultMessagingTimeout;
    if (trace_) trace({{"call", "timeout"}, {"element", nameOf(element)}, {"seconds", interval}}, clock_);
}

// The bare lookup, without clock or trace, for callers that have passed enter() or raise changes.
// A missing attribute and a failing one both give nullopt.
std::optional<Value> Desktop::read(std::size_t element, std::string_view name) {
    const auto& attrs = elements_[element].spec.attrs;
    const auto it = attrs.find(name);
    if (it == attrs.end() || std::holds_alternative<Failing>(it->second)) return std::nullopt;
    return toValue(it->second);
}

std::optional<Value> Desktop::copyAttribute(const Element& element, std::string_view name) {
    const std::int64_t start = clock_;
    std::optional<Value> result;
    if (const auto e = enter(element)) result = read(*e, name);
    if (trace_)
        trace({{"call", "copy"}, {"element", nameOf(element)}, {"attr", name}, {"ok", result.has_value()}}, start);
    return result;
}

// The element's spec decides in this order: refused, ignored, delayed or altered by an effect,
// stored as written. A value that cannot be converted fails as well, but only after enter() has
// charged the latency.
bool Desktop::setAttribute(const Element& element, std::string_view name, const Value& value) {
    const std::int64_t start = clock_;
    const auto written = fromValue(value);
    bool ok = false;
    if (const auto e = enter(element); e && written) {
        const ElementSpec& spec = elements_[*e].spec;
        const std::string attr(name);
        if (spec.refuse.contains(name)) {
            ok = false;
        } else if (spec.ignore.contains(name)) {
            // Accepted yet without effect: only reading the attribute back shows that nothing
            // changed.
            ok = true;
        } else if (const auto effect = spec.effects.find(name); effect != spec.effects.end()) {
            dropPending(*e, name);
            // The delay counts from after the latency: a call that starts at 1.0 s with 0.2 s
            // latency and a 0.3 s delay takes effect at 1.5 s, and reads until then see the old
            // value. The effect's own value, if it has one, replaces the written one.
            pending_.push_back(Pending{*e, attr, clock_ + toNs(effect->second.delay),
                                       effect->second.value.value_or(*written), effect->second.close});
            // Lets an effect without delay show before the call returns.
            applyDue();
            ok = true;
        } else {
            dropPending(*e, name);
            assign(*e, attr, *written);
            ok = true;
        }
    }
    if (trace_)
        trace({{"call", "set"},
               {"element", nameOf(element)},
               {"attr", name},
               {"value", written ? toForm(*written, names_) : json(nullptr)},
               {"ok", ok}},
              start);
    return ok;
}

bool Desktop::performAction(const Element& element, std::string_view action) {
    const std::int64_t start = clock_;
    bool ok = false;
    if (const auto e = enter(element)) {
        const ElementSpec& spec = elements_[*e].spec;
        // The action must be listed and not refused. Except for a raise, an accepted action
        // changes nothing in the table.
        ok = spec.actions.contains(action) && !spec.refuse.contains(action);
        // Raising a window makes it its application's focused window.
        if (ok && action == ax::raise) {
            if (const auto owner = ownerOf(*e)) {
                const std::size_t application = running_[*owner].element;
                // A delayed focus change still waiting would otherwise undo this raise later.
                dropPending(application, ax::focusedWindow);
                assign(application, std::string(ax::focusedWindow), ElementRef{*e});
            }
        }
    }
    if (trace_) trace({{"call", "perform"}, {"element", nameOf(element)}, {"action", action}, {"ok", ok}}, start);
    return ok;
}

std::vector<std::optional<Value>> Desktop::copyMany(const Element& element,
                                                    const std::vector<std::string_view>& names) {
    const std::int64_t start = clock_;
    // Starts with every result failed, which is how they stay when enter() gives nothing.
    std::vector<std::optional<Value>> results(names.size());
    // One round trip: one latency, then each attribute as a single read then.
    if (const auto e = enter(element))
        for (std::size_t i = 0; i < names.size(); ++i) results[i] = read(*e, names[i]);
    if (trace_) {
        json ok = json::array();
        for (const auto& result : results) ok.push_back(result.has_value());
        trace({{"call", "copyMany"}, {"element", nameOf(element)}, {"attrs", names}, {"ok", std::move(ok)}}, start);
    }
    return results;
}

// Answers from the table without charging latency. The handle's own pid is the fallback, so an
// application element still tells its pid after the application has quit.
std::optional<std::int32_t> Desktop::ownerPid(const Element& element) {
    const Handle* handle = handleOf(element);
    if (!handle) return std::nullopt;
    if (handle->element)
        if (const auto owner = ownerOf(*handle->element)) return running_[*owner].pid;
    if (handle->pid > 0) return handle->pid;
    return std::nullopt;
}

bool Desktop::equal(const Element& a, const Element& b) {
    const Handle* ha = handleOf(a);
    const Handle* hb = handleOf(b);
    bool result = false;
    // Pids are compared only when neither side has an element; if just one has, the two differ. An
    // element without a handle of this backend equals nothing, not even another such element.
    if (ha && hb) result = (ha->element || hb->element) ? ha->element == hb->element : ha->pid == hb->pid;
    if (trace_) trace({{"call", "equal"}, {"a", nameOf(a)}, {"b", nameOf(b)}, {"result", result}}, clock_);
    return result;
}

std::vector<RunningApp> Desktop::runningApplications() {
    if (trace_) trace({{"call", "running"}}, clock_);
    std::vector<RunningApp> apps;
    apps.reserve(running_.size());
    for (const App& app : running_) apps.push_back(RunningApp{app.bundle, app.pid});
    return apps;
}

std::optional<std::int32_t> Desktop::frontmostPid() {
    if (trace_) trace({{"call", "frontmost"}, {"result", frontmost_ ? json(*frontmost_) : json(nullptr)}}, clock_);
    return frontmost_;
}

bool Desktop::activate(std::int32_t pid) {
    // A workspace call: it takes no time and cannot time out.
    timedOut_ = false;
    const App* app = runningApp(pid);
    const bool ok = app && app->activatable;
    if (ok) {
        frontmost_ = pid;
        // Kept only on request; otherwise the list that finalState() reports stays empty.
        if (keepActivations_ == Activations::recorded) activations_.push_back(pid);
    }
    if (trace_) trace({{"call", "activate"}, {"pid", pid}, {"ok", ok}}, clock_);
    return ok;
}

double Desktop::now() { return seconds(clock_); }

// Traced before the clock moves, so the record bears the time the sleep began. Writes that come
// due meanwhile are applied by the next call that runs applyDue().
void Desktop::sleep(double interval) {
    if (trace_) trace({{"call", "sleep"}, {"seconds", interval}}, clock_);
    advance(interval);
}

std::vector<Display> Desktop::displays() {
    if (trace_) trace({{"call", "displays"}}, clock_);
    return displays_;
}

std::string Desktop::uuid() {
    std::string id = uuids_.next();
    if (trace_) trace({{"call", "uuid"}, {"result", id}}, clock_);
    return id;
}

void Desktop::requestScope(std::uint64_t lineNumber, const std::function<void()>& body) {
    if (trace_) trace({{"call", "line"}, {"n", lineNumber}}, clock_);
    body();
    // Every line has been answered once its scope ends.
    applyEvents(static_cast<std::int64_t>(lineNumber));
}

void Desktop::shutdownScope(const std::function<void()>& body) {
    if (trace_) trace({{"call", "end"}}, clock_);
    body();
}

// The trace has no record of its own for the recovery: its calls come before
// the first line's.
void Desktop::recoveryScope(const std::function<void()>& body) { body(); }

// The identities are ignored, so changes of any application are queued. Clearing on both start and
// stop keeps changes of one watch out of the next.
void Desktop::watch(bool on, const std::set<std::string, std::less<>>&) {
    watching_ = on;
    changes_.clear();
}

std::vector<DesktopChange> Desktop::takeChanges() { return std::exchange(changes_, {}); }

void Desktop::eventWritten(std::string_view kind) {
    if (trace_) trace({{"call", "event"}, {"event", kind}}, clock_);
}

// Applies what is due by now first; delayed writes with a later time do not show. Closed elements
// stay in the result, marked as such.
json Desktop::finalState() {
    applyDue();
    json elements = json::object();
    for (std::size_t e = 0; e < elements_.size(); ++e) {
        json attrs = json::object();
        for (const auto& [name, value] : elements_[e].spec.attrs) attrs[name] = toForm(value, names_);
        elements[names_[e]] = {{"attrs", std::move(attrs)}, {"closed", elements_[e].closed}};
    }
    json apps = json::array();
    for (const KnownApp& app : known_)
        apps.push_back({{"pid", app.pid}, {"bundle", app.bundle ? json(*app.bundle) : json(nullptr)}, {"running", app.running}});
    return {{"t", seconds(clock_)},
            {"trusted", trusted_},
            {"frontmost", frontmost_ ? json(*frontmost_) : json(nullptr)},
            {"elements", std::move(elements)},
            {"apps", std::move(apps)},
            {"activations", activations_}};
}

}  // namespace axb::sim
