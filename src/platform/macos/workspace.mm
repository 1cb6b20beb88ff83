#import <AppKit/AppKit.h>

#include "platform/macos/workspace.h"

namespace axb::macos {

void forEachRunningApplication(void* context, VisitApplication visit) {
    for (NSRunningApplication* application in NSWorkspace.sharedWorkspace.runningApplications) {
        NSString* bundle = application.bundleIdentifier;
        visit(context, (__bridge CFStringRef)bundle, application.processIdentifier);
    }
}

void forEachScreen(void* context, VisitScreen visit) {
    for (NSScreen* screen in NSScreen.screens) {
        const NSRect f = screen.frame;
        const NSRect v = screen.visibleFrame;
        const double frame[4] = {f.origin.x, f.origin.y, f.size.width, f.size.height};
        const double visible[4] = {v.origin.x, v.origin.y, v.size.width, v.size.height};
        NSNumber* display = screen.deviceDescription[@"NSScreenNumber"];
        visit(context, display.unsignedIntValue, frame, visible);
    }
}

bool frontmostApplicationPid(int* pid) {
    NSRunningApplication* application = NSWorkspace.sharedWorkspace.frontmostApplication;
    if (application == nil) return false;
    *pid = application.processIdentifier;
    return true;
}

Activation activateApplication(int pid) {
    NSRunningApplication* application = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
    if (application == nil) return Activation::noApplication;
    BOOL requested = NO;
    if (@available(macOS 14, *)) {
        // Cooperative from 14 on: the system may decline, and the option
        // that forced it has no effect any more.
        requested = [application activateWithOptions:0];
    } else {
        // On 13 an empty option set activates only when no application is
        // active, and the host usually is.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
        requested = [application activateWithOptions:NSApplicationActivateIgnoringOtherApps];
#pragma clang diagnostic pop
    }
    return requested ? Activation::requested : Activation::declined;
}

void* startWorkspaceNotifications(void* context, VisitWorkspaceChange visit) {
    NSNotificationCenter* center = NSWorkspace.sharedWorkspace.notificationCenter;
    const NSNotificationName names[] = {NSWorkspaceDidLaunchApplicationNotification,
                                        NSWorkspaceDidTerminateApplicationNotification,
                                        NSWorkspaceDidActivateApplicationNotification};
    const WorkspaceChange changes[] = {WorkspaceChange::launched, WorkspaceChange::terminated,
                                       WorkspaceChange::activated};
    id tokens[3];
    for (int i = 0; i < 3; ++i) {
        const WorkspaceChange change = changes[i];
        tokens[i] = [center addObserverForName:names[i]
                                        object:nil
                                         queue:nil
                                    usingBlock:^(NSNotification* notification) {
                                      NSRunningApplication* application = notification.userInfo[NSWorkspaceApplicationKey];
                                      if (application == nil) return;
                                      visit(context, change, (__bridge CFStringRef)application.bundleIdentifier,
                                            application.processIdentifier);
                                    }];
    }
    return (__bridge_retained void*)[NSArray arrayWithObjects:tokens count:3];
}

void stopWorkspaceNotifications(void* registration) {
    if (registration == nullptr) return;
    NSArray* tokens = (__bridge_transfer NSArray*)registration;
    NSNotificationCenter* center = NSWorkspace.sharedWorkspace.notificationCenter;
    for (id token in tokens) [center removeObserver:token];
}

CFStringRef copyUuidString() { return (__bridge_retained CFStringRef)[NSUUID UUID].UUIDString; }

void threadSleep(double seconds) { [NSThread sleepForTimeInterval:seconds]; }

void withAutoreleasePool(const void* context, void (*body)(const void* context)) {
    @autoreleasepool {
        body(context);
    }
}

}  // namespace axb::macos
