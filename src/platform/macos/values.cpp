/*
 * Converts between Core Foundation values and the port's Value, and wraps accessibility elements
 * as Elements. Reading takes in more than writing: toValue() gives something for every type, with
 * OtherValue for those it does not take apart, while toPlatform() makes only Booleans, points and
 * sizes. Elements made here hold a reference of their own, and elementRef() only lends it.
 */
#include "platform/macos/values.hpp"

#include <vector>

#include "platform/macos/utf16.hpp"

namespace axb::macos {

// Each call makes a new handle whose recorded timeout is 0, so setMessagingTimeout() belongs on
// the very Element that is used afterwards.
Element elementFrom(AXUIElementRef element) {
    return Element(std::make_shared<const MacElement>(CFRef<AXUIElementRef>::retain(element)));
}

const MacElement* macElement(const Element& element) { return dynamic_cast<const MacElement*>(element.handle()); }

// Borrowed: valid only while an Element sharing the handle lives.
AXUIElementRef elementRef(const Element& element) {
    const auto* handle = macElement(element);
    return handle ? handle->ref.get() : nullptr;
}

// The string must not be null. Three bytes per UTF-16 unit always suffice: a single unit needs at
// most 3, and a surrogate pair needs 4 where its two units reserve 6.
std::string toUtf8(CFStringRef string) {
    const CFIndex length = CFStringGetLength(string);
    // Fast path. It stops short at an unpaired surrogate, which Core
    // Foundation does not promise: what it made is checked before use.
    std::string out(static_cast<std::size_t>(length) * 3, '\0');
    CFIndex used = 0;
    const CFIndex converted = CFStringGetBytes(string, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                                               reinterpret_cast<UInt8*>(out.data()), static_cast<CFIndex>(out.size()),
                                               &used);
    // The result counts UTF-16 units, not bytes, so equality with length means the whole string
    // was converted.
    if (converted == length) {
        out.resize(static_cast<std::size_t>(used));
        if (isValidUtf8(out)) return out;
    }
    // The slow path copies the raw units, lone surrogates included, and leaves their replacement
    // to utf16ToUtf8().
    std::vector<UniChar> units(static_cast<std::size_t>(length));
    CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
    static_assert(sizeof(UniChar) == sizeof(char16_t));
    return utf16ToUtf8(reinterpret_cast<const char16_t*>(units.data()), units.size());
}

Value toValue(CFTypeRef value) {
    if (!value) return NoValue{};
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
    if (type == CFNumberGetTypeID()) {
        // A lossy conversion still gives the nearest double, which is wanted.
        double number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
        return number;
    }
    if (type == CFStringGetTypeID()) return toUtf8(static_cast<CFStringRef>(value));
    if (type == AXValueGetTypeID()) {
        const auto axValue = static_cast<AXValueRef>(value);
        if (AXValueGetType(axValue) == kAXValueTypeCGPoint) {
            CGPoint point{0, 0};
            if (AXValueGetValue(axValue, kAXValueTypeCGPoint, &point)) return Point{point.x, point.y};
        } else if (AXValueGetType(axValue) == kAXValueTypeCGSize) {
            CGSize size{0, 0};
            if (AXValueGetValue(axValue, kAXValueTypeCGSize, &size)) return Size{size.width, size.height};
        }
        // Reached by the other kinds, such as rectangles and ranges, and by a point or size that
        // could not be read out.
        return OtherValue{"AXValue"};
    }
    if (type == AXUIElementGetTypeID()) return elementFrom(static_cast<AXUIElementRef>(value));
    if (type == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(value);
        const CFIndex count = CFArrayGetCount(array);
        ElementList elements;
        elements.reserve(static_cast<std::size_t>(count));
        for (CFIndex i = 0; i < count; ++i) {
            const CFTypeRef item = CFArrayGetValueAtIndex(array, i);
            // One item that is not an element makes the whole array an OtherValue, not a shortened
            // list. An empty array gives an empty ElementList.
            if (!item || CFGetTypeID(item) != AXUIElementGetTypeID()) return OtherValue{"CFArray"};
            elements.push_back(elementFrom(static_cast<AXUIElementRef>(item)));
        }
        return elements;
    }
    return OtherValue{"CFType"};
}

std::optional<CFRef<CFTypeRef>> toPlatform(const Value& value) {
    // The Boolean constants are shared objects, so a reference is retained to balance the release;
    // the AXValues below come from a Create call and are adopted.
    if (const bool* b = std::get_if<bool>(&value)) return CFRef<CFTypeRef>::retain(*b ? kCFBooleanTrue : kCFBooleanFalse);
    if (const Point* p = std::get_if<Point>(&value)) {
        const CGPoint point{p->x, p->y};
        const AXValueRef created = AXValueCreate(kAXValueTypeCGPoint, &point);
        if (!created) return std::nullopt;
        return CFRef<CFTypeRef>::adopt(created);
    }
    if (const Size* s = std::get_if<Size>(&value)) {
        const CGSize size{s->width, s->height};
        const AXValueRef created = AXValueCreate(kAXValueTypeCGSize, &size);
        if (!created) return std::nullopt;
        return CFRef<CFTypeRef>::adopt(created);
    }
    return std::nullopt;
}

}  // namespace axb::macos
