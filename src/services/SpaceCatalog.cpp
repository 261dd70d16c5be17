/*
 * Turns display dictionaries into a lookup from Space identifier to kind, a flat list of Spaces
 * and the set of Spaces now shown. fromDisplays does the parsing through identifier and
 * dictionaries, which report a wrong shape as absent so that one bad display or field is skipped
 * and the rest survives. kindForSpaces later reads the resulting map to classify a window.
 */
#include "services/SpaceCatalog.h"

#include <algorithm>
#include <cmath>

namespace lumenfly {

namespace {

const QString id64Key = QStringLiteral("id64");
const QString managedSpaceIDKey = QStringLiteral("ManagedSpaceID");

// Whole numbers, and the whole part of a real one, as the system's number objects read.
std::optional<std::int64_t> integerValue(const PValue& value)
{
    if (const auto integer = value.toInt())
        return integer;
    const auto real = value.toDouble();
    // The bound stays just under 2^63, about 9.22e18, because converting a larger real to a 64-bit
    // integer is undefined.
    if (!real || !std::isfinite(*real) || std::fabs(*real) >= 9.2e18)
        return std::nullopt;
    return std::int64_t(*real);
}

} // namespace

std::optional<std::uint64_t> SpaceCatalog::identifier(const PValue& value)
{
    const auto integer = integerValue(value);
    if (!integer)
        return std::nullopt;
    // The bits are kept, so a negative number becomes a large identifier: -1 reads as
    // 18446744073709551615.
    return std::uint64_t(*integer);
}

const PValue::Array* SpaceCatalog::dictionaries(const PValue& value)
{
    const PValue::Array* list = value.array();
    // An empty list passes the test and comes back as a valid pointer, so callers that need
    // entries must check for that themselves.
    if (!list || !std::ranges::all_of(*list, [](const PValue& entry) { return entry.dictionary() != nullptr; }))
        return nullptr;
    return list;
}

SpaceCatalog SpaceCatalog::fromDisplays(const PValue::Array& displays)
{
    SpaceCatalog catalog;
    for (const auto& display : displays) {
        const PValue::Array* spaces = dictionaries(display["Spaces"]);
        if (!spaces || spaces->empty())
            continue;
        std::int64_t desktops = 0;
        for (const auto& space : *spaces) {
            const auto type = integerValue(space["type"]);
            // A missing or unreadable type counts as a desktop. Only desktops advance the number:
            // types 0, 4, 0 give desktop 1, full screen, desktop 2.
            const Kind kind = type && *type != 0 ? Kind::fullScreen() : Kind::desktop(++desktops);
            std::vector<std::uint64_t> identifiers;
            // id64 comes first, so it is the identifier that represents the Space in allSpaceIDs
            // whenever it is readable.
            for (const auto& key : {id64Key, managedSpaceIDKey}) {
                if (const auto found = identifier(space[key]))
                    identifiers.push_back(*found);
            }
            for (auto found : identifiers)
                catalog.kindBySpaceID.insert_or_assign(found, kind);
            if (!identifiers.empty())
                catalog.allSpaceIDs.push_back(identifiers.front());
        }
        const PValue& current = display["Current Space"];
        if (const auto* fields = current.dictionary()) {
            // The second key is tried only when id64 is absent; an id64 that is present but
            // unreadable leaves this display without a current Space.
            const PValue& shown = fields->contains(id64Key) ? current[id64Key] : current[managedSpaceIDKey];
            if (const auto found = identifier(shown))
                catalog.currentSpaceIDs.insert(*found);
        }
    }
    return catalog;
}

std::optional<SpaceCatalog::Kind> SpaceCatalog::kindForSpaces(const std::vector<std::uint64_t>& windowSpaces,
    const std::map<std::uint64_t, Kind>& kindBySpaceID)
{
    bool isKnown = false;
    std::optional<std::int64_t> lowestDesktop;
    for (auto space : windowSpaces) {
        const auto found = kindBySpaceID.find(space);
        if (found == kindBySpaceID.end())
            continue;
        isKnown = true;
        // Full-screen Spaces carry no number and leave the minimum alone: desktop 3, full screen
        // and desktop 2 give desktop 2.
        if (const auto number = found->second.desktopNumber)
            lowestDesktop = lowestDesktop ? std::min(*lowestDesktop, *number) : *number;
    }
    if (!isKnown)
        return std::nullopt;
    return lowestDesktop ? Kind::desktop(*lowestDesktop) : Kind::fullScreen();
}

} // namespace lumenfly
