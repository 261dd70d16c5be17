#pragma once

#include "platform/Workspace.h"

#include <map>
#include <mutex>
#include <set>

namespace lumenfly {

// An in-memory process table that posts the notifications the real workspace would, synchronously
// on the calling thread. SimDesktop drives it; product code sees only Workspace.
//
// Threads: every public function may be called from any thread. One lock guards the table; it is
// never held while a subscriber, a vanish handler or a completion runs, so each may call back in.
// The accessors that answer a list answer a copy.
class SimWorkspace final : public Workspace {
public:
    struct LaunchSpec {
        std::optional<QString> bundleIdentifier = {};
        std::optional<QString> localizedName = {};
        std::optional<QUrl> bundleURL = {};
        ActivationPolicy activationPolicy = ActivationPolicy::regular;
        // What applicationIcon answers for it.
        std::optional<QImage> icon = {};
    };
    struct ActivationRequest {
        std::int32_t pid;
        ActivationOptions options;
        bool operator==(const ActivationRequest&) const = default;
    };
    struct TerminationRequest {
        std::int32_t pid;
        bool isForced;
        bool operator==(const TerminationRequest&) const = default;
    };
    struct ApplicationOpening {
        QUrl applicationURL;
        bool activates;
        bool operator==(const ApplicationOpening&) const = default;
    };

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<QImage> applicationIcon(std::int32_t pid) const override;
    // Takes effect at once, as activateApp, unless the application ignores activation requests.
    bool activate(std::int32_t pid, ActivationOptions options = {}) override;
    bool hide(std::int32_t pid) override;
    bool unhide(std::int32_t pid) override;
    // Only recorded: whether and when the application quits is the test's to say (quit).
    bool terminate(std::int32_t pid) override;
    bool forceTerminate(std::int32_t pid) override;
    // Recorded; answers what setOpenResult said (true by default).
    bool open(const QUrl& url) override;
    // Recorded; answers true.
    bool reveal(const QList<QUrl>& urls) override;
    // Recorded; the completion runs at once with the error set by setOpenApplicationError.
    void openApplication(const QUrl& applicationURL, OpenConfiguration configuration, OpenCompletion completion) override;
    Subject<WorkspaceEvent>& notifications() override { return subject; }

    // Pids count up from 1001. Posts will-launch, then did-launch; the new application is not
    // active until it is activated.
    std::int32_t launch(const LaunchSpec& spec);
    // Posts deactivated (when it was active), then terminated; the most recently active visible
    // application then comes to the front.
    void quit(std::int32_t pid);
    // Unhides the application if needed, deactivates the front one and activates this one.
    // Prohibited applications cannot be activated.
    bool activateApp(std::int32_t pid);
    // A hidden front application passes the front on, as quitting does.
    bool hideApp(std::int32_t pid);
    bool unhideApp(std::int32_t pid);
    void postWake();

    // As the real system, without a notification.
    void setActivationPolicy(std::int32_t pid, ActivationPolicy policy);
    // An application that is simply there, finished launching, without will-launch or did-launch.
    std::int32_t launchSilently(const LaunchSpec& spec);
    // The application is gone without a notification, as a process the system lost track of.
    void vanish(std::int32_t pid);
    // Told each pid that vanished, once it has left the table.
    [[nodiscard]] Subscription onVanish(std::function<void(std::int32_t pid)> handler);

    // Activation requests are then recorded and accepted but change nothing.
    void setIgnoresActivationRequests(std::int32_t pid, bool ignores);
    void setOpenResult(bool result);
    void setOpenApplicationError(std::optional<QString> error);

    std::vector<ActivationRequest> activationRequests() const;
    std::vector<TerminationRequest> terminationRequests() const;
    std::vector<QUrl> openedURLs() const;
    std::vector<QList<QUrl>> revealedURLs() const;
    std::vector<ApplicationOpening> openedApplications() const;

private:
    // Call with the lock held.
    RunningApplication* find(std::int32_t pid);
    RunningApplication makeApplication(const LaunchSpec& spec);
    // Call without the lock.
    void post(WorkspaceEvent::Kind kind, const RunningApplication& application);
    void deactivateFront();
    // After the front application quit or hid.
    void activateNext();

    mutable std::recursive_mutex mutex;
    std::vector<RunningApplication> applications;
    std::map<std::int32_t, QImage> icons;
    // Most recently active last.
    std::vector<std::int32_t> activationOrder;
    std::set<std::int32_t> ignoringActivation;
    std::int32_t nextPid = 1001;
    bool openResult = true;
    std::optional<QString> openApplicationError;
    std::vector<ActivationRequest> activations;
    std::vector<TerminationRequest> terminations;
    std::vector<QUrl> opened;
    std::vector<QList<QUrl>> revealed;
    std::vector<ApplicationOpening> openedApps;
    Subject<WorkspaceEvent> subject;
    SubscriberList<std::int32_t> vanishHandlers;
};

} // namespace lumenfly
