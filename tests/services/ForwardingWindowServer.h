/*
 * Lets a test change single answers of a window server while the rest still come from the one
 * underneath. A test derives from the forwarding class, overrides the calls it cares about, and
 * passes the object to `withWindowServer` to get a platform that uses it. The forwarder keeps no
 * state but a reference to its target, so the target has to outlive it.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/WindowServer.h"

namespace lumenfly::test {

// Passes every call on to another window server; a test's stand-in overrides only what it changes.
class ForwardingWindowServer : public WindowServer {
public:
    explicit ForwardingWindowServer(WindowServer& target) : target(target) {}

    // Arguments and results go through unchanged here and below, including empty optionals and
    // error codes, so a caller sees the target's failures as they are.
    WindowList copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) override
    {
        return target.copyWindowList(options, relativeToWindow);
    }
    std::int32_t windowLevelForKey(std::int32_t key) override { return target.windowLevelForKey(key); }
    std::int32_t mainConnectionID() override { return target.mainConnectionID(); }
    std::optional<PValue> copySpacesForWindows(std::int32_t connection, std::uint32_t mask, const PValue& windows) override
    {
        return target.copySpacesForWindows(connection, mask, windows);
    }
    std::optional<PValue> copyManagedDisplaySpaces(std::int32_t connection) override
    {
        return target.copyManagedDisplaySpaces(connection);
    }
    std::pair<CGError, std::int32_t> getWindowLevel(std::int32_t connection, std::uint32_t window) override
    {
        return target.getWindowLevel(connection, window);
    }
    std::pair<CGError, PValue> copyWindowProperty(std::int32_t connection, std::uint32_t window, const QString& key) override
    {
        return target.copyWindowProperty(connection, window, key);
    }
    std::optional<std::vector<QImage>> hardwareCaptureWindowList(std::int32_t connection,
        const std::vector<std::uint32_t>& windows, std::uint32_t options) override
    {
        return target.hardwareCaptureWindowList(connection, windows, options);
    }
    std::optional<QImage> createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
        std::uint32_t window, std::uint32_t imageOption) override
    {
        return target.createWindowListImage(screenBounds, listOption, window, imageOption);
    }
    std::pair<CGError, std::vector<std::uint32_t>> getDisplaysWithRect(const RectF& rect, std::uint32_t maxDisplays) override
    {
        return target.getDisplaysWithRect(rect, maxDisplays);
    }
    std::pair<std::int32_t, ProcessSerialNumber> getProcessForPID(std::int32_t pid) override { return target.getProcessForPID(pid); }
    bool preflightScreenCaptureAccess() override { return target.preflightScreenCaptureAccess(); }
    void registerForScreenCapture() override { target.registerForScreenCapture(); }

protected:
    // Open to derived classes, so that an override can still ask the real server and then count,
    // delay or alter its answer.
    WindowServer& target;
};

// The platform's seams with another window server in place of its own.
inline Platform withWindowServer(const Platform& base, WindowServer& windowServer)
{
    return {base.workspace, base.pasteboard, base.keyStrokes, base.screens, base.fileWatcher, base.defaults, base.locale,
        base.accessibility, windowServer, base.privateLibraries, base.screenCapture, base.processLauncher,
        base.distributedNotifications, base.fileThumbnailer, base.pinnedApplications, base.launcherEntries};
}

} // namespace lumenfly::test
