/*
 * Reads Spaces and window stacking from the window server over the connection fetched at
 * construction. managedDisplaySpaces asks afresh on each call and hands the display dictionaries
 * to spaceIDs, currentSpaceIDs and spaceCatalog, so no answer is kept between calls.
 * sortedByWindowOrder queries with a list of Space identifiers and ranks the caller's windows by
 * their place in the answer. spaceCatalog leaves the parsing to SpaceCatalog and turns to the
 * stored preferences when the live answer yields no Space.
 */
#include "services/SkyLightWindowService.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowServerBridge.h"
#include "platform/UserDefaults.h"
#include "platform/WindowServer.h"
#include "services/SkyLightLoader.h"

#include <algorithm>
#include <map>

namespace lumenfly {

namespace {

// Every window on the given Spaces, of every owner and level.
constexpr std::uint32_t allWindowsOptions = 7;
// Where a window the window server does not list sorts.
constexpr std::size_t unlistedIndex = 9999;

// All or nothing: one entry that is no number, or lies outside 32 bits, empties the whole result,
// so a malformed answer never gives a partial order.
std::vector<std::uint32_t> windowNumbers(const std::optional<PValue>& answer)
{
    const PValue::Array* list = answer ? answer->array() : nullptr;
    if (!list)
        return {};
    std::vector<std::uint32_t> numbers;
    numbers.reserve(list->size());
    for (const auto& entry : *list) {
        const auto number = entry.toInt();
        if (!number || *number < 0 || *number > 0xFFFFFFFFll)
            return {};
        numbers.push_back(std::uint32_t(*number));
    }
    return numbers;
}

} // namespace

// The bridge is a temporary used just to read the connection. The context and the loader are held
// by reference and must outlive the service.
SkyLightWindowService::SkyLightWindowService(glassmith::ModuleContext& context, const SkyLightLoader& loader)
    : connection(glassmith::WindowServerBridge(context).mainConnectionID())
    , context(context)
    , loader(loader)
{
}

PValue::Array SkyLightWindowService::managedDisplaySpaces() const
{
    const auto answer = context.platform.windowServer.copyManagedDisplaySpaces(connection);
    const PValue::Array* displays = answer ? SpaceCatalog::dictionaries(*answer) : nullptr;
    // The list points into the local answer, so it is copied out before that answer is destroyed.
    return displays ? *displays : PValue::Array {};
}

std::vector<std::uint64_t> SkyLightWindowService::spaceIDs() const
{
    std::vector<std::uint64_t> identifiers;
    for (const auto& display : managedDisplaySpaces()) {
        const PValue::Array* spaces = SpaceCatalog::dictionaries(display["Spaces"]);
        if (!spaces)
            continue;
        for (const auto& space : *spaces) {
            // A Space without a readable id64 is left out; there is no second key to try here,
            // unlike in SpaceCatalog::fromDisplays.
            if (const auto found = SpaceCatalog::identifier(space["id64"]))
                identifiers.push_back(*found);
        }
    }
    return identifiers;
}

std::vector<glassmith::CapturedWindow> SkyLightWindowService::sortedByWindowOrder(std::vector<glassmith::CapturedWindow> windows,
    const std::optional<std::vector<std::uint64_t>>& spaces) const
{
    const auto& copyWindows = loader.copyWindowsWithOptionsAndTags();
    // Without the private call there is no order to apply, so the windows go back as they came.
    if (!copyWindows)
        return windows;
    const std::vector<std::uint64_t> identifiers = spaces ? *spaces : spaceIDs();
    PValue::Array spaceNumbers;
    spaceNumbers.reserve(identifiers.size());
    for (auto identifier : identifiers)
        spaceNumbers.emplace_back(static_cast<long long>(identifier));
    std::uint64_t setTags = 0;
    std::uint64_t clearTags = 0;
    // A failed or malformed answer becomes an empty order; every window then ranks as unlisted and
    // the input order stands.
    const auto order = windowNumbers(copyWindows(connection, 0, PValue(std::move(spaceNumbers)), allWindowsOptions, &setTags, &clearTags));

    std::map<std::uint32_t, std::size_t> indexByWindow;
    for (std::size_t index = 0; index < order.size(); ++index)
        indexByWindow.insert_or_assign(order[index], index);
    const auto indexOf = [&indexByWindow](const glassmith::CapturedWindow& window) {
        const auto found = indexByWindow.find(window.id);
        return found == indexByWindow.end() ? unlistedIndex : found->second;
    };
    // Unlisted windows share one index, so the stable sort keeps their order. With an answer of
    // 30, 10 the input 10, 99, 30 becomes 30, 10, 99.
    std::ranges::stable_sort(windows, [&indexOf](const auto& left, const auto& right) { return indexOf(left) < indexOf(right); });
    return windows;
}

std::set<std::uint64_t> SkyLightWindowService::currentSpaceIDs() const
{
    std::set<std::uint64_t> current;
    for (const auto& display : managedDisplaySpaces()) {
        const PValue& shown = display["Current Space"];
        if (!shown.dictionary())
            continue;
        if (const auto found = SpaceCatalog::identifier(shown["id64"]))
            current.insert(*found);
    }
    return current;
}

SpaceCatalog SkyLightWindowService::spaceCatalog() const
{
    SpaceCatalog catalog = SpaceCatalog::fromDisplays(managedDisplaySpaces());
    // The stored configuration belongs to another preferences domain, so an empty catalog is final
    // when such domains cannot be read.
    if (!catalog.allSpaceIDs.empty() || !context.platform.defaults.readsOtherDomains())
        return catalog;
    return SpaceCatalog::fromDisplays(storedDisplayConfiguration());
}

PValue::Array SkyLightWindowService::storedDisplayConfiguration() const
{
    const UserDefaults* spaces = context.platform.defaults.suite(QStringLiteral("com.apple.spaces"));
    if (!spaces)
        return {};
    const auto configuration = spaces->object(QStringLiteral("SpacesDisplayConfiguration"));
    if (!configuration || !configuration->dictionary())
        return {};
    const PValue& management = (*configuration)["Management Data"];
    if (!management.dictionary())
        return {};
    const PValue::Array* monitors = SpaceCatalog::dictionaries(management["Monitors"]);
    return monitors ? *monitors : PValue::Array {};
}

} // namespace lumenfly
