/*
 * Turns a pinned piece of content into a topmost window that comes and goes with the lock state.
 * enable() stores the content, anchor, screen and rule, then applyVisibility() weighs the rule
 * against the lock observer and calls show() or hide(). Later lock changes take the same path
 * through the subscription. A window is held only while shown: hide() drops it but keeps its frame
 * and the content, from which show() builds the next one.
 */
#include "Glassmith/overlay/OverlayManager.h"

#include "Glassmith/overlay/ScreenLockObserver.h"
#include "Glassmith/overlay/SkyLightSpaceOperator.h"
#include "runtime/SubscribeOnMain.h"

#include <algorithm>

namespace glassmith {

OverlayManager::OverlayManager(ModuleContext& context, lumenfly::TopmostWindowFactory& windows,
    ScreenLockObserver& lockObserver, SkyLightSpaceOperator& spaceOperator)
    : context(context), windows(windows), lockObserver(lockObserver), spaceOperator(spaceOperator)
{
    lockStateChanges = lumenfly::subscribeOnMain<bool>(context.executor, lockObserver.events(), [this](const bool&) {
        applyVisibility();
    });
}

// lockStateChanges is declared last and so destroyed first, before the window and content that its
// callback works on.
OverlayManager::~OverlayManager() = default;

void OverlayManager::enable(std::shared_ptr<lumenfly::OverlayContent> content, const OverlayAnchor& anchor,
    OverlayVisibility visibility, std::optional<lumenfly::Screen> screen)
{
    // Without this, show() would find the old window and return early, and the old remembered
    // frame would win over the new anchor.
    reset();
    pinnedContent = std::move(content);
    // If there is no main screen yet, this stays empty and show() looks again.
    this->screen = screen ? std::move(screen) : context.platform.screens.mainScreen();
    this->anchor = anchor;
    shownWhen = visibility;
    isEnabled = true;
    context.logger.info(QStringLiteral("Overlay: enabled (") + lumenfly::rawValue(visibility) + u')');
    applyVisibility();
}

void OverlayManager::disable()
{
    reset();
    context.logger.info(QStringLiteral("Overlay: disabled"));
}

void OverlayManager::reset()
{
    // Must come before lastFrame is cleared, since hide() writes the closing window's frame there.
    hide();
    pinnedContent.reset();
    screen.reset();
    lastFrame.reset();
    isEnabled = false;
}

void OverlayManager::applyVisibility()
{
    if (!isEnabled.get())
        return;
    const bool isLocked = lockObserver.isLocked();
    switch (shownWhen) {
    case OverlayVisibility::always:
        show();
        break;
    case OverlayVisibility::lockScreenOnly:
        isLocked ? show() : hide();
        break;
    case OverlayVisibility::unlockedOnly:
        isLocked ? hide() : show();
        break;
    }
}

void OverlayManager::show()
{
    if (!pinnedContent || overlayWindow)
        return;
    auto target = screen;
    if (!target)
        target = context.platform.screens.mainScreen();
    if (!target) {
        const auto all = context.platform.screens.screens();
        if (all.empty())
            return;
        target = all.front();
    }
    const auto size = pinnedContent->fittingSize();
    // The anchor counts only for the first showing after enable(); later ones reuse the remembered
    // frame. Content that reports no size still gets a window of 1 by 1.
    const auto frame = lastFrame
        ? *lastFrame
        : frameForAnchor(anchor, *target, std::max(1.0, size.width), std::max(1.0, size.height));

    auto window = windows.create(frame, lumenfly::TopmostWindowConfiguration {}, pinnedContent);
    // overlayWindow stays empty, so a later call can try again.
    if (!window)
        return;
    // The lock screen is no place to drag things about.
    if (shownWhen == OverlayVisibility::lockScreenOnly)
        window->setMovable(false);
    window->orderFrontRegardless();
    spaceOperator.moveWindow(window->windowNumber());
    overlayWindow = std::move(window);
    isShowing = true;
    context.logger.info(QStringLiteral("Overlay: window shown"));
}

void OverlayManager::hide()
{
    if (overlayWindow) {
        lastFrame = overlayWindow->frame();
        overlayWindow->orderOut();
        overlayWindow.reset();
    }
    isShowing = false;
}

lumenfly::RectF OverlayManager::frameForAnchor(const OverlayAnchor& anchor, const lumenfly::Screen& screen,
    double width, double height)
{
    // y grows upwards. On a 1000 by 800 screen at the origin, a 200 by 100 window is centred at
    // (400, 350); an AboveCenter offset of 50 lifts y to 400, and trailing alignment with padding
    // 20 gives x = 780.
    const lumenfly::RectF& bounds = screen.frame;
    double x = bounds.midX() - width / 2;
    double y = bounds.midY() - height / 2;
    if (const auto* above = std::get_if<OverlayAnchor::AboveCenter>(&anchor.value)) {
        y += above->offset;
    } else if (const auto* origin = std::get_if<OverlayAnchor::Origin>(&anchor.value)) {
        x = bounds.minX() + origin->x;
        y = bounds.minY() + origin->y;
    } else if (const auto* aligned = std::get_if<OverlayAnchor::Aligned>(&anchor.value)) {
        if (aligned->horizontal == HorizontalAlignment::leading)
            x = bounds.minX() + aligned->padding;
        else if (aligned->horizontal == HorizontalAlignment::trailing)
            x = bounds.maxX() - width - aligned->padding;
        if (aligned->vertical == VerticalAlignment::top)
            y = bounds.maxY() - height - aligned->padding;
        else if (aligned->vertical == VerticalAlignment::bottom)
            y = bounds.minY() + aligned->padding;
    } else if (const auto* frame = std::get_if<OverlayAnchor::Frame>(&anchor.value)) {
        // Taken as given: neither the screen nor the content's size plays a part.
        return frame->rect;
    }
    return lumenfly::RectF(x, y, width, height);
}

} // namespace glassmith
