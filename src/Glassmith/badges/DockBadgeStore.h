#pragma once

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/AXUIElement.h"
#include "platform/LauncherEntries.h"

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace glassmith {

// The text the Dock shows on each application's icon, read from the Dock's accessibility tree,
// and a cache of the Dock's application items by title. Where no Dock runs, as on Linux desktops,
// the refreshes take instead the count each application last gave its launcher entry, by its
// desktop file id. Usable from any thread; the refreshes block on the Dock and belong on the
// module's badge queue. No accessibility call is made while the lock is held, so readers on the
// main thread never wait for the Dock.
class DockBadgeStore {
public:
    static constexpr double rebuildInterval = 2.0;

    explicit DockBadgeStore(ModuleContext& context);
    DockBadgeStore(const DockBadgeStore&) = delete;
    DockBadgeStore& operator=(const DockBadgeStore&) = delete;

    std::optional<QString> badge(std::int32_t pid) const;
    void removeBadge(std::int32_t pid);
    // Whether the stored badge changed. Rebuilds the cache when the application has no item in it.
    bool refresh(std::int32_t pid);
    // The pids whose stored badge changed. Rebuilds the cache only when it is empty; of two
    // applications with one name, only the later one is read.
    std::set<std::int32_t> refreshBadges(const std::vector<std::int32_t>& pids);
    // Every pid as refresh does; the pids whose stored badge changed.
    std::set<std::int32_t> refreshAll(const std::set<std::int32_t>& pids);
    // The next rebuild runs at once.
    void invalidate();

    // Whether a Dock runs that the refreshes can read.
    bool hasDock() const;
    // Keeps what the update changed; the badges follow at the next refresh.
    void updateLauncherEntry(const lumenfly::LauncherEntryUpdate& update);
    // The count the application's launcher entry shows, as text; nothing while it shows none.
    std::optional<QString> launcherBadge(std::int32_t pid) const;

    // Steps of the refreshes.
    std::optional<AXUIElement> cachedElement(const QString& name) const;
    // Whether the stored badge changed; no text removes it.
    bool setBadge(std::int32_t pid, const std::optional<QString>& text);
    // At most once per rebuildInterval unless invalidated; a Dock that cannot be read leaves the
    // cache as it was.
    void rebuildDockCache();

    // Whether another thread could take the lock right now.
    bool isLockFreeForTesting() const;

private:
    std::optional<QString> localizedName(std::int32_t pid) const;
    // A failed read counts as no label.
    static std::optional<QString> statusLabel(const AXUIElement& item);
    std::optional<std::int32_t> dockPID() const;
    std::optional<std::map<QString, AXUIElement>> readDockItems() const;
    std::set<std::int32_t> refreshFromLauncherEntries(const std::vector<std::int32_t>& pids);
    double now() const;

    ModuleContext& context;
    std::map<std::int32_t, QString> badges;
    // Guards the other three fields.
    mutable std::mutex lock;
    std::map<QString, AXUIElement> cachedDockElements;
    // Seconds of the continuous clock; 0 when never rebuilt or invalidated.
    double lastRebuildTime = 0;
    // Every property each desktop file id's entry was given, merged.
    std::map<QString, lumenfly::LauncherEntryUpdate> launcherEntries;
};

} // namespace glassmith
