#pragma once

#include <exception>
#include <string_view>

namespace axb {

// The errors that reach the host; the raw value of each case is its code.
enum class BridgeError { permission, missing, invalid, fullscreen, resize };

// The code for every failure that is not a BridgeError.
inline constexpr std::string_view nativeFailedCode = "NATIVE_FAILED";

constexpr std::string_view code(BridgeError error) {
    switch (error) {
        case BridgeError::permission: return "PERMISSION_REQUIRED";
        case BridgeError::missing: return "WINDOW_NOT_FOUND";
        case BridgeError::invalid: return "INVALID_REQUEST";
        case BridgeError::fullscreen: return "EXIT_FULLSCREEN";
        case BridgeError::resize: return "WINDOW_RESIZE_FAILED";
    }
    return nativeFailedCode;
}

// What the dispatcher and the window actions throw; only respond catches it.
class BridgeFailure : public std::exception {
public:
    explicit BridgeFailure(BridgeError error) : error_(error) {}
    BridgeError error() const { return error_; }
    const char* what() const noexcept override { return code(error_).data(); }

private:
    BridgeError error_;
};

}  // namespace axb
