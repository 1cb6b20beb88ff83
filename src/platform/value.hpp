#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace axb {

// What a backend keeps alive for one accessibility element. Each backend
// derives its own handle; the core never looks inside.
class ElementHandle {
public:
    virtual ~ElementHandle() = default;
};

// A counted reference to a platform element. Copies share the handle, so the
// platform object lives as long as the last copy; equality is the port's call.
class Element {
public:
    Element() = default;
    explicit Element(std::shared_ptr<const ElementHandle> handle) : handle_(std::move(handle)) {}

    const ElementHandle* handle() const { return handle_.get(); }
    explicit operator bool() const { return handle_ != nullptr; }
    // Identity of the handle only; whether two elements are the same
    // platform element is the port's question.
    bool operator==(const Element&) const = default;

private:
    std::shared_ptr<const ElementHandle> handle_;
};

struct NoValue {
    bool operator==(const NoValue&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// A platform value of a type the system does not interpret (a list of
// non-elements, a date, a range...); the text only helps debugging.
struct OtherValue {
    std::string description;
    bool operator==(const OtherValue&) const = default;
};

using ElementList = std::vector<Element>;

// Every attribute value the system can tell apart.
using Value = std::variant<NoValue, bool, double, std::string, Point, Size, Element, ElementList, OtherValue>;

// A rectangle in the accessibility interface's global coordinates: origin at
// the top-left of the primary display, y growing downwards.
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Frame&) const = default;
};

// One display: all of it, and what windows may use of it (without the menu
// bar and the Dock; on X11 the work area).
struct Display {
    Frame frame;
    Frame visible;
    bool operator==(const Display&) const = default;
};

struct RunningApp {
    std::optional<std::string> bundle;
    std::int32_t pid = 0;
};

}  // namespace axb
