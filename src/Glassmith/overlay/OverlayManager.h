#pragma once

#include "Glassmith/ModuleContext.h"
#include "Glassmith/overlay/OverlayAnchor.h"
#include "Glassmith/overlay/OverlayVisibility.h"
#include "platform/OverlayContent.h"
#include "platform/Screens.h"
#include "platform/TopmostWindow.h"
#include "runtime/Observable.h"
#include "runtime/Subscription.h"

#include <memory>
#include <optional>

namespace glassmith {

class ScreenLockObserver;
class SkyLightSpaceOperator;

// The one overlay a client may pin above everything, shown and hidden as the lock state and its
// visibility rule say. Main thread only. The factory, the observer and the operator outlive it.
class OverlayManager {
public:
    OverlayManager(ModuleContext& context, lumenfly::TopmostWindowFactory& windows, ScreenLockObserver& lockObserver,
        SkyLightSpaceOperator& spaceOperator);
    ~OverlayManager();
    OverlayManager(const OverlayManager&) = delete;
    OverlayManager& operator=(const OverlayManager&) = delete;

    // Replaces any earlier overlay. Without a screen the main screen is pinned.
    void enable(std::shared_ptr<lumenfly::OverlayContent> content, const OverlayAnchor& anchor, OverlayVisibility visibility,
        std::optional<lumenfly::Screen> screen = std::nullopt);
    void disable();

    // Hides and forgets the overlay with its remembered frame; anchor and visibility stay until
    // the next enable.
    void reset();
    void applyVisibility();
    // At most one window at a time; nothing without content or without any screen.
    void show();
    // Remembers where the window was, so the next showing puts it back there.
    void hide();
    static lumenfly::RectF frameForAnchor(const OverlayAnchor& anchor, const lumenfly::Screen& screen, double width, double height);

    lumenfly::Observable<bool> isEnabled {false};
    lumenfly::Observable<bool> isShowing {false};

    const std::optional<lumenfly::Screen>& pinnedScreen() const { return screen; }
    const OverlayAnchor& pinnedAnchor() const { return anchor; }
    OverlayVisibility visibility() const { return shownWhen; }
    const std::optional<lumenfly::RectF>& lastWindowFrame() const { return lastFrame; }

private:
    ModuleContext& context;
    lumenfly::TopmostWindowFactory& windows;
    ScreenLockObserver& lockObserver;
    SkyLightSpaceOperator& spaceOperator;

    std::unique_ptr<lumenfly::TopmostWindow> overlayWindow;
    std::shared_ptr<lumenfly::OverlayContent> pinnedContent;
    std::optional<lumenfly::Screen> screen;
    OverlayAnchor anchor = OverlayAnchor::center();
    OverlayVisibility shownWhen = OverlayVisibility::always;
    std::optional<lumenfly::RectF> lastFrame;
    lumenfly::Subscription lockStateChanges;
};

} // namespace glassmith
