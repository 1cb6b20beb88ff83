// Declarations of the AppKit workspace classes the macOS backend uses, from
// their documented interfaces, for its syntax check.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <Foundation/Foundation.h>

// The same type as CGRect, so screen frames pass to Core Graphics code without conversion.
typedef CGRect NSRect;
typedef NSString* NSDeviceDescriptionKey;

// NS_OPTIONS: in C++ a plain NSUInteger with its flags beside it.
typedef NSUInteger NSApplicationActivationOptions;
// Separate bits, to be combined with |: both flags together give 3.
enum : NSUInteger {
    NSApplicationActivateAllWindows = 1 << 0,
    NSApplicationActivateIgnoringOtherApps
        __attribute__((availability(macos, introduced = 10.6, deprecated = 14.0))) = 1 << 1
};

#pragma clang assume_nonnull begin

@interface NSRunningApplication : NSObject
@property(readonly, nullable, copy) NSString* bundleIdentifier;
@property(readonly) pid_t processIdentifier;
+ (nullable instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
- (BOOL)activateWithOptions:(NSApplicationActivationOptions)options;
@end

@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
@property(readonly) NSRect frame;
// The frame less the menu bar and the Dock, in AppKit coordinates, where y grows upwards from the
// bottom.
@property(readonly) NSRect visibleFrame;
// Values are untyped; the display's Core Graphics ID is the NSNumber under "NSScreenNumber".
@property(readonly, copy) NSDictionary<NSDeviceDescriptionKey, id>* deviceDescription;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
// Workspace notifications are posted here, not to the default center, so an observer registered
// there would hear none of them.
@property(readonly, strong) NSNotificationCenter* notificationCenter;
@property(readonly, copy) NSArray<NSRunningApplication*>* runningApplications;
// Nullable, so callers have to handle nil.
@property(readonly, nullable, strong) NSRunningApplication* frontmostApplication;
@end

extern "C" NSNotificationName const NSWorkspaceDidLaunchApplicationNotification;
extern "C" NSNotificationName const NSWorkspaceDidTerminateApplicationNotification;
extern "C" NSNotificationName const NSWorkspaceDidActivateApplicationNotification;
// Looks up the NSRunningApplication concerned in the userInfo of the notifications above.
extern "C" NSString* const NSWorkspaceApplicationKey;

#pragma clang assume_nonnull end
