/*
 * Lists the running applications as tiles and carries out what the user does with a tile. refresh
 * merges processes by bundle identifier, ranks the results by last activation and then by name,
 * and replaces all items at once. Each tile carries its process id as text in userData; activate
 * and perform parse it back through processID and do nothing when it is malformed. No process list
 * is kept between calls.
 */
#include "providers/apps/ActiveAppsProvider.h"

#include "providers/ApplicationEntry.h"
#include "runtime/Observation.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace lumenfly {

namespace {

const QString tilePrefix = QStringLiteral("app-");

} // namespace

ActiveAppsProvider::ActiveAppsProvider(WorkspaceClient& workspace, RecencyProvider recencyProvider)
    : workspace(workspace)
    , recencyProvider(std::move(recencyProvider))
{
    // Case-insensitive but not numeric: "App 10" comes before "App 2", as a plain name order has it.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void ActiveAppsProvider::refresh()
{
    assertOnMainThread();
    struct Ranked {
        WallTime lastActive;
        RunningAppInfo app;
        std::vector<std::int32_t> pids;
    };
    std::vector<Ranked> ranked;
    QHash<QString, std::size_t> byBundleID;
    for (auto& app : workspace.regularApps()) {
        const auto recency = recencyProvider ? recencyProvider(app.pid) : std::nullopt;
        // A process never seen active gets the earliest possible time, so it sorts after the ones
        // with a known time and ties with its like, which the name then decides.
        const WallTime lastActive = recency.value_or(WallTime::min());
        if (app.bundleID) {
            // If processes 10 and 20 share an identifier, the tile stays "app-10" but takes the
            // later time of the two and counts as active if either is. Applications without an
            // identifier are never merged.
            if (const auto found = byBundleID.constFind(*app.bundleID); found != byBundleID.constEnd()) {
                Ranked& shown = ranked[*found];
                shown.lastActive = std::max(shown.lastActive, lastActive);
                shown.app.isActive = shown.app.isActive || app.isActive;
                shown.pids.push_back(app.pid);
                continue;
            }
            // The current size is the index the entry is about to get from push_back below.
            byBundleID.insert(*app.bundleID, ranked.size());
        }
        const std::int32_t pid = app.pid;
        ranked.push_back({lastActive, std::move(app), {pid}});
    }
    // The sort is stable, so entries equal in both time and name keep the workspace's order.
    std::ranges::stable_sort(ranked, [this](const Ranked& a, const Ranked& b) {
        if (a.lastActive != b.lastActive)
            return a.lastActive > b.lastActive;
        return collator.compare(a.app.localizedName, b.app.localizedName) < 0;
    });
    std::vector<RowItem> tiles;
    tiles.reserve(ranked.size());
    for (const auto& entry : ranked) {
        RowItem tile = makeItem(entry.app);
        // The bundle's own icon is preferred. Failing that, the merged processes are asked in turn
        // until one has an icon.
        for (auto pid = entry.pids.begin(); !tile.iconImage && pid != entry.pids.end(); ++pid)
            tile.iconImage = workspace.applicationIcon(*pid);
        tiles.push_back(std::move(tile));
    }
    setItems(std::move(tiles));
}

RowItem ActiveAppsProvider::makeItem(const RunningAppInfo& app)
{
    RowItem item;
    item.id = tilePrefix + QString::number(app.pid);
    item.title = app.localizedName;
    item.subtitle = app.bundleID;
    item.iconImage = applicationIcon(app.bundleURL);
    item.userData = QString::number(app.pid);
    return item;
}

std::optional<std::int32_t> ActiveAppsProvider::processID(const RowItem& item)
{
    if (!item.userData)
        return std::nullopt;
    QStringView text = *item.userData;
    bool isNegative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        isNegative = text.front() == u'-';
        text = text.mid(1);
    }
    // Refuses an empty text as well as a lone sign.
    if (text.isEmpty())
        return std::nullopt;
    // One past the largest magnitude, so that the negative end of the range is reachable too.
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    for (const QChar character : text) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (character.unicode() - u'0');
        // Checking after each digit stops a long number early, so the 64-bit magnitude cannot
        // overflow however many digits follow.
        if (magnitude > limit)
            return std::nullopt;
    }
    const std::int64_t value = isNegative ? -magnitude : magnitude;
    // "2147483648" passes the limit above and is refused here, while "-2147483648" is the smallest
    // valid value and gets through.
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(value);
}

void ActiveAppsProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    if (const auto pid = processID(item))
        workspace.activate(*pid);
}

void ActiveAppsProvider::perform(RowAction action, const RowItem& item)
{
    assertOnMainThread();
    const auto pid = processID(item);
    if (!pid)
        return;
    switch (action) {
    case RowAction::quitApp:
        workspace.terminate(*pid);
        return;
    case RowAction::openInFinder: {
        // The tile may be older than the application's exit, so the list is asked again.
        const auto apps = workspace.regularApps();
        const auto found = std::ranges::find(apps, *pid, &RunningAppInfo::pid);
        // An application that has quit, or one without a bundle URL, is quietly skipped.
        if (found != apps.end() && found->bundleURL)
            workspace.reveal(*found->bundleURL);
        return;
    }
    default:
        return;
    }
}

} // namespace lumenfly
