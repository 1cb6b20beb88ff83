#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/macos/cf_ref.hpp"
#include "platform/port.hpp"

namespace axb::macos {

// Watching on macOS: an AXObserver per managed application (its windows
// created, moved and resized and its focused window changed; each window's
// destruction and title), NSWorkspace's launch, termination and activation
// notifications, and standard input as a run-loop source, all delivered by
// the run loop of the thread that serves requests, which waitForInput turns
// while no input is ready. Notifications only say what to look at: frames
// and titles are read when the changes are taken, with a short messaging
// timeout, so that a hung application only stops telling.
class Watching {
public:
    // The port's own reads, through which the changes' values are taken.
    explicit Watching(Port& port);
    ~Watching();
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

    void start(const std::set<std::string, std::less<>>& identities);
    void stop();
    bool on() const { return on_; }

    Woke waitForInput(int fd, int stopFd);
    std::vector<DesktopChange> take();

    // axbridge wrote this window's frame; settled() then takes the frame it
    // was left at as known, so that the notifications of the write tell nothing.
    void wrote(AXUIElementRef window);
    void settled();

    // What a notification or a workspace change asks to look at.
    enum class Look { created, destroyed, moved, title, focusedWindow, launched, terminated, activated };
    void note(Look look, std::int32_t pid, AXUIElementRef element, std::optional<std::string> bundle = std::nullopt);
    void inputReady() { inputReady_ = true; }

    // One observed application (the observer's callbacks get it).
    struct Observed;

private:
    struct Noted {
        Look look;
        std::int32_t pid;
        CFRef<AXUIElementRef> element;
        std::optional<std::string> bundle;
    };
    struct Known {
        CFRef<AXUIElementRef> window;
        Frame frame;
    };

    void observe(std::int32_t pid, const std::string& bundle);
    void forget(std::int32_t pid);
    void observeWindow(Observed& app, AXUIElementRef window);
    std::optional<Frame> frameOf(const Element& window);
    Known* knownOf(AXUIElementRef window);
    void look(const Noted& noted, std::vector<DesktopChange>& out);

    Port& port_;
    bool on_ = false;
    bool inputReady_ = false;
    std::optional<bool> trusted_;
    std::set<std::string, std::less<>> identities_;
    std::vector<std::unique_ptr<Observed>> observed_;
    std::vector<Noted> noted_;
    std::vector<CFRef<AXUIElementRef>> written_;
    std::vector<Known> known_;
    void* workspace_ = nullptr;  // the workspace notifications' registration
    CFRef<CFFileDescriptorRef> input_;
    CFRef<CFFileDescriptorRef> stop_;
    CFRef<CFRunLoopSourceRef> inputSource_;
    CFRef<CFRunLoopSourceRef> stopSource_;
    int inputFd_ = -1;
};

}  // namespace axb::macos
