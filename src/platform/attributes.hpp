#pragma once

#include <string_view>

namespace axb::ax {

// The accessibility attribute, action and role names the system uses on other
// applications' elements: one vocabulary for the layers above and every backend.
inline constexpr std::string_view windows = "AXWindows";
inline constexpr std::string_view position = "AXPosition";
inline constexpr std::string_view size = "AXSize";
inline constexpr std::string_view fullScreen = "AXFullScreen";
inline constexpr std::string_view minimized = "AXMinimized";
inline constexpr std::string_view focusedWindow = "AXFocusedWindow";
inline constexpr std::string_view manualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr std::string_view frontmost = "AXFrontmost";
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view hidden = "AXHidden";
inline constexpr std::string_view title = "AXTitle";
inline constexpr std::string_view description = "AXDescription";
inline constexpr std::string_view children = "AXChildren";

inline constexpr std::string_view raise = "AXRaise";

inline constexpr std::string_view windowRole = "AXWindow";
inline constexpr std::string_view textAreaRole = "AXTextArea";
inline constexpr std::string_view textFieldRole = "AXTextField";

}  // namespace axb::ax
