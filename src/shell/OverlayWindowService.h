#pragma once

#include "platform/Screens.h"
#include "runtime/Executor.h"
#include "runtime/Geometry.h"
#include "shell/PanelWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class ApplicationObject;
class EventMonitors;
class Preferences;

// Owns the panel's window while the panel is shown, and the backdrop that dims the screen behind
// it: places the panel on the screen the preferences choose, at the position the user last
// dragged it to (fractions of the screen's visible frame) or centred, keeps the centre of its top
// edge in place while the content grows and shrinks, and remembers where the user drags it.
// Main thread only.
class OverlayWindowService {
public:
    OverlayWindowService(Executor& executor, const Screens& screens, ApplicationObject& application,
        const EventMonitors& eventMonitors, std::function<Preferences*()> prefsProvider,
        std::function<std::unique_ptr<Backdrop>()> makeBackdrop);
    ~OverlayWindowService();
    OverlayWindowService(const OverlayWindowService&) = delete;
    OverlayWindowService& operator=(const OverlayWindowService&) = delete;

    // The panel window now shown; null exactly while the panel is hidden.
    PanelWindow* window() const { return shownWindow.get(); }
    // Where the centre of the panel's top edge belongs, in screen points.
    std::optional<PointF> anchor() const { return anchorPoint; }
    // True only while the service itself moves the window.
    bool isRepositioning() const { return repositioning; }
    // A position in fractions of the visible frame, waiting to be written into the preferences.
    std::optional<PointF> pendingPosition() const { return pending; }
    // Made on first need and kept for the life of the service.
    Backdrop* backdrop() const { return backdropWindow.get(); }

    // `makeWindow` builds the window around a new panel; it is placed, shown in front with the
    // backdrop, and the application is activated. A shown panel is hidden first.
    void show(std::function<std::unique_ptr<PanelWindow>()> makeWindow);
    // Brings the shown panel to the front again; nothing when there is none.
    void showExisting();
    // Takes the panel and the backdrop off screen. The window is destroyed on the next turn of
    // the main queue, as this may run inside the panel's own event handlers, or with this service
    // if that comes first.
    void hide();
    // Forgets the saved position and centres a shown panel.
    void resetPosition();
    // The solid or floating look on the shown panel.
    void applyWindowStyle();
    // Brings the backdrop in line with the dim preference and the panel's screen.
    void updateBackdrop();
    // The screen the panel belongs on: the one it shows on, else the one an opening would choose;
    // none only when there is no screen at all.
    std::optional<Screen> targetScreen() const;
    // The screen the preferences choose for an opening now, by the pointer where they say so.
    std::optional<Screen> screenForOpening() const;

    void place(PanelWindow& window, const Screen& screen);
    void clampToVisibleFrame(PanelWindow& window, const Screen& screen);
    // The centre of the window's top edge in fractions of the screen's visible frame; none when
    // that frame has no area.
    static std::optional<PointF> relativePosition(const PanelWindow& window, const Screen& screen);

    // Run on a mouse press on the backdrop.
    std::function<void()> onBackdropClick;
    // Run after the saved position was changed or cleared.
    std::function<void()> onPositionChanged;

private:
    void showBackdrop(PanelWindow& window, const Screen& screen, bool animated);
    void schedulePositionSave();
    void flushPendingPosition();
    void handleWindowMove(PanelWindow& window, const std::optional<Screen>& shownScreen);
    void handleWindowResize(PanelWindow& window, const std::optional<Screen>& shownScreen);
    bool isOwnMove(const PanelWindow& window);
    void observe(PanelWindow& window);
    double backgroundDim() const;

    Executor& executor;
    const Screens& screens;
    ApplicationObject& application;
    const EventMonitors& eventMonitors;
    std::function<std::unique_ptr<Backdrop>()> makeBackdrop;

    std::unique_ptr<PanelWindow> shownWindow;
    // Hidden windows waiting for the next turn. Their views hold the rows' providers, so they go
    // with this service rather than outlive what the providers use.
    std::vector<std::unique_ptr<PanelWindow>> closingWindows;
    std::shared_ptr<int> lifetime = std::make_shared<int>();
    // The screen the window was placed on or the user dragged it to, for moves and resizes it
    // reports on no screen.
    std::optional<Screen> shownScreen;
    std::optional<PointF> anchorPoint;
    bool repositioning = false;
    // Origins the service gave the window whose moves the window manager may still report, oldest
    // first; the user's first move elsewhere clears them.
    std::vector<PointF> ownOrigins;
    // Whether this opening has asked the window manager to put the window back where the service
    // put it.
    bool hasAskedBack = false;
    std::optional<PointF> pending;
    WorkItem positionSaveTimer;
    std::function<Preferences*()> prefsProvider;
    std::unique_ptr<Backdrop> backdropWindow;
};

} // namespace lumenfly
