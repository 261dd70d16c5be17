#pragma once

#include "runtime/Observable.h"
#include "runtime/TaskGroup.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lumenfly {

class Accessibility;
class Executor;
class ScreenCaptureContent;
class WindowServer;
class Workspace;

struct ScreenRecordingProbeGate {
    // The clock reading of the last live probe.
    std::optional<double> lastLiveProbe;

    bool operator==(const ScreenRecordingProbeGate&) const = default;
};

// How the settings show one permission: a set flag as granted, a cleared one as denied.
enum class PermissionStatus { unknown, granted, denied };

// The application's record of the three permissions it needs: Accessibility, Screen Recording and
// Full Disk Access (reading the recent-items lists). Kept current by a re-check whenever this
// application becomes active, by a poll where an answer it reads can change, and by explicit refreshes. Once the user has been asked
// for Screen Recording, a live capture-content request confirms it, since the preflight answer
// stays stale until the process restarts. Main thread only; the seams and the executor outlive it.
class PermissionsService {
public:
    struct Seams {
        Workspace& workspace;
        Accessibility& accessibility;
        WindowServer& windowServer;
        ScreenCaptureContent& screenCapture;
    };

    static constexpr double liveProbeInterval = 10.0;
    static constexpr double pollInterval = 1.0;
    // Added to each poll turn while both Accessibility and Screen Recording are granted.
    static constexpr double grantedPollExtra = 3.0;

    static inline const QString screenRecordingSettingsLink
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
    static inline const QString accessibilitySettingsLink
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    static inline const QString fullDiskAccessSettingsLink
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");

    // ownPid: this process, whose activation triggers a re-check. homePath: the user's home
    // folder, where the recent-items lists live.
    PermissionsService(Executor& executor, Seams seams, std::int32_t ownPid, QString homePath);
    PermissionsService(const PermissionsService&) = delete;
    PermissionsService& operator=(const PermissionsService&) = delete;

    Observable<bool> accessibilityGranted {false};
    Observable<bool> screenRecordingGranted {false};
    Observable<bool> recentItemsReadable {false};
    Observable<bool> didRequestScreenRecording {false};
    // Seconds; reads the executor's uptime unless replaced.
    std::function<double()> now;
    Observable<ScreenRecordingProbeGate> srProbeGate;

    void startMonitoring();
    void refreshAccessibility();
    // By the preflight answer alone.
    void refreshScreenRecording();
    void refreshRecentItemsReadable();
    // The Screen Recording state: the preflight answer until the user has been asked, then a live
    // probe when one is due, else the stored flag.
    QCoro::Task<bool> probeScreenRecording(bool force);
    void markScreenRecordingRequested();
    void openScreenRecordingSettings();
    void openAccessibilitySettings();
    void openFullDiskAccessSettings();
    // Starts the poll once, unless nothing it reads can change; later calls do nothing.
    void startPolling();

private:
    QCoro::Task<bool> liveProbe();
    QCoro::Task<> poll(CancellationToken cancellation);
    void open(const QString& link);

    Executor& executor;
    Seams seams;
    std::int32_t ownPid;
    QString homePath;
    bool isPolling = false;
    std::optional<Subscription> activationObserver;
    // Last, so its tasks are cancelled before anything they use goes.
    TaskGroup tasks;
};

} // namespace lumenfly
