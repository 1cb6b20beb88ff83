#include "platform/atspi/accessible_trees.hpp"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <limits>
#include <utility>

#include <atspi/atspi.h>

#include "platform/attributes.hpp"
#include "platform/timeouts.hpp"
#include "platform/atspi/library_messages.hpp"
#include "platform/atspi/roles.hpp"

namespace axb::atspi {
namespace {

// How long one call waits for an application, the first calls of one that
// is starting up included: a hung application costs a search this once.
constexpr gint callTimeoutMs = 1000;
// At most this many events are dispatched before a search: an application
// that floods the bus cannot hold the search up.
constexpr int pendingEventLimit = 100000;
// The extents GTK gives a widget that is not drawn.
constexpr gint offscreen = std::numeric_limits<gint>::min();

// A reference to a GObject, given up when it goes.
template <class T>
class Ref {
public:
    explicit Ref(T* object = nullptr) : object_(object) {}
    ~Ref() {
        if (object_) g_object_unref(object_);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        Ref(std::move(other)).swap(*this);
        return *this;
    }
    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

// The error a call reports, freed when it goes.
class CallError {
public:
    CallError() = default;
    ~CallError() {
        if (error_) g_error_free(error_);
    }
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    GError** out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }

private:
    GError* error_ = nullptr;
};

// Seconds on a clock that is cheap to read and fine enough to tell a timeout:
// most calls are answered from the cache, and the clock would cost more.
double coarseNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::optional<std::string> takeText(gchar* text) {
    if (!text) return std::nullopt;
    std::string out(text);
    g_free(text);
    return out;
}

struct AccessibleElement final : ElementHandle {
    AccessibleElement(Ref<AtspiAccessible> a, std::int32_t p) : accessible(std::move(a)), pid(p) {}
    Ref<AtspiAccessible> accessible;
    std::int32_t pid;  // of the window's process
};

const AccessibleElement* handleOf(const Element& element) {
    return dynamic_cast<const AccessibleElement*>(element.handle());
}

bool isWindowRole(AtspiRole role) { return axRole(role, false) == ax::windowRole; }

}  // namespace

struct AccessibleTrees::Bus {
    enum class Reach { untried, reached, unreachable };
    Reach reach = Reach::untried;

    // Connects on first use. libatspi aborts the process on a call made
    // without a bus, so none is made once it says there is none.
    bool ready() {
        if (reach == Reach::untried) {
            routeLibraryMessages();
            const int status = atspi_init();
            reach = status == 0 || status == 1 ? Reach::reached : Reach::unreachable;
            if (reach == Reach::reached) atspi_set_timeout(callTimeoutMs, callTimeoutMs);
        }
        return reach == Reach::reached;
    }

    ~Bus() {
        if (reach == Reach::reached) atspi_exit();
    }
};

namespace {

// At most this many children are made room for at once: a child count is
// what the application claims, not what it has.
constexpr std::size_t childrenReserved = 1024;

// One element's reads, each call timed and under the bound: a failed call
// that lasted the timeout marks the whole read as timed out, and a call the
// bound refuses is not made.
class Reader {
public:
    Reader(AtspiAccessible* accessible, std::int32_t pid, AccessibleTrees::Bound& bound)
        : accessible_(accessible), pid_(pid), bound_(bound) {}

    bool timedOut() const { return timedOut_; }

private:
    // What libatspi gives back when a call failed, with or without an error:
    // a timed-out child count is -1 and sets none.
    template <class T>
    static bool failure(T* result) {
        return result == nullptr;
    }
    static bool failure(gint count) { return count < 0; }
    static bool failure(AtspiRole role) { return role == ATSPI_ROLE_INVALID; }
    static bool failure(guint) { return false; }  // a process id: the error alone tells

    // Makes the call, unless the bound refuses it (nullopt), and tells
    // whether it ran into the timeout: failed after lasting about as long.
    template <class Call>
    auto timed(Call call, const CallError& error) -> std::optional<decltype(call())> {
        if (bound_.refuses()) return std::nullopt;
        const double start = coarseNow();
        auto result = call();
        if (ranIntoTimeout(coarseNow() - start, callTimeoutMs / 1000.0) && (error || failure(result))) timedOut_ = true;
        return result;
    }

    // A call that gives text the caller frees: nullopt when it failed or was
    // not made, "" when it gave none.
    template <class Call>
    std::optional<std::string> timedText(Call call) {
        CallError error;
        const auto text = timed([&] { return call(error.out()); }, error);
        if (!text) return std::nullopt;
        auto out = takeText(*text);
        if (error) return std::nullopt;
        return out.value_or("");
    }

public:
    std::optional<AtspiRole> role() {
        CallError error;
        const auto role = timed([&] { return atspi_accessible_get_role(accessible_, error.out()); }, error);
        if (!role || error) return std::nullopt;
        return *role;
    }

