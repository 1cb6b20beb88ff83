#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <optional>
#include <string>

#include "platform/macos/cf_ref.hpp"
#include "platform/value.hpp"

namespace axb::macos {

// The platform element behind an Element: one counted reference.
struct MacElement final : ElementHandle {
    explicit MacElement(CFRef<AXUIElementRef> element) : ref(std::move(element)) {}
    CFRef<AXUIElementRef> ref;
    // The messaging timeout set on this element object, in seconds; 0 while
    // it uses the process-wide one. The platform cannot be asked for it.
    mutable double timeout = 0;
};

// The MacElement of an Element made by this backend; null otherwise.
const MacElement* macElement(const Element& element);

// A borrowed AXUIElementRef as an Element holding its own reference.
Element elementFrom(AXUIElementRef element);

// The AXUIElementRef of an Element made by this backend; null otherwise.
AXUIElementRef elementRef(const Element& element);

// Any string to UTF-8, never failing (unpaired surrogates become U+FFFD).
std::string toUtf8(CFStringRef string);

// A borrowed platform value as the port's value; null is "no value".
Value toValue(CFTypeRef value);

// A Boolean, point or size as a platform value to write; empty for any other.
std::optional<CFRef<CFTypeRef>> toPlatform(const Value& value);

}  // namespace axb::macos
