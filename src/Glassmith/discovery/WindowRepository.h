#pragma once

#include "Glassmith/ModuleContext.h"
#include "Glassmith/WindowSet.h"
#include "platform/Workspace.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace glassmith {

struct ChangeReport {
    WindowSet added;
    std::set<std::uint32_t> removed;
    WindowSet modified;

    bool hasChanges() const { return !added.isEmpty() || !removed.empty() || !modified.isEmpty(); }
    static const ChangeReport& empty();
};

// The module's one store of known windows, per process. Every operation holds the lock for its
// whole length and hands out copies; the purge alone lets go of it while it asks the
// applications, so slow answers block no one.
class WindowRepository {
public:
    explicit WindowRepository(ModuleContext& context);
    WindowRepository(const WindowRepository&) = delete;
    WindowRepository& operator=(const WindowRepository&) = delete;

    double previewCacheDuration() const;
    void setPreviewCacheDuration(double seconds);
    std::set<std::int32_t> ignoredPIDs() const;
    void setIgnoredPIDs(std::set<std::int32_t> pids);

    std::vector<CapturedWindow> windowsForPID(std::int32_t pid) const;
    std::optional<CapturedWindow> windowWithID(std::uint32_t id) const;
    std::set<std::uint32_t> freshPreviewIDs(std::int32_t pid) const;
    std::set<std::uint32_t> allFreshPreviewIDs() const;
    std::optional<QImage> previewForWindow(std::uint32_t id) const;
    // Every process with an entry, running or not.
    std::vector<std::int32_t> storedPIDs() const;
    // The stored processes still running as regular applications.
    std::vector<lumenfly::RunningApplication> trackedApplications() const;
    std::vector<CapturedWindow> windowsForBundleID(const QString& bundleID) const;
    // Newest interaction first.
    std::vector<CapturedWindow> windowsByRecency() const;
    bool isSuppressed(std::uint32_t id, std::int32_t pid) const;

    QCoro::Task<WindowSet> windowsForPIDAsync(std::int32_t pid) const;
    QCoro::Task<std::optional<CapturedWindow>> windowWithIDAsync(std::uint32_t id) const;
    QCoro::Task<std::vector<CapturedWindow>> windowsByRecencyAsync() const;
    QCoro::Task<std::vector<CapturedWindow>> windowsForBundleIDAsync(QString bundleID) const;

    // An empty entry for a process that has none ("register" is taken by the language).
    void registerPID(std::int32_t pid);
    // Adds and replaces; never removes. A process that is no longer running gets nothing: its
    // windows must not come back after its termination removed them.
    ChangeReport merge(std::int32_t pid, const WindowSet& discovered);
    // The change runs under the lock and must not call the repository.
    ChangeReport mutate(std::int32_t pid, const std::function<void(WindowSet&)>& change);
    void update(std::int32_t pid, const std::function<void(WindowSet&)>& change);
    void suppressWindow(std::uint32_t id, std::int32_t pid);
    void clearSuppressions(std::int32_t pid);
    void removeWindow(std::uint32_t id, std::int32_t pid);
    void removeApplication(std::int32_t pid);
    void removeAll();
    void storePreview(const QImage& image, std::uint32_t id);
    void evictExpiredPreviews();
    // Drops the windows whose element no longer answers; returns what is left.
    WindowSet purgeInvalidWindows(std::int32_t pid);

    // Whether no one holds the lock now; for checks that nobody asks an application while holding it.
    bool isLockFree() const;

    static ChangeReport diff(const WindowSet& old, const WindowSet& now);
    static std::vector<CapturedWindow> markOwnerHidden(const WindowSet& windows, bool isHidden);

private:
    bool isFresh(const CapturedWindow& window, lumenfly::WallTime now) const;
    bool isStale(const CapturedWindow& window, lumenfly::WallTime now) const;
    // Replaces, in place, the windows the change returns a copy for.
    void rewrite(const std::function<std::optional<CapturedWindow>(const CapturedWindow&)>& change);

    ModuleContext& context;
    mutable std::mutex cacheLock;
    double cacheDuration = 30.0;
    std::map<std::int32_t, WindowSet> entries;
    std::set<std::int32_t> ignored;
    std::map<std::int32_t, std::set<std::uint32_t>> suppressedWindowIDs;
};

} // namespace glassmith
