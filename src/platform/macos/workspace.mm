#import <AppKit/AppKit.h>

#include "platform/macos/workspace.h"

namespace axb::macos {

void forEachRunningApplication(void* context, VisitApplication visit) {
    for (NSRunningApplication* application in NSWorkspace.sharedWorkspace.runningApplications) {
        NSString* bundle = application.bundleIdentifier;
        visit(context, (__bridge CFStringRef)bundle, application.processIdentifier);
    }
}

bool frontmostApplicationPid(int* pid) {
    NSRunningApplication* application = NSWorkspace.sharedWorkspace.frontmostApplication;
    if (application == nil) return false;
    *pid = application.processIdentifier;
    return true;
}

bool activateApplication(int pid) {
    NSRunningApplication* application = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
    if (application == nil) return false;
    return [application activateWithOptions:0];
}

CFStringRef copyUuidString() { return (__bridge_retained CFStringRef)[NSUUID UUID].UUIDString; }

void threadSleep(double seconds) { [NSThread sleepForTimeInterval:seconds]; }

void withAutoreleasePool(const void* context, void (*body)(const void* context)) {
    @autoreleasepool {
        body(context);
    }
}

}  // namespace axb::macos
