#include "services/AccessibilityService.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "platform/UserDefaults.h"
#include "platform/WindowServer.h"
#include "services/SkyLightLoader.h"
#include "services/SkyLightWindowService.h"

#include <algorithm>
#include <limits>
#include <map>

namespace lumenfly {

namespace {

// Every window on the given Spaces, of every owner and level.
constexpr std::uint32_t allWindowsOptions = 7;
constexpr std::uint32_t allSpacesMask = 7;
constexpr double minimumWidth = 100;
constexpr double minimumHeight = 60;

const QString unknownTitle = QStringLiteral("Unknown");

bool passesMinimizedFilter(const glassmith::CapturedWindow& window, bool includeMinimized)
{
    return includeMinimized || !window.isMinimized;
}

// Too small for a tile, unless it is minimised: its recorded size then says nothing useful.
bool passesSizeFilter(const glassmith::CapturedWindow& window)
{
    if (window.isMinimized)
        return true;
    const RectF bounds = window.bounds.standardized();
    return bounds.size.width >= minimumWidth && bounds.size.height >= minimumHeight;
}

// The list weeds out windows the module still holds after they went; minimised ones stay listable
// whatever the window server says of them.
bool passesWindowServerFilter(const glassmith::CapturedWindow& window, const std::set<std::uint32_t>& listed)
{
    return window.isMinimized || listed.contains(window.id);
}

// Sheets, palettes and other helper windows make no tile of their own; an unreadable subrole
// gives the window the benefit of the doubt.
bool hasTileSubrole(const glassmith::CapturedWindow& window)
{
    const auto subrole = window.axElement.subrole();
    if (!subrole || !*subrole)
        return true;
    return **subrole == QLatin1String("AXStandardWindow") || **subrole == QLatin1String("AXDialog");
}

std::optional<std::uint32_t> frontWindowID(const std::vector<glassmith::CapturedWindow>& ordered)
{
    const auto front = std::ranges::find_if(ordered, [](const auto& window) { return !window.isMinimized; });
    return front == ordered.end() ? std::nullopt : std::optional(front->id);
}

WindowInfo infoFor(const glassmith::CapturedWindow& window, QString title, std::optional<std::uint32_t> frontID)
{
    WindowInfo info;
    info.id = window.id;
    info.title = std::move(title);
    info.frame = window.bounds;
    info.isMinimized = window.isMinimized;
    info.isActive = frontID == window.id;
    info.pid = window.ownerPID;
    info.capturedWindow = window;
    return info;
}

} // namespace

AccessibilityService::AccessibilityService(std::shared_ptr<glassmith::Glassmith> facade,
    const SkyLightWindowService& skyLight, const SkyLightLoader& loader)
    : facade(std::move(facade))
    , skyLight(skyLight)
    , loader(loader)
{
}

bool AccessibilityService::showsMinimizedWindows() const
{
    const auto stored = facade->context.platform.defaults.standard().object(QStringLiteral("showMinimizedWindows"));
    // The platform stores flags as Booleans or as 0 and 1.
    return stored ? stored->toBool().value_or(true) : true;
}

std::set<std::uint32_t> AccessibilityService::listedWindowNumbers() const
{
    const auto list = facade->context.platform.windowServer.copyWindowList(WindowListOption::excludeDesktopElements, 0);
    const PValue::Array* entries = list ? list->array() : nullptr;
    if (!entries)
        return {};
    std::set<std::uint32_t> numbers;
    for (const auto& entry : *entries) {
        if (!entry.dictionary())
            return {};
        const auto number = entry[WindowInfoKey::number].toInt();
        if (number && *number >= 0 && *number <= std::numeric_limits<std::uint32_t>::max())
            numbers.insert(std::uint32_t(*number));
    }
    return numbers;
}

std::optional<std::set<std::uint32_t>> AccessibilityService::windowNumbersOnCurrentSpaces() const
{
    const auto& copyWindows = loader.copyWindowsWithOptionsAndTags();
    if (!copyWindows)
        return std::nullopt;
    PValue::Array spaces;
    for (auto space : skyLight.currentSpaceIDs())
        spaces.emplace_back(static_cast<long long>(space));
    std::uint64_t setTags = 0;
    std::uint64_t clearTags = 0;
    const auto answer = copyWindows(skyLight.connection, 0, PValue(std::move(spaces)), allWindowsOptions, &setTags, &clearTags);
    const PValue::Array* list = answer ? answer->array() : nullptr;
    if (!list)
        return {};
    std::set<std::uint32_t> numbers;
    for (const auto& entry : *list) {
        const auto number = entry.toInt();
        if (!number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max())
            return {};
        numbers.insert(std::uint32_t(*number));
    }
    return numbers;
}

std::vector<std::uint64_t> AccessibilityService::spacesOfWindow(std::uint32_t window) const
{
    const auto answer = facade->context.platform.windowServer.copySpacesForWindows(skyLight.connection, allSpacesMask,
        PValue(PValue::Array {PValue(static_cast<long long>(window))}));
    const PValue::Array* list = answer ? answer->array() : nullptr;
    if (!list)
        return {};
    std::vector<std::uint64_t> spaces;
    for (const auto& entry : *list) {
        const auto space = entry.toInt();
        if (!space)
            return {};
        spaces.push_back(std::uint64_t(*space));
    }
    return spaces;
}

QCoro::Task<std::vector<WindowInfo>> AccessibilityService::allWindows(bool includeMinimized)
{
    const auto listed = listedWindowNumbers();
    std::vector<glassmith::CapturedWindow> survivors;
    for (auto& window : facade->allWindows()) {
        if (passesMinimizedFilter(window, includeMinimized) && passesSizeFilter(window) && passesWindowServerFilter(window, listed))
            survivors.push_back(std::move(window));
    }
    const auto ordered = skyLight.sortedByWindowOrder(std::move(survivors));
    const auto onCurrentSpaces = windowNumbersOnCurrentSpaces();
    const std::set<std::uint64_t> currentSpaces = onCurrentSpaces ? std::set<std::uint64_t>() : skyLight.currentSpaceIDs();
    const auto frontID = frontWindowID(ordered);

    const auto& workspace = facade->context.platform.workspace;
    std::map<std::int32_t, std::optional<QString>> nameByPID;
    std::vector<WindowInfo> infos;
    infos.reserve(ordered.size());
    for (const auto& window : ordered) {
        auto name = nameByPID.find(window.ownerPID);
        if (name == nameByPID.end()) {
            const auto application = workspace.runningApplication(window.ownerPID);
            name = nameByPID.emplace(window.ownerPID, application ? application->localizedName : std::nullopt).first;
        }
        auto info = infoFor(window, window.title.value_or(name->second.value_or(unknownTitle)), frontID);
        // Without the listing call, by the window server's Spaces of the window, as for one
        // application: a window of unknown Spaces is taken to be here.
        if (onCurrentSpaces) {
            info.isOnAnotherSpace = !window.isMinimized && !onCurrentSpaces->contains(window.id);
        } else {
            const auto spaces = spacesOfWindow(window.id);
            info.isOnAnotherSpace = !window.isMinimized && !spaces.empty()
                && std::ranges::none_of(spaces, [&currentSpaces](auto space) { return currentSpaces.contains(space); });
        }
        infos.push_back(std::move(info));
    }
    co_return infos;
}

QCoro::Task<std::vector<WindowInfo>> AccessibilityService::windowsOfApplication(RunningApplication app,
    std::optional<bool> includeMinimized)
{
    const bool withMinimized = includeMinimized.value_or(showsMinimizedWindows());
    tasks.start([facade = facade, app](CancellationToken) -> QCoro::Task<> {
        auto refresh = facade->refreshPreviews(app);
        co_await std::move(refresh);
    });
    const auto listed = listedWindowNumbers();

    std::vector<glassmith::CapturedWindow> survivors;
    for (auto& window : facade->windowsForApplication(app)) {
        if (passesMinimizedFilter(window, withMinimized) && passesSizeFilter(window) && hasTileSubrole(window)
            && passesWindowServerFilter(window, listed))
            survivors.push_back(std::move(window));
    }
    const SpaceCatalog catalog = skyLight.spaceCatalog();
    const auto ordered = skyLight.sortedByWindowOrder(std::move(survivors),
        catalog.allSpaceIDs.empty() ? std::nullopt : std::optional(catalog.allSpaceIDs));
    const std::set<std::uint64_t> currentSpaces = catalog.currentSpaceIDs.empty() ? skyLight.currentSpaceIDs() : catalog.currentSpaceIDs;
    const auto frontID = frontWindowID(ordered);

    std::vector<WindowInfo> infos;
    infos.reserve(ordered.size());
    for (const auto& window : ordered) {
        auto info = infoFor(window, window.title.value_or(app.localizedName.value_or(unknownTitle)), frontID);
        info.spaces = spacesOfWindow(window.id);
        info.isOnAnotherSpace = !info.spaces.empty()
            && std::ranges::none_of(info.spaces, [&currentSpaces](auto space) { return currentSpaces.contains(space); });
        if (info.isOnAnotherSpace)
            info.spaceKind = SpaceCatalog::kindForSpaces(info.spaces, catalog.kindBySpaceID);
        infos.push_back(std::move(info));
    }
    co_return groupBySpace(std::move(infos));
}

std::vector<WindowInfo> AccessibilityService::groupBySpace(std::vector<WindowInfo> windows)
{
    std::vector<WindowInfo> grouped;
    grouped.reserve(windows.size());
    std::vector<std::pair<std::int64_t, std::size_t>> elsewhere;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        if (!windows[index].isOnAnotherSpace) {
            grouped.push_back(windows[index]);
            continue;
        }
        const auto& kind = windows[index].spaceKind;
        const std::int64_t key = kind && kind->desktopNumber ? *kind->desktopNumber : std::numeric_limits<std::int64_t>::max();
        elsewhere.emplace_back(key, index);
    }
    std::ranges::sort(elsewhere);
    for (const auto& [key, index] : elsewhere)
        grouped.push_back(std::move(windows[index]));
    return grouped;
}

} // namespace lumenfly
