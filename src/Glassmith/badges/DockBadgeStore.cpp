/*
 * Maps process ids to the badge text last seen for them and tells callers which of those texts
 * changed. A refresh turns a pid into the application's localized name, finds the Dock item with
 * that title in the cache, reads its status label and hands it to setBadge, which decides whether
 * anything changed. Where no Dock runs, the text comes from the launcher entries merged by
 * updateLauncherEntry. One non-recursive mutex covers the badges, the item cache, the rebuild time
 * and the launcher entries, so a method must release it before calling another that locks.
 */
#include "Glassmith/badges/DockBadgeStore.h"

#include "platform/Workspace.h"

#include <thread>

namespace glassmith {

namespace {

const auto dockBundleIdentifier = QStringLiteral("com.apple.dock");

} // namespace

DockBadgeStore::DockBadgeStore(ModuleContext& context) : context(context)
{
}

std::optional<QString> DockBadgeStore::badge(std::int32_t pid) const
{
    const std::scoped_lock guard(lock);
    const auto found = badges.find(pid);
    // Gives out a copy, since another thread may change the map as soon as the guard is released.
    return found == badges.end() ? std::nullopt : std::optional(found->second);
}

void DockBadgeStore::removeBadge(std::int32_t pid)
{
    const std::scoped_lock guard(lock);
    badges.erase(pid);
}

bool DockBadgeStore::refresh(std::int32_t pid)
{
    if (!hasDock())
        return !refreshFromLauncherEntries({pid}).empty();
    const auto name = localizedName(pid);
    // Without a name there is nothing to match, so the stored badge stays as it is.
    if (!name)
        return false;
    auto element = cachedElement(*name);
    if (!element) {
        // The rebuild may return early or fail, so the second lookup can miss as well; the
        // application then counts as having no item and its badge is removed.
        rebuildDockCache();
        element = cachedElement(*name);
        if (!element)
            return setBadge(pid, std::nullopt);
    }
    return setBadge(pid, statusLabel(*element));
}

std::set<std::int32_t> DockBadgeStore::refreshBadges(const std::vector<std::int32_t>& pids)
{
    if (!hasDock())
        return refreshFromLauncherEntries(pids);
    // Keyed by name: if pids 10 and 20 are both called Notes, only 20 remains and the badge stored
    // for 10 is not touched.
    std::map<QString, std::int32_t> names;
    for (const auto pid : pids) {
        if (const auto name = localizedName(pid))
            names[*name] = pid;
    }
    if (names.empty())
        return {};

    bool isCacheEmpty = false;
    {
        const std::scoped_lock guard(lock);
        isCacheEmpty = cachedDockElements.empty();
    }
    if (isCacheEmpty)
        rebuildDockCache();

    // Label reads go to the Dock, so they run on a copy; a rebuild on another thread can replace
    // the cache meanwhile without disturbing the loop.
    std::map<QString, AXUIElement> snapshot;
    {
        const std::scoped_lock guard(lock);
        snapshot = cachedDockElements;
    }
    // An empty cache says nothing about single applications, so no badge is removed here, unlike
    // for a name missing from a filled cache below.
    if (snapshot.empty())
        return {};

    std::set<std::int32_t> changed;
    for (const auto& [name, pid] : names) {
        const auto item = snapshot.find(name);
        if (item != snapshot.end()) {
            if (setBadge(pid, statusLabel(item->second)))
                changed.insert(pid);
            continue;
        }
        // Taken only on this branch, as setBadge above locks for itself and would deadlock under a
        // held guard.
        const std::scoped_lock guard(lock);
        if (badges.erase(pid) > 0)
            changed.insert(pid);
    }
    return changed;
}

std::set<std::int32_t> DockBadgeStore::refreshAll(const std::set<std::int32_t>& pids)
{
    if (!hasDock())
        return refreshFromLauncherEntries({pids.begin(), pids.end()});
    std::set<std::int32_t> changed;
    for (const auto pid : pids) {
        const auto name = localizedName(pid);
        if (!name)
            continue;
        auto element = cachedElement(*name);
        if (!element) {
            // With several missing names, the first successful rebuild makes the calls for the
            // others return early until rebuildInterval has passed, so one pass does not read the
            // Dock once per pid.
            rebuildDockCache();
            element = cachedElement(*name);
        }
        const bool isChanged = element ? setBadge(pid, statusLabel(*element)) : setBadge(pid, std::nullopt);
        if (isChanged)
            changed.insert(pid);
    }
    return changed;
}

void DockBadgeStore::invalidate()
{
    const std::scoped_lock guard(lock);
    cachedDockElements.clear();
    // The elapsed time then equals the clock reading, which passes the interval test once the
    // clock is past rebuildInterval.
    lastRebuildTime = 0;
}

bool DockBadgeStore::hasDock() const
{
    return dockPID().has_value();
}

void DockBadgeStore::updateLauncherEntry(const lumenfly::LauncherEntryUpdate& update)
{
    const std::scoped_lock guard(lock);
    // The first message for an id creates its entry. If one message gives count 3 and a later one
    // only makes the count visible, the entry holds both and the badge reads "3".
    auto& entry = launcherEntries[update.desktopFileId];
    entry.desktopFileId = update.desktopFileId;
    // Each message carries only what changed.
    const auto keep = [](auto& kept, const auto& given) {
        if (given)
            kept = given;
    };
    keep(entry.count, update.count);
    keep(entry.isCountVisible, update.isCountVisible);
    keep(entry.progress, update.progress);
    keep(entry.isProgressVisible, update.isProgressVisible);
    keep(entry.isUrgent, update.isUrgent);
}

std::optional<QString> DockBadgeStore::launcherBadge(std::int32_t pid) const
{
    const auto application = context.platform.workspace.runningApplication(pid);
    if (!application || !application->bundleIdentifier)
        return std::nullopt;
    const std::scoped_lock guard(lock);
    const auto entry = launcherEntries.find(*application->bundleIdentifier);
    // Visibility that was never given counts as hidden; a visible count of 0 is shown as "0".
    if (entry == launcherEntries.end() || !entry->second.isCountVisible.value_or(false) || !entry->second.count)
        return std::nullopt;
    return QString::number(*entry->second.count);
}

std::set<std::int32_t> DockBadgeStore::refreshFromLauncherEntries(const std::vector<std::int32_t>& pids)
{
    std::set<std::int32_t> changed;
    for (const auto pid : pids) {
        // A process that is gone keeps its badge until it is removed.
        if (!context.platform.workspace.runningApplication(pid))
            continue;
        if (setBadge(pid, launcherBadge(pid)))
            changed.insert(pid);
    }
    return changed;
}

std::optional<AXUIElement> DockBadgeStore::cachedElement(const QString& name) const
{
    const std::scoped_lock guard(lock);
    const auto found = cachedDockElements.find(name);
    return found == cachedDockElements.end() ? std::nullopt : std::optional(found->second);
}

bool DockBadgeStore::setBadge(std::int32_t pid, const std::optional<QString>& text)
{
    const std::scoped_lock guard(lock);
    const auto old = badges.find(pid);
    if (!text) {
        if (old == badges.end())
            return false;
        badges.erase(old);
        return true;
    }
    // Going from "3" to "3" reports no change, from "3" to "4" a change, so callers hear only of
    // real differences.
    if (old != badges.end() && old->second == *text)
        return false;
    badges[pid] = *text;
    return true;
}

void DockBadgeStore::rebuildDockCache()
{
    {
        const std::scoped_lock guard(lock);
        if (now() - lastRebuildTime < rebuildInterval)
            return;
    }
    // Read before the lock is taken: a Dock slow to answer must not hold up the main thread's reads.
    auto items = readDockItems();
    if (!items)
        return;
    const std::scoped_lock guard(lock);
    // Stamped after the read, so a slow Dock does not use up the interval; a failed read returns
    // earlier and leaves the next call free to try again.
    lastRebuildTime = now();
    cachedDockElements = std::move(*items);
}

bool DockBadgeStore::isLockFreeForTesting() const
{
    // Asked from another thread, as trying a lock the caller holds is not allowed.
    bool isFree = false;
    std::thread([this, &isFree] {
        if (lock.try_lock()) {
            isFree = true;
            lock.unlock();
        }
    }).join();
    return isFree;
}

std::optional<QString> DockBadgeStore::localizedName(std::int32_t pid) const
{
    const auto application = context.platform.workspace.runningApplication(pid);
    if (!application)
        return std::nullopt;
    return application->localizedName;
}

std::optional<QString> DockBadgeStore::statusLabel(const AXUIElement& item)
{
    const auto label = item.stringAttribute(QStringLiteral("AXStatusLabel"));
    return label ? *label : std::nullopt;
}

std::optional<std::int32_t> DockBadgeStore::dockPID() const
{
    for (const auto& application : context.platform.workspace.runningApplications()) {
        if (application.bundleIdentifier == dockBundleIdentifier)
            return application.pid;
    }
    return std::nullopt;
}

std::optional<std::map<QString, AXUIElement>> DockBadgeStore::readDockItems() const
{
    const auto dock = dockPID();
    if (!dock)
        return std::nullopt;

    auto& accessibility = context.platform.accessibility;
    const auto children = AXUIElement::application(accessibility, *dock).children();
    if (!children || !*children)
        return std::nullopt;
    std::optional<AXUIElement> list;
    for (const auto& child : **children) {
        const auto role = child.role();
        if (role && *role && **role == QLatin1String("AXList")) {
            list = child;
            break;
        }
    }
    // No result, rather than an empty map, is what makes rebuildDockCache keep the old items.
    if (!list)
        return std::nullopt;
    const auto items = list->children();
    if (!items || !*items)
        return std::nullopt;

    std::map<QString, AXUIElement> byTitle;
    for (const auto& item : **items) {
        const auto subrole = item.subrole();
        if (!subrole || !*subrole || **subrole != QLatin1String("AXApplicationDockItem"))
            continue;
        const auto title = item.title();
        // Items without a readable title are left out; of two items with one title, the later
        // replaces the earlier.
        if (title && *title)
            byTitle[**title] = item;
    }
    return byTitle;
}

double DockBadgeStore::now() const
{
    return context.executor.clock().continuous().count();
}

} // namespace glassmith