    std::optional<std::string> name() {
        return timedText([&](GError** error) { return atspi_accessible_get_name(accessible_, error); });
    }

    std::optional<std::string> description() {
        return timedText([&](GError** error) { return atspi_accessible_get_description(accessible_, error); });
    }

    // The process of the application's connection, which the bus tells.
    std::optional<std::uint32_t> processId() {
        CallError error;
        const auto pid = timed([&] { return atspi_accessible_get_process_id(accessible_, error.out()); }, error);
        if (!pid || error) return std::nullopt;
        return *pid;
    }

    std::optional<bool> hasState(AtspiStateType state) {
        if (!states_) {
            CallError none;
            if (auto set = timed([&] { return atspi_accessible_get_state_set(accessible_); }, none))
                states_ = Ref<AtspiStateSet>(*set);
        }
        if (timedOut_ || !states_) return std::nullopt;
        return atspi_state_set_contains(states_.get(), state) != 0;
    }

    // Cut short by the bound, the children read so far.
    std::optional<ElementList> children() {
        CallError error;
        const auto count = timed([&] { return atspi_accessible_get_child_count(accessible_, error.out()); }, error);
        if (!count || error || *count < 0) return std::nullopt;
        ElementList out;
        out.reserve(std::min(static_cast<std::size_t>(*count), childrenReserved));
        for (gint i = 0; i < *count; ++i) {
            CallError childError;
            auto child = timed(
                [&] { return atspi_accessible_get_child_at_index(accessible_, i, childError.out()); }, childError);
            if (!child) break;
            Ref<AtspiAccessible> held(*child);
            if (timedOut_) return std::nullopt;
            if (held) out.push_back(Element(std::make_shared<const AccessibleElement>(std::move(held), pid_)));
        }
        return out;
    }

    // The screen extents; NoValue when the element has none, or only those of
    // a widget that is not drawn.
    std::optional<Value> position() {
        const auto rect = extents();
        if (!rect) return std::nullopt;
        if (!*rect) return NoValue{};
        return Point{static_cast<double>((*rect)->x), static_cast<double>((*rect)->y)};
    }

    std::optional<Value> size() {
        const auto rect = extents();
        if (!rect) return std::nullopt;
        if (!*rect) return NoValue{};
        return Size{static_cast<double>((*rect)->width), static_cast<double>((*rect)->height)};
    }

private:
    // Read once for position and size: nullopt when the call failed, an
    // empty optional inside when there are no extents.
    std::optional<std::optional<AtspiRect>> extents() {
        if (!extentsRead_) {
            extentsRead_ = true;
            // Asking for the interface may ask the application which it has.
            CallError none;
            const auto iface = timed([&] { return atspi_accessible_get_component_iface(accessible_); }, none);
            if (!iface || timedOut_) return extents_;
            Ref<AtspiComponent> component(*iface);
            if (!component) {
                extents_ = std::optional<AtspiRect>();
                return extents_;
            }
            CallError error;
            const auto called = timed(
                [&] { return atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out()); },
                error);
            AtspiRect* rect = called.value_or(nullptr);
            if (error || !rect) {
                g_free(rect);
                return extents_;
            }
            const AtspiRect r = *rect;
            g_free(rect);
            if (r.x == offscreen || r.y == offscreen || r.width <= 0 || r.height <= 0) {
                extents_ = std::optional<AtspiRect>();
            } else {
                extents_ = std::optional<AtspiRect>(r);
            }
        }
        return extents_;
    }

    AtspiAccessible* accessible_;
    std::int32_t pid_;
    AccessibleTrees::Bound& bound_;
    bool timedOut_ = false;
    Ref<AtspiStateSet> states_;
    bool extentsRead_ = false;
    std::optional<std::optional<AtspiRect>> extents_;
};

}  // namespace

AccessibleTrees::AccessibleTrees() : bus_(std::make_unique<Bus>()) {}

AccessibleTrees::~AccessibleTrees() = default;

