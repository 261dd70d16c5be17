/*
 * Fills a window record from facts gathered elsewhere and finds the application that owns it. The
 * record holds only the owner's process ID, so the application's state is read afresh at each
 * lookup.
 */
#include "Glassmith/CapturedWindow.h"

namespace glassmith {

// The cached preview and its timestamp are not among the parameters and start absent.
CapturedWindow::CapturedWindow(std::uint32_t id, std::optional<QString> title, std::optional<QString> ownerBundleID,
    std::int32_t ownerPID, lumenfly::RectF bounds, bool isMinimized, bool isFullscreen, bool isOwnerHidden,
    bool isVisible, std::optional<std::uint32_t> owningDisplayID, std::optional<std::int64_t> desktopSpace,
    lumenfly::WallTime lastInteractionTime, lumenfly::WallTime creationTime, AXUIElement axElement,
    AXUIElement appAxElement, std::optional<AXUIElement> closeButton, std::optional<QString> subrole)
    : id(id)
    , title(std::move(title))
    , ownerBundleID(std::move(ownerBundleID))
    , ownerPID(ownerPID)
    , bounds(bounds)
    , isMinimized(isMinimized)
    , isFullscreen(isFullscreen)
    , isOwnerHidden(isOwnerHidden)
    , isVisible(isVisible)
    , owningDisplayID(owningDisplayID)
    , desktopSpace(desktopSpace)
    , lastInteractionTime(lastInteractionTime)
    , creationTime(creationTime)
    , axElement(axElement)
    , appAxElement(appAxElement)
    , closeButton(closeButton)
    , subrole(std::move(subrole))
{
}

// Goes by process ID, as ownerBundleID may be absent and two running copies of an application can
// share one.
std::optional<lumenfly::RunningApplication> CapturedWindow::ownerApplication(const lumenfly::Workspace& workspace) const
{
    return workspace.runningApplication(ownerPID);
}

} // namespace glassmith
