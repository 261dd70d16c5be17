/*
 * Turns the accessibility service's window listing into tiles and lets a tile bring its window
 * forward or close it. refresh() starts a task that awaits the listing and hands it to apply(),
 * which fills the lookup and the tiles from the same list under the same ids. Later calls bring
 * back a tile's id and find the window through that lookup, so an id it does not hold does
 * nothing. The coroutines capture this and test their token after the await, before they touch a
 * member.
 */
#include "providers/windows/AppWindowsProvider.h"

#include "providers/ApplicationEntry.h"
#include "services/AXBruteForceService.h"
#include "services/WindowActivation.h"

#include <unordered_map>

namespace lumenfly {

namespace {

const QString tilePrefix = QStringLiteral("win-");

// The running applications of one listing, each process looked up at most once however many
// windows it has; the list is taken only when the first window asks. An application's icon is its
// desktop entry's, found by the workspace service where the system names no bundle, else the one
// the workspace has of the process.
class ApplicationsOfListing {
public:
    struct Found {
        std::optional<RunningApplication> app;
        std::optional<QImage> icon;
    };

    ApplicationsOfListing(const Workspace& workspace, const WorkspaceClient& service) : workspace(workspace), service(service) {}

    // The reference stays good while later calls add processes, since an unordered_map does not
    // move its elements when it grows.
    const Found& operator()(std::int32_t pid)
    {
        if (!running) {
            running.emplace();
            for (auto& app : workspace.runningApplications())
                running->emplace(app.pid, std::move(app));
        }
        const auto known = found.find(pid);
        if (known != found.end())
            return known->second;
        // A process missing from the running list is remembered too, with neither application nor
        // icon, so its other windows do not search again.
        Found made;
        if (const auto app = running->find(pid); app != running->end()) {
            // entryOf() runs only for an application without a bundle URL, so the service's list
            // is not taken when no application needs it.
            made.icon = applicationIcon(app->second.bundleURL ? app->second.bundleURL : entryOf(pid));
            if (!made.icon)
                made.icon = workspace.applicationIcon(pid);
            made.app = app->second;
        }
        return found.emplace(pid, std::move(made)).first->second;
    }

private:
    std::optional<QUrl> entryOf(std::int32_t pid)
    {
        if (!entries) {
            entries.emplace();
            // Applications listed without a URL are left out and so give the same empty answer as
            // an unknown process.
            for (const auto& app : service.runningApps()) {
                if (app.bundleURL)
                    entries->emplace(app.pid, *app.bundleURL);
            }
        }
        const auto entry = entries->find(pid);
        return entry == entries->end() ? std::nullopt : std::optional(entry->second);
    }

