// The AppKit and Foundation calls of the backend, behind a C-shaped interface
// so that only this pair of files is Objective-C++.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace axb::macos {

// Called once per running application, in the workspace's order; bundle is
// null when the application has none.
using VisitApplication = void (*)(void* context, CFStringRef bundle, int pid);
void forEachRunningApplication(void* context, VisitApplication visit);

// The frontmost application's pid; false when there is none.
bool frontmostApplicationPid(int* pid);

enum class Activation { noApplication, declined, requested };

// Asks the workspace to activate the running application with this pid, in
// the way that works from a background process on this version of macOS.
Activation activateApplication(int pid);

// Called once per screen, the zero screen (the one with the menu bar) first,
// with the id of its display (0 when AppKit tells none) and its frame and
// visible frame in AppKit's global coordinates (origin at the bottom-left of
// the zero screen, y growing upwards).
using VisitScreen = void (*)(void* context, unsigned int display, const double frame[4], const double visible[4]);
void forEachScreen(void* context, VisitScreen visit);

// A new random UUID in upper-case text form (+1: the caller releases it).
CFStringRef copyUuidString();

void threadSleep(double seconds);

enum class WorkspaceChange { launched, terminated, activated };
using VisitWorkspaceChange = void (*)(void* context, WorkspaceChange change, CFStringRef bundle, int pid);

// Registers for the workspace's launch, termination and activation
// notifications, delivered through the run loop; the registration to hand
// to stopWorkspaceNotifications.
void* startWorkspaceNotifications(void* context, VisitWorkspaceChange visit);
void stopWorkspaceNotifications(void* registration);

// Runs body(context) inside an autorelease pool of its own.
void withAutoreleasePool(const void* context, void (*body)(const void* context));

}  // namespace axb::macos
