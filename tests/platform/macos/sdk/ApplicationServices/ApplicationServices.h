// Declarations of the accessibility (HIServices) and CoreGraphics symbols the
// macOS backend uses, from their documented signatures, for its syntax check.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

// Gives the compiler plain structs, enums and C prototypes without bodies, so calls into
// accessibility and display functions can be type-checked. Elements, boxed values and observers
// are opaque pointers; most accessibility calls return an AXError and hand results back through an
// out parameter. Points and sizes travel boxed in an AXValueRef and are unpacked by type tag. An
// observer is created for one process, told which notifications to watch, and delivers them once
// its run loop source has been added to a running loop.
typedef double CGFloat;

struct CGPoint {
    CGFloat x;
    CGFloat y;
};
typedef struct CGPoint CGPoint;

struct CGSize {
    CGFloat width;
    CGFloat height;
};
typedef struct CGSize CGSize;

struct CGRect {
    CGPoint origin;
    CGSize size;
};
typedef struct CGRect CGRect;

typedef UInt32 CGDirectDisplayID;

typedef enum : SInt32 {
    kCGErrorSuccess = 0,
    kCGErrorFailure = 1000,
    kCGErrorIllegalArgument = 1001
} CGError;

// Distinct incomplete structs keep the handles apart: passing an AXValueRef where an
// AXUIElementRef is wanted does not compile, yet both convert to CFTypeRef.
typedef const struct __AXUIElement* AXUIElementRef;
typedef const struct __AXValue* AXValueRef;
typedef struct __AXObserver* AXObserverRef;
typedef void (*AXObserverCallback)(AXObserverRef observer, AXUIElementRef element, CFStringRef notification,
                                   void* _Nullable refcon);

typedef enum : SInt32 {
    kAXErrorSuccess = 0,
    kAXErrorFailure = -25200,
    kAXErrorIllegalArgument = -25201,
    kAXErrorInvalidUIElement = -25202,
    kAXErrorCannotComplete = -25204,
    kAXErrorAttributeUnsupported = -25205,
    kAXErrorActionUnsupported = -25206,
    kAXErrorNotImplemented = -25208,
    kAXErrorAPIDisabled = -25211,
    kAXErrorNoValue = -25212
} AXError;

// The tag tells AXValueCreate and AXValueGetValue which struct the untyped pointer refers to; the
// compiler can't check that the two match.
typedef enum : UInt32 {
    kAXValueTypeCGPoint = 1,
    kAXValueTypeCGSize = 2,
    kAXValueTypeCGRect = 3,
    kAXValueTypeCFRange = 4,
    kAXValueTypeAXError = 5,
    kAXValueTypeIllegal = 0
} AXValueType;

// Without this flag a failed attribute keeps its place in the result array as a boxed AXError, so
// values stay lined up with the requested names.
typedef enum : UInt32 {
    kAXCopyMultipleAttributeOptionStopOnError = 0x1
} AXCopyMultipleAttributeOptions;

#pragma clang assume_nonnull begin
extern "C" {

Boolean AXIsProcessTrusted(void);
CFTypeID AXUIElementGetTypeID(void);
AXUIElementRef AXUIElementCreateApplication(pid_t pid);
// Follows the Core Foundation copy rule: after success the caller owns the value and releases it.
AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef _Nullable* _Nonnull value);
AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef value);
AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action);
AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds);
AXError AXUIElementCopyMultipleAttributeValues(AXUIElementRef element, CFArrayRef attributes,
                                               AXCopyMultipleAttributeOptions options,
                                               CFArrayRef _Nullable* _Nonnull values);
AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid);
AXUIElementRef AXUIElementCreateSystemWide(void);

AXError AXObserverCreate(pid_t application, AXObserverCallback callback, AXObserverRef _Nullable* _Nonnull outObserver);
// The refcon comes back unchanged in the callback, so what it points to has to outlive the
// registration.
AXError AXObserverAddNotification(AXObserverRef observer, AXUIElementRef element, CFStringRef notification,
                                  void* _Nullable refcon);
AXError AXObserverRemoveNotification(AXObserverRef observer, AXUIElementRef element, CFStringRef notification);
// Follows the get rule: the source belongs to the observer and the caller doesn't release it.
CFRunLoopSourceRef AXObserverGetRunLoopSource(AXObserverRef observer);

CFTypeID AXValueGetTypeID(void);
AXValueRef _Nullable AXValueCreate(AXValueType theType, const void* valuePtr);
AXValueType AXValueGetType(AXValueRef value);
// Returns false when the stored type differs from theType.
Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr);

CGError CGGetActiveDisplayList(UInt32 maxDisplays, CGDirectDisplayID* _Nullable activeDisplays,
                               UInt32* _Nullable displayCount);
CGDirectDisplayID CGMainDisplayID(void);
CGRect CGDisplayBounds(CGDirectDisplayID display);

}  // extern "C"
#pragma clang assume_nonnull end
