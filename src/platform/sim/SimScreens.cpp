#include "platform/sim/SimScreens.h"

namespace lumenfly {

SimScreens::SimScreens()
{
    displays.push_back({
        .identifier = QStringLiteral("sim-1"),
        .localizedName = QStringLiteral("Built-in Display"),
        .frame = RectF(0, 0, 1440, 900),
        .visibleFrame = RectF(0, 0, 1440, 875),
        .backingScaleFactor = 2,
    });
}

std::optional<Screen> SimScreens::mainScreen() const
{
    if (!mainIndex || *mainIndex >= displays.size())
        return std::nullopt;
    return displays[*mainIndex];
}

void SimScreens::setScreens(std::vector<Screen> list)
{
    displays = std::move(list);
    mainIndex = 0;
}

} // namespace lumenfly
