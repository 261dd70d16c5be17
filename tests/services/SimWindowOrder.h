#pragma once

#include "Glassmith/discovery/SkyLight.h"
#include "platform/sim/SimDesktop.h"
#include "services/SkyLightLoader.h"

#include <algorithm>

namespace lumenfly::test {

// The stacking order of the asked Spaces, as the private call gives it, from the simulated
// window server. The desktop outlives the installed symbol.
inline void installSimWindowOrder(SimDesktop& desktop)
{
    auto& libraries = desktop.privateLibraries();
    const QString& path = glassmith::SkyLight::path;
    libraries.addLibrary(path);
    libraries.addSymbol(path, QStringLiteral("CGSCopyWindowsWithOptionsAndTags"),
        SkyLightLoader::CopyWindowsWithOptionsAndTags([&desktop](std::int32_t connection, std::int32_t, const PValue& spaces,
                                                          std::uint32_t, std::uint64_t*, std::uint64_t*) {
            auto& server = desktop.windows();
            const auto list = server.copyWindowList(WindowListOption::all, 0);
            if (!list)
                return std::optional<PValue>();
            PValue::Array order;
            for (const auto& entry : *list->array()) {
                const PValue& number = entry[WindowInfoKey::number];
                const auto windowSpaces = server.copySpacesForWindows(connection, 7, PValue(PValue::Array {number}));
                const bool isOnAsked = std::ranges::any_of(*windowSpaces->array(), [&spaces](const PValue& space) {
                    return std::ranges::find(*spaces.array(), space) != spaces.array()->end();
                });
                if (isOnAsked)
                    order.push_back(number);
            }
            return std::optional(PValue(std::move(order)));
        }));
}

} // namespace lumenfly::test