    const Workspace& workspace;
    const WorkspaceClient& service;
    // Absent means not taken yet; an empty map means taken with nothing in it, and is not taken
    // again.
    std::optional<std::unordered_map<std::int32_t, RunningApplication>> running;
    std::optional<std::unordered_map<std::int32_t, QUrl>> entries;
    std::unordered_map<std::int32_t, Found> found;
};

RowItem makeItem(const WindowInfo& window, const QString& id, const std::optional<RunningApplication>& app,
    const std::optional<QImage>& icon)
{
    const std::optional<QString> appName = app ? app->localizedName : std::nullopt;
    RowItem item;
    item.id = id;
    const QString title = window.title.trimmed();
    // A window titled with blanks only, of an application named "Notes", shows "Notes" as both
    // title and subtitle. With no application known either, the title stays empty.
    item.title = !title.isEmpty() ? title : appName.value_or(QString());
    item.subtitle = appName;
    item.iconImage = icon;
    item.preview = PreviewSource::window(window.id);
    item.userData = id;
    return item;
}

} // namespace

AppWindowsProvider::AppWindowsProvider(WorkspaceClient& workspace, AccessibilityClient& accessibility,
    const Workspace& applications, WindowActivation& activation, const AXBruteForceService& bruteForce)
    : workspace(workspace)
    , accessibility(accessibility)
    , applications(applications)
    , activation(activation)
    , bruteForce(bruteForce)
{
}

AppWindowsProvider::~AppWindowsProvider()
{
    assertOnMainThread();
}

QString AppWindowsProvider::itemID(const WindowInfo& window)
{
    // Process 812 with window 45 gives "win-812-45". The same window keeps its id from one refresh
    // to the next.
    return tilePrefix + QString::number(window.pid) + u'-' + QString::number(window.id);
}

void AppWindowsProvider::refresh()
{
    assertOnMainThread();
    // The older task is not stopped here: it finds its own source cancelled once its listing
    // arrives and leaves without applying it.
    if (listing)
        listing->cancel();
    auto source = std::make_shared<CancellationSource>();
    // Stored before the task starts, because a coroutine that never has to wait would clear it at
    // once; stored afterwards, it would leave isRefreshing() true.
    listing = source;
    tasks.start([this, source](CancellationToken providerGone) -> QCoro::Task<> {
        auto pending = accessibility.allWindows(true);
        const auto list = co_await std::move(pending);
        // The token first: once the provider is gone nothing of it may be touched.
        if (providerGone.isCancelled() || source->isCancelled())
            co_return;
        // Only the task of the newest refresh gets here, so the source it clears is its own.
        // Clearing before apply() means that whoever is told of the new tiles already sees
        // isRefreshing() false.
        listing.reset();
        apply(list);
    });
}

void AppWindowsProvider::apply(const std::vector<WindowInfo>& list)
{
    // Made anew for each listing, so a process that has quit or started since the last one is seen
    // as it is now.
    ApplicationsOfListing applicationOf(applications, workspace);
    Lookup lookup;
    lookup.reserve(qsizetype(list.size()));
    std::vector<RowItem> tiles;
    tiles.reserve(list.size());
    for (const auto& window : list) {
        const QString id = itemID(window);
        lookup.insert(id, window);
        const auto& found = applicationOf(window.pid);
        tiles.push_back(makeItem(window, id, found.app, found.icon));
    }
    // The lookup goes in before the tiles, so whoever reacts to the new items already finds their
    // windows.
    windows.set(std::move(lookup));
    setItems(std::move(tiles));
}

std::optional<WindowInfo> AppWindowsProvider::windowInfoForItemID(const QString& itemID) const
{
    // The caller gets a copy, which stays usable after a later listing replaces the lookup.
    const auto found = lookup().constFind(itemID);
    if (found == lookup().constEnd())
        return std::nullopt;
    return *found;
}

std::optional<WindowInfo> AppWindowsProvider::windowInfoForWindowID(std::uint32_t windowID) const
{
    // In tile order, so that of two entries with one number the shown first wins.
    for (const auto& item : items()) {
        const auto found = lookup().constFind(item.id);
        if (found != lookup().constEnd() && found->id == windowID)
            return *found;
    }
    return std::nullopt;
}

void AppWindowsProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    const auto window = windowInfoForItemID(item.id);
    if (!window)
        return;
    // Asked for afresh, since the application may have quit after the listing was taken; then
    // nothing is activated.
    const auto app = applications.runningApplication(window->pid);
    if (!app)
        return;
    activation.activateWindow(*window, *app);
}

void AppWindowsProvider::perform(RowAction action, const RowItem& item)
{
    assertOnMainThread();
    if (action != RowAction::closeWindow)
        return;
    if (const auto window = windowInfoForItemID(item.id))
        closeWindow(*window);
}

void AppWindowsProvider::closeWindow(const WindowInfo& window)
{
    // The window is captured by value because the caller's own is gone when the search answers.
    // The tile stays until the next refresh, as nothing here changes the items.
    tasks.start([this, window](CancellationToken providerGone) -> QCoro::Task<> {
        // By remote token, which also reaches windows on other Spaces.
        auto finding = bruteForce.elementForWindowID(window.id, window.pid);
        auto element = co_await std::move(finding);
        if (providerGone.isCancelled())
            co_return;
        // Where there are no remote tokens (X11) the application's own list holds every window.
        if (!element)
            element = activation.applicationWindowElement(window, window.pid);
        if (!element)
            co_return;
        const auto button = element->closeButton();
        // The answer may be absent or hold a null button, so both are tested before the press.
        if (button && *button)
            (void)(*button)->performAction(QStringLiteral("AXPress"));
    });
}

} // namespace lumenfly