std::optional<ElementList> AccessibleTrees::windowChildren(std::int32_t pid, const std::optional<Frame>& frame,
                                                           const std::optional<Frame>& client,
                                                           const std::optional<std::string>& title) {
    timedOut_ = false;
    if (!bus_->ready()) return std::nullopt;
    // The cache follows the applications' events, which wait in the
    // connection until something dispatches them: a search starts from
    // every change made before it.
    for (int i = 0; i < pendingEventLimit && g_main_context_pending(nullptr) && !bound_.refuses(); ++i)
        g_main_context_iteration(nullptr, FALSE);
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;
    Reader desktopReader(desktop.get(), pid, bound_);
    const auto applications = desktopReader.children();
    if (!applications) return std::nullopt;
    for (const Element& application : *applications) {
        AtspiAccessible* app = handleOf(application)->accessible.get();
        Reader appReader(app, pid, bound_);
        if (appReader.processId() != static_cast<std::uint32_t>(pid)) {
            if (appReader.timedOut()) {
                timedOut_ = true;
                return std::nullopt;
            }
            continue;
        }
        atspi_accessible_set_cache_mask(app, ATSPI_CACHE_DEFAULT);
        const auto frames = appReader.children();
        if (appReader.timedOut()) {
            timedOut_ = true;
            return std::nullopt;
        }
        if (!frames) continue;
        // The frame with the window's extents and name; failing that, with one
        // of them. Two alike are no answer: the title alone is often shared.
        const Element* best = nullptr;
        int bestScore = 0;
        bool tie = false;
        for (auto candidate = frames->begin(); candidate != frames->end(); ++candidate) {
            Reader reader(handleOf(*candidate)->accessible.get(), pid, bound_);
            const auto role = reader.role();
            if (reader.timedOut()) {
                timedOut_ = true;
                return std::nullopt;
            }
            if (!role || !isWindowRole(*role)) continue;
            const auto position = reader.position();
            const auto size = reader.size();
            const Point* at = position ? std::get_if<Point>(&*position) : nullptr;
            const Size* extent = size ? std::get_if<Size>(&*size) : nullptr;
            int score = 0;
            const auto extents = at && extent ? std::optional(Frame{at->x, at->y, extent->width, extent->height})
                                              : std::nullopt;
            if (extents && ((frame && *extents == *frame) || (client && *extents == *client))) score += 2;
            if (title && reader.name() == *title) score += 1;
            if (reader.timedOut()) {
                timedOut_ = true;
                return std::nullopt;
            }
            if (score > bestScore) {
                best = &*candidate;
                bestScore = score;
                tie = false;
            } else if (score > 0 && score == bestScore) {
                tie = true;
            }
        }
        if (!best || tie) continue;
        Reader reader(handleOf(*best)->accessible.get(), pid, bound_);
        auto children = reader.children();
        timedOut_ = reader.timedOut();
        return children;
    }
    return std::nullopt;
}

bool AccessibleTrees::holds(const Element& element) { return handleOf(element) != nullptr; }

std::vector<std::optional<Value>> AccessibleTrees::read(const Element& element,
                                                         const std::vector<std::string_view>& names) {
    timedOut_ = false;
    std::vector<std::optional<Value>> out(names.size());
    const AccessibleElement* handle = handleOf(element);
    if (!handle || !bus_->ready()) return out;
    Reader reader(handle->accessible.get(), handle->pid, bound_);
    for (std::size_t i = 0; i < names.size() && !reader.timedOut(); ++i) {
        const auto name = names[i];
        if (name == ax::role) {
            if (const auto role = reader.role()) {
                const bool singleLine =
                    *role == ATSPI_ROLE_TEXT && reader.hasState(ATSPI_STATE_SINGLE_LINE).value_or(false);
                out[i] = std::string(axRole(*role, singleLine));
            }
        } else if (name == ax::children) {
            if (auto children = reader.children()) out[i] = std::move(*children);
        } else if (name == ax::title) {
            if (auto text = reader.name()) out[i] = std::move(*text);
        } else if (name == ax::description) {
            if (auto text = reader.description()) out[i] = std::move(*text);
        } else if (name == ax::hidden) {
            if (const auto showing = reader.hasState(ATSPI_STATE_SHOWING)) out[i] = !*showing;
        } else if (name == ax::position) {
            out[i] = reader.position();
        } else if (name == ax::size) {
            out[i] = reader.size();
        }
    }
    // Like a several-attribute read on macOS: a call that timed out fails them all.
    if (reader.timedOut()) {
        timedOut_ = true;
        for (auto& value : out) value.reset();
    }
    return out;
}

std::optional<std::int32_t> AccessibleTrees::ownerPid(const Element& element) {
    const AccessibleElement* handle = handleOf(element);
    if (!handle) return std::nullopt;
    return handle->pid;
}

bool AccessibleTrees::equal(const Element& a, const Element& b) {
    const AccessibleElement* ha = handleOf(a);
    const AccessibleElement* hb = handleOf(b);
    return ha && hb && ha->accessible.get() == hb->accessible.get();
}

}  // namespace axb::atspi
