#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port.hpp"

namespace axb {

// Attribute names and actions used on other applications' elements.
namespace ax {
inline constexpr std::string_view windows = "AXWindows";
inline constexpr std::string_view position = "AXPosition";
inline constexpr std::string_view size = "AXSize";
inline constexpr std::string_view fullScreen = "AXFullScreen";
inline constexpr std::string_view minimized = "AXMinimized";
inline constexpr std::string_view focusedWindow = "AXFocusedWindow";
inline constexpr std::string_view manualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view hidden = "AXHidden";
inline constexpr std::string_view title = "AXTitle";
inline constexpr std::string_view description = "AXDescription";
inline constexpr std::string_view children = "AXChildren";
inline constexpr std::string_view raise = "AXRaise";
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface";
}  // namespace ax

// The attribute's value; nothing when the read failed. A successful read
// without a value gives NoValue.
std::optional<Value> attribute(Port& port, const Element& element, std::string_view name);

// Several attributes of one element in one call, each as attribute() gives it.
std::vector<std::optional<Value>> attributes(Port& port, const Element& element,
                                             const std::vector<std::string_view>& names);

// The string of a read, when it is one.
std::optional<std::string> stringValue(std::optional<Value> value);

// The one rule for Booleans: true only for a Boolean true or a number equal to 1.
bool flagValue(const std::optional<Value>& value);

// The attribute read as a Boolean by that rule; a failed read is false.
bool flag(Port& port, const Element& element, std::string_view name);

// The attribute when it reads as a string.
std::optional<std::string> stringAttribute(Port& port, const Element& element, std::string_view name);

}  // namespace axb
