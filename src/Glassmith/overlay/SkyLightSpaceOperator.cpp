/*
 * Creates a window-server Space through the bridge and moves windows into it. moveWindow() asks
 * ensureSpace() for the Space each time, so the first call makes it and later ones get the stored
 * id.
 */
#include "Glassmith/overlay/SkyLightSpaceOperator.h"

namespace glassmith {

SkyLightSpaceOperator::SkyLightSpaceOperator(ModuleContext& context)
    : context(context), bridge(context), connection(bridge.mainConnectionID())
{
}

std::optional<std::uint64_t> SkyLightSpaceOperator::ensureSpace()
{
    if (space)
        return space;
    bridge.loadSkyLight();
    const SkyLight skyLight = bridge.skyLight();
    // A missing spaceCreate gives 0 as well, so it ends in the same failure as a refused creation.
    const std::uint64_t created = skyLight.spaceCreate ? skyLight.spaceCreate(connection, 1, 0) : 0;
    if (created == 0) {
        context.logger.error(QStringLiteral("SkyLightSpace: failed to create space"));
        return std::nullopt;
    }
    if (skyLight.spaceSetAbsoluteLevel)
        skyLight.spaceSetAbsoluteLevel(connection, created, spaceLevel);
    bridge.skyLightShowSpaces(connection, {created});
    // Stored only once created, levelled and shown, since a stored id skips all these steps next
    // time.
    space = created;
    context.logger.info(QStringLiteral("SkyLightSpace: created space %1 at level %2").arg(created).arg(spaceLevel));
    return space;
}

void SkyLightSpaceOperator::moveWindow(std::uint32_t window)
{
    const auto target = ensureSpace();
    if (!target)
        return;
    bridge.skyLightMoveWindows(connection, *target, {window});
    context.logger.debug(QStringLiteral("SkyLightSpace: moved window %1 to space %2").arg(window).arg(*target));
}

} // namespace glassmith
