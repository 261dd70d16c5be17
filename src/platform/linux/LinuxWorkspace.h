#pragma once

#include "platform/Workspace.h"

#include <QObject>

#include <atomic>

namespace lumenfly {

// The workspace as far as plain Qt sees it: this process, opening files and URLs, and starting
// programs. The other applications, activation and their notifications need the window
// manager and come with the X11 backend; until then they are absent and requests are refused.
class LinuxWorkspace final : public Workspace {
public:
    // Made on the GUI thread; asked on any.
    LinuxWorkspace();
    // Pages still opening are let go untold.
    ~LinuxWorkspace() override;

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    bool activate(std::int32_t pid, ActivationOptions options = {}) override;
    bool hide(std::int32_t pid) override;
    bool unhide(std::int32_t pid) override;
    bool terminate(std::int32_t pid) override;
    bool forceTerminate(std::int32_t pid) override;
    bool open(const QUrl& url) override;
    // Through xdg-open, which tells in its exit status whether any browser took the page; Qt's
    // own opener answers only whether xdg-open started.
    void openWebPage(const QUrl& url, std::function<void(bool isShown)> done) override;
    bool reveal(const QList<QUrl>& urls) override;
    // Starts a desktop entry's command or an executable file; anything else is reported as no
    // application.
    void openApplication(const QUrl& applicationURL, OpenConfiguration configuration, OpenCompletion completion) override;
    Subject<WorkspaceEvent>& notifications() override { return subject; }

private:
    RunningApplication self() const;

    Subject<WorkspaceEvent> subject;
    // The application's state is the GUI thread's to read; this copy is for the other threads.
    std::atomic<bool> isActive;
    QObject context;
};

} // namespace lumenfly
