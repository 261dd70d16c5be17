/*
 * Keeps the known windows of each process with their cached previews, and reports how a change
 * altered them. Discovery results enter through merge, which filters suppressed windows and
 * carries old previews over; other edits go through mutate, update or the removal methods, and
 * readers get copies. The entries, suppressions, ignored processes and cache duration all share
 * cacheLock. That mutex is not recursive, so the helpers that run under it (isFresh, isStale,
 * rewrite, diff) take no lock themselves, and a callback that calls back into a locking method
 * would deadlock. The purge takes the lock twice and checks again what it learned in between.
 */
#include "Glassmith/discovery/WindowRepository.h"

#include "Glassmith/Logger.h"
#include "Glassmith/discovery/Describe.h"
#include "Glassmith/discovery/WindowEnumerator.h"

#include <algorithm>

namespace glassmith {

using lumenfly::WallTime;

namespace {

// Fractional seconds, so the comparison with cacheDuration does not round. The result is negative
// when then lies after now.
double ageInSeconds(WallTime now, WallTime then)
{
    return std::chrono::duration<double>(now - then).count();
}

// Decides what counts as a modification in a ChangeReport. Previews, their timestamps and the last
// interaction time are left out, so a merge that brings only a new image reports no change.
bool isUnchanged(const CapturedWindow& old, const CapturedWindow& now)
{
    return old.title == now.title && old.isMinimized == now.isMinimized && old.isFullscreen == now.isFullscreen
        && old.isOwnerHidden == now.isOwnerHidden && old.bounds == now.bounds;
}

} // namespace

const ChangeReport& ChangeReport::empty()
{
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    static const ChangeReport none;
    return none;
}

WindowRepository::WindowRepository(ModuleContext& context) : context(context) {}

double WindowRepository::previewCacheDuration() const
{
    std::lock_guard lock(cacheLock);
    return cacheDuration;
}

void WindowRepository::setPreviewCacheDuration(double seconds)
{
    std::lock_guard lock(cacheLock);
    cacheDuration = seconds;
}

std::set<std::int32_t> WindowRepository::ignoredPIDs() const
{
    std::lock_guard lock(cacheLock);
    return ignored;
}

void WindowRepository::setIgnoredPIDs(std::set<std::int32_t> pids)
{
    // Affects later merges only: windows already stored for these processes stay until something
    // removes them.
    std::lock_guard lock(cacheLock);
    ignored = std::move(pids);
}

// Reads cacheDuration without locking, so the caller must hold cacheLock. The limit itself is
// still fresh: with a duration of 30, an age of 30.0 passes and 30.1 does not.
bool WindowRepository::isFresh(const CapturedWindow& window, WallTime now) const
{
    return window.cachedPreview && window.previewTimestamp && ageInSeconds(now, *window.previewTimestamp) <= cacheDuration;
}

// Not the exact opposite of isFresh: a window without a timestamp is neither fresh nor stale. The
// caller must hold cacheLock here too.
bool WindowRepository::isStale(const CapturedWindow& window, WallTime now) const
{
    return window.previewTimestamp && ageInSeconds(now, *window.previewTimestamp) > cacheDuration;
}

std::vector<CapturedWindow> WindowRepository::windowsForPID(std::int32_t pid) const
{
    std::lock_guard lock(cacheLock);
    const auto found = entries.find(pid);
    return found == entries.end() ? std::vector<CapturedWindow>() : found->second.toVector();
}

std::optional<CapturedWindow> WindowRepository::windowWithID(std::uint32_t id) const
{
    std::lock_guard lock(cacheLock);
    for (const auto& [pid, windows] : entries) {
        // The pointer leads into the stored set, so the window is copied out before the lock is
        // released.
        if (const auto* window = windows.first(id))
            return *window;
    }
    return std::nullopt;
}

std::set<std::uint32_t> WindowRepository::freshPreviewIDs(std::int32_t pid) const
{
    std::lock_guard lock(cacheLock);
    // Read once, so that all windows are judged against the same instant.
    const auto now = context.executor.clock().now();
    std::set<std::uint32_t> fresh;
    if (const auto found = entries.find(pid); found != entries.end()) {
        found->second.forEach([&](const CapturedWindow& window) {
            if (isFresh(window, now))
                fresh.insert(window.id);
        });
    }
    return fresh;
}

std::set<std::uint32_t> WindowRepository::allFreshPreviewIDs() const
{
    std::lock_guard lock(cacheLock);
    const auto now = context.executor.clock().now();
    std::set<std::uint32_t> fresh;
    for (const auto& [pid, windows] : entries) {
        windows.forEach([&](const CapturedWindow& window) {
            if (isFresh(window, now))
                fresh.insert(window.id);
        });
    }
    return fresh;
}

std::optional<QImage> WindowRepository::previewForWindow(std::uint32_t id) const
{
    const auto window = windowWithID(id);
    return window ? window->cachedPreview : std::nullopt;
}

std::vector<std::int32_t> WindowRepository::storedPIDs() const
{
    std::lock_guard lock(cacheLock);
    std::vector<std::int32_t> pids;
    for (const auto& [pid, windows] : entries)
        pids.push_back(pid);
    return pids;
}

std::vector<lumenfly::RunningApplication> WindowRepository::trackedApplications() const
{
    // storedPIDs releases the lock before returning, so the workspace is asked without it. A
    // process that ended in the meantime yields no application and is skipped.
    const auto pids = storedPIDs();
    std::vector<lumenfly::RunningApplication> applications;
    for (auto pid : pids) {
        const auto application = context.platform.workspace.runningApplication(pid);
        if (application && application->activationPolicy == lumenfly::ActivationPolicy::regular)
            applications.push_back(*application);
    }
    return applications;
}

std::vector<CapturedWindow> WindowRepository::windowsForBundleID(const QString& bundleID) const
{
    std::lock_guard lock(cacheLock);
    std::vector<CapturedWindow> found;
    for (const auto& [pid, windows] : entries) {
        windows.forEach([&](const CapturedWindow& window) {
            if (window.ownerBundleID == bundleID)
                found.push_back(window);
        });
    }
    return found;
}

std::vector<CapturedWindow> WindowRepository::windowsByRecency() const
{
    std::vector<CapturedWindow> all;
    {
        std::lock_guard lock(cacheLock);
        for (const auto& [pid, windows] : entries) {
            windows.forEach([&all](const CapturedWindow& window) { all.push_back(window); });
        }
    }
    // Stable, so windows with equal times keep the order they were copied in: ascending pid, then
    // the order within the set.
    std::ranges::stable_sort(all, [](const CapturedWindow& a, const CapturedWindow& b) {
        return a.lastInteractionTime > b.lastInteractionTime;
    });
    return all;
}

bool WindowRepository::isSuppressed(std::uint32_t id, std::int32_t pid) const
{
    std::lock_guard lock(cacheLock);
    const auto found = suppressedWindowIDs.find(pid);
    return found != suppressedWindowIDs.end() && found->second.contains(id);
}

QCoro::Task<WindowSet> WindowRepository::windowsForPIDAsync(std::int32_t pid) const
{
    co_return WindowSet(windowsForPID(pid));
}

QCoro::Task<std::optional<CapturedWindow>> WindowRepository::windowWithIDAsync(std::uint32_t id) const
{
    co_return windowWithID(id);
}

QCoro::Task<std::vector<CapturedWindow>> WindowRepository::windowsByRecencyAsync() const
{
    co_return windowsByRecency();
}

// Takes the identifier by value, so the coroutine owns its copy and does not depend on the
// caller's string staying alive.
QCoro::Task<std::vector<CapturedWindow>> WindowRepository::windowsForBundleIDAsync(QString bundleID) const
{
    co_return windowsForBundleID(bundleID);
}

void WindowRepository::registerPID(std::int32_t pid)
{
    std::lock_guard lock(cacheLock);
    // Leaves an existing set untouched. The new empty entry already makes the process show up in
    // storedPIDs.
    entries.try_emplace(pid);
}

// Starts from the stored windows and replaces or adds each discovered one by ID. Windows missing
// from the discovery therefore stay, and taking them out is left to the removal methods and the
// purge.
ChangeReport WindowRepository::merge(std::int32_t pid, const WindowSet& discovered)
{
    std::lock_guard lock(cacheLock);
    // Checked under the lock, so a termination's removal cannot fall between the check and the write.
    if (ignored.contains(pid) || !context.platform.workspace.runningApplication(pid))
        return ChangeReport::empty();
    // Gives the reference below something to bind to when the process has no suppressions, without
    // creating an entry for it.
    static const std::set<std::uint32_t> noSuppressions;
    const auto suppressedEntry = suppressedWindowIDs.find(pid);
    const auto& suppressed = suppressedEntry == suppressedWindowIDs.end() ? noSuppressions : suppressedEntry->second;
    auto& stored = entries[pid];
    // Leaves stored in a moved-from state until the merged set is put back below; the lock keeps
    // readers from seeing it meanwhile.
    const WindowSet old = std::move(stored);
    WindowSet merged = old;
    discovered.forEach([&](const CapturedWindow& found) {
        if (suppressed.contains(found.id))
            return;
        CapturedWindow window = found;
        // A discovery without an image must not wipe the one already held. The old timestamp comes
        // along, so the preview does not look newer than it is: one taken 25 seconds ago still
        // goes stale 5 seconds later under a duration of 30.
        if (!window.cachedPreview) {
            const auto* previous = merged.first(window.id);
            if (previous && previous->cachedPreview) {
                window.cachedPreview = previous->cachedPreview;
                window.previewTimestamp = previous->previewTimestamp;
            }
        }
        // Removing first makes the new window take the place of the old one. If the discovery
        // lists an ID twice, the later window wins, and it can inherit the preview of the earlier
        // one.
        merged.removeID(window.id);
        merged.insert(window);
    });
    // Taken before the move below, after which merged no longer holds the windows.
    const auto mergedCount = merged.size();
    stored = std::move(merged);
    context.logger.debug(QStringLiteral("Store merge result"), QStringLiteral("pid=%1, old=%2, discovered=%3, merged=%4")
            .arg(pid).arg(old.size()).arg(discovered.size()).arg(mergedCount));
    ChangeReport report = diff(old, stored);
    if (report.hasChanges()) {
        context.logger.debug(QStringLiteral("Repository updated"), QStringLiteral("pid=%1, added=%2, removed=%3, modified=%4")
                .arg(pid).arg(report.added.size()).arg(report.removed.size()).arg(report.modified.size()));
    }
    return report;
}

// Copies the set before the change so that the two states can be compared. Unlike merge, it
// consults neither the ignored processes nor the workspace, and it creates an entry for a pid that
// has none.
ChangeReport WindowRepository::mutate(std::int32_t pid, const std::function<void(WindowSet&)>& change)
{
    std::lock_guard lock(cacheLock);
    auto& stored = entries[pid];
    const WindowSet old = stored;
    change(stored);
    return diff(old, stored);
}

// The same as mutate without the copy and the comparison, for callers that need no report. It also
// creates a missing entry.
void WindowRepository::update(std::int32_t pid, const std::function<void(WindowSet&)>& change)
{
    std::lock_guard lock(cacheLock);
    change(entries[pid]);
}

// Records the suppression and drops the stored window under one lock, so a merge cannot put the
// window back between the two steps.
void WindowRepository::suppressWindow(std::uint32_t id, std::int32_t pid)
{
    std::lock_guard lock(cacheLock);
    suppressedWindowIDs[pid].insert(id);
    if (const auto found = entries.find(pid); found != entries.end())
        found->second.removeID(id);
    context.logger.debug(QStringLiteral("Suppressed window"), QStringLiteral("pid=%1, windowID=%2").arg(pid).arg(id));
}

// Does not bring windows back by itself; they return with the next merge that discovers them.
void WindowRepository::clearSuppressions(std::int32_t pid)
{
    std::lock_guard lock(cacheLock);
    if (suppressedWindowIDs.erase(pid))
        context.logger.debug(QStringLiteral("Cleared suppressions"), QStringLiteral("pid=%1").arg(pid));
}

// Leaves no suppression behind, so a later merge may add the window again. An unknown pid or ID
// changes nothing.
void WindowRepository::removeWindow(std::uint32_t id, std::int32_t pid)
{
    std::lock_guard lock(cacheLock);
    if (const auto found = entries.find(pid); found != entries.end())
        found->second.removeID(id);
}

// Drops the suppressions too, so they cannot apply to a later process that is given the same pid.
void WindowRepository::removeApplication(std::int32_t pid)
{
    std::lock_guard lock(cacheLock);
    entries.erase(pid);
    suppressedWindowIDs.erase(pid);
}

// Clears the windows alone; suppressions, ignored processes and the cache duration remain.
void WindowRepository::removeAll()
{
    std::lock_guard lock(cacheLock);
    entries.clear();
}

// The caller must hold cacheLock. A replacement must keep its window's ID, because the old copy is
// found and removed by it.
void WindowRepository::rewrite(const std::function<std::optional<CapturedWindow>(const CapturedWindow&)>& change)
{
    for (auto& [pid, windows] : entries) {
        // Gathered first and applied afterwards, because removing and inserting would alter the
        // set while forEach is still walking it.
        std::vector<CapturedWindow> replacements;
        windows.forEach([&](const CapturedWindow& window) {
            if (auto replacement = change(window))
                replacements.push_back(std::move(*replacement));
        });
        for (const auto& replacement : replacements) {
            windows.removeID(replacement.id);
            windows.insert(replacement);
        }
    }
}

// Only the first entry that holds the ID gets the image; if none does, the image is dropped.
void WindowRepository::storePreview(const QImage& image, std::uint32_t id)
{
    std::lock_guard lock(cacheLock);
    const auto now = context.executor.clock().now();
    for (auto& [pid, windows] : entries) {
        const auto* stored = windows.first(id);
        if (!stored)
            continue;
        // Copied before removeID, which would leave the stored pointer dangling.
        CapturedWindow window = *stored;
        window.cachedPreview = image;
        window.previewTimestamp = now;
        windows.removeID(id);
        windows.insert(window);
        return;
    }
}

void WindowRepository::evictExpiredPreviews()
{
    std::lock_guard lock(cacheLock);
    const auto now = context.executor.clock().now();
    rewrite([&](const CapturedWindow& window) -> std::optional<CapturedWindow> {
        if (!isStale(window, now))
            return std::nullopt;
        CapturedWindow evicted = window;
        // Image and timestamp go together: a timestamp left behind would keep the window stale and
        // have it rewritten on each later eviction.
        evicted.cachedPreview.reset();
        evicted.previewTimestamp.reset();
        return evicted;
    });
}

// Works in three steps: copy the set under the lock, question the elements without it, then lock
// again and remove those that failed. The store may have changed during the middle step, so its
// findings are only applied where they still fit.
WindowSet WindowRepository::purgeInvalidWindows(std::int32_t pid)
{
    WindowSet snapshot;
    {
        std::lock_guard lock(cacheLock);
        if (const auto found = entries.find(pid); found != entries.end())
            snapshot = found->second;
    }
    if (snapshot.isEmpty())
        return {};
    context.logger.debug(QStringLiteral("Purify checking"), QStringLiteral("pid=%1, cached=%2").arg(pid).arg(snapshot.size()));

    const WindowEnumerator enumerator(context);
    std::map<std::uint32_t, AXUIElement> failing;
    snapshot.forEach([&](const CapturedWindow& window) {
        if (!enumerator.isValidElement(window.axElement, false, false))
            failing.insert_or_assign(window.id, window.axElement);
    });

    std::lock_guard lock(cacheLock);
    // Looked up afresh, since the application may have been removed while the lock was free.
    const auto found = entries.find(pid);
    if (found == entries.end())
        return {};
    std::vector<std::int64_t> removed;
    for (const auto& [id, element] : failing) {
        const auto* current = found->second.first(id);
        // A window discovered again meanwhile carries another element and stays.
        if (current && current->axElement == element) {
            found->second.removeID(id);
            removed.push_back(id);
        }
    }
    if (!removed.empty()) {
        context.logger.debug(QStringLiteral("Purging invalid windows"), QStringLiteral("pid=%1, count=%2, ids=%3")
                .arg(pid).arg(removed.size()).arg(describe::list(removed)));
    }
    return found->second;
}

// Only a momentary answer: another thread may take the lock right after the return. A thread that
// already holds it must not call this, as try_lock on an owned std::mutex is undefined.
bool WindowRepository::isLockFree() const
{
    std::unique_lock lock(cacheLock, std::try_to_lock);
    return lock.owns_lock();
}

// Matches windows by ID. For example, old {1, 2} against now {2, 3} gives removed 1 and added 3,
// and 2 counts as modified only if isUnchanged rejects it.
ChangeReport WindowRepository::diff(const WindowSet& old, const WindowSet& now)
{
    ChangeReport report;
    old.forEach([&](const CapturedWindow& window) {
        if (!now.containsID(window.id))
            report.removed.insert(window.id);
    });
    now.forEach([&](const CapturedWindow& window) {
        if (!old.containsID(window.id)) {
            report.added.insert(window);
            return;
        }
        // Compares addresses: if the set holds several windows with one ID, only the first is
        // measured against the old one.
        if (now.first(window.id) != &window)
            return;
        if (!isUnchanged(*old.first(window.id), window))
            report.modified.insert(window);
    });
    return report;
}

// Changes copies only; the caller has to write them back for the store to notice.
std::vector<CapturedWindow> WindowRepository::markOwnerHidden(const WindowSet& windows, bool isHidden)
{
    std::vector<CapturedWindow> marked = windows.toVector();
    for (auto& window : marked)
        window.isOwnerHidden = isHidden;
    return marked;
}

} // namespace glassmith
