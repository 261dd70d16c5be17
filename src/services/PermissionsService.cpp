#include "services/PermissionsService.h"

#include "platform/Accessibility.h"
#include "platform/ScreenCaptureContent.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "runtime/AppLog.h"
#include "runtime/Awaitables.h"
#include "runtime/CompletionAwaiter.h"
#include "runtime/Executor.h"
#include "runtime/Observation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace lumenfly {

namespace {

QString recentItemsFolder(const QString& homePath)
{
    return QDir(homePath).filePath(QStringLiteral("Library/Application Support/com.apple.sharedfilelist"));
}

bool isFolderListable(const QString& path)
{
    const std::filesystem::path folder(QFile::encodeName(path).toStdString());
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return true;
    std::filesystem::directory_iterator listing(folder, error);
    return !error;
}

} // namespace

PermissionsService::PermissionsService(Executor& executor, Seams seams, std::int32_t ownPid, QString homePath)
    : now([&executor] { return executor.clock().uptime().count(); })
    , executor(executor)
    , seams(seams)
    , ownPid(ownPid)
    , homePath(std::move(homePath))
{
    assertOnMainThread();
}

void PermissionsService::startMonitoring()
{
    assertOnMainThread();
    refreshAccessibility();
    refreshScreenRecording();
    refreshRecentItemsReadable();
    if (!activationObserver) {
        activationObserver = seams.workspace.notifications().subscribe([this](const WorkspaceEvent& event) {
            if (event.kind != WorkspaceEvent::Kind::didActivateApplication || !event.application
                || event.application->pid != ownPid)
                return;
            refreshAccessibility();
            refreshRecentItemsReadable();
            tasks.start([this](CancellationToken) -> QCoro::Task<> {
                auto probing = probeScreenRecording(false);
                co_await std::move(probing);
            });
        });
    }
    startPolling();
}

void PermissionsService::refreshAccessibility()
{
    accessibilityGranted = seams.accessibility.isProcessTrusted();
}

void PermissionsService::refreshScreenRecording()
{
    screenRecordingGranted = seams.windowServer.preflightScreenCaptureAccess();
}

void PermissionsService::refreshRecentItemsReadable()
{
    recentItemsReadable = isFolderListable(recentItemsFolder(homePath));
}

QCoro::Task<bool> PermissionsService::probeScreenRecording(bool force)
{
    if (!didRequestScreenRecording.get()) {
        refreshScreenRecording();
        co_return screenRecordingGranted.get();
    }
    const double reading = now();
    const auto& last = srProbeGate.get().lastLiveProbe;
    const bool isDue = screenRecordingGranted.get() || force || !last || reading < *last
        || reading - *last >= liveProbeInterval;
    if (!isDue)
        co_return screenRecordingGranted.get();
    // Written before suspending, so probes that interleave with this one find it and wait their turn.
    srProbeGate = ScreenRecordingProbeGate {reading};
    auto probing = liveProbe();
    co_return co_await std::move(probing);
}

void PermissionsService::markScreenRecordingRequested()
{
    didRequestScreenRecording = true;
    tasks.start([this](CancellationToken) -> QCoro::Task<> {
        auto probing = probeScreenRecording(true);
        co_await std::move(probing);
    });
}

void PermissionsService::openScreenRecordingSettings()
{
    didRequestScreenRecording = true;
    open(screenRecordingSettingsLink);
}

void PermissionsService::openAccessibilitySettings()
{
    open(accessibilitySettingsLink);
}

void PermissionsService::openFullDiskAccessSettings()
{
    open(fullDiskAccessSettingsLink);
}

void PermissionsService::startPolling()
{
    if (isPolling)
        return;
    isPolling = true;
    // Where nothing it reads can change it would only wake an idle process. Without the recent-items
    // folder at start its lists are never read (the reader looks only where the folder was).
    if (seams.accessibility.isTrustFixed() && seams.windowServer.isScreenCaptureAccessFixed()
        && !QFileInfo::exists(recentItemsFolder(homePath)))
        return;
    tasks.start([this](CancellationToken cancellation) { return poll(std::move(cancellation)); });
}

QCoro::Task<bool> PermissionsService::liveProbe()
{
    // The service may go before the answer comes; its end wakes this without one.
    const CancellationToken alive = tasks.token();
    CancellableCompletion<bool> answer(executor,
        [&service = seams.screenCapture](CancellableCompletion<bool>::Deliver deliver) {
            service.getShareableContent(false, false,
                [deliver](std::optional<ShareableContent> content, std::optional<QString> error) { deliver(content && !error); });
        },
        alive);
    const std::optional<bool> isGranted = co_await answer;
    if (!isGranted)
        co_return false;
    AppLog::permissions().debug("screen recording live probe → %{bool,public}d", {*isGranted});
    if (alive.isCancelled())
        co_return *isGranted;
    screenRecordingGranted = *isGranted;
    co_return *isGranted;
}

QCoro::Task<> PermissionsService::poll(CancellationToken cancellation)
{
    while (!cancellation.isCancelled()) {
        auto pause = sleepFor(executor, Seconds(pollInterval), cancellation);
        co_await pause;
        if (cancellation.isCancelled())
            co_return;
        auto probing = probeScreenRecording(false);
        co_await std::move(probing);
        if (cancellation.isCancelled())
            co_return;
        refreshAccessibility();
        refreshRecentItemsReadable();
        if (accessibilityGranted.get() && screenRecordingGranted.get()) {
            auto slower = sleepFor(executor, Seconds(grantedPollExtra), cancellation);
            co_await slower;
        }
    }
}

void PermissionsService::open(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid())
        seams.workspace.open(url);
}

} // namespace lumenfly
