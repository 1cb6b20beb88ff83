#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <utility>

namespace axb::macos {

// Owns one reference to a Core Foundation object: released exactly once.
template <class T>
class CFRef {
public:
    CFRef() = default;
    // Takes over a reference that a Create or Copy call returned (+1).
    static CFRef adopt(T ref) {
        CFRef owned;
        owned.ref_ = ref;
        return owned;
    }
    // Takes a reference of its own to a borrowed object.
    static CFRef retain(T ref) {
        if (ref) CFRetain(ref);
        return adopt(ref);
    }
    CFRef(const CFRef& other) : ref_(other.ref_) {
        if (ref_) CFRetain(ref_);
    }
    CFRef(CFRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    CFRef& operator=(CFRef other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~CFRef() {
        if (ref_) CFRelease(ref_);
    }

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    T ref_ = nullptr;
};

}  // namespace axb::macos
