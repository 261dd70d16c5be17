#include "shell/OverlayWindowService.h"

#include "model/Preferences.h"
#include "platform/ApplicationObject.h"
#include "platform/EventMonitors.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumenfly {

namespace {

constexpr Seconds positionSaveDelay {0.5};
constexpr Seconds backdropFadeIn {0.15};

// The anchor that centres a window of this height in the visible frame.
PointF centredAnchor(const Screen& screen, double windowHeight)
{
    const RectF& visible = screen.visibleFrame;
    return {visible.midX(), visible.midY() + 0.5 * windowHeight};
}

} // namespace

OverlayWindowService::OverlayWindowService(Executor& executor, const Screens& screens, ApplicationObject& application,
    const EventMonitors& eventMonitors, std::function<Preferences*()> prefsProvider,
    std::function<std::unique_ptr<Backdrop>()> makeBackdrop)
    : executor(executor)
    , screens(screens)
    , application(application)
    , eventMonitors(eventMonitors)
    , makeBackdrop(std::move(makeBackdrop))
    , prefsProvider(std::move(prefsProvider))
{
}

OverlayWindowService::~OverlayWindowService()
{
    positionSaveTimer.cancel();
    if (shownWindow) {
        shownWindow->onMove = nullptr;
        shownWindow->onResize = nullptr;
    }
    if (backdropWindow)
        backdropWindow->onClick = nullptr;
}

void OverlayWindowService::show(std::function<std::unique_ptr<PanelWindow>()> makeWindow)
{
    if (shownWindow)
        hide();
    // Chosen before the panel is made, whose layout asks for its screen many times.
    shownScreen = screenForOpening();
    // The keyboard-selection pointer anchor and the drop layer belong to the panel view here.
    std::unique_ptr<PanelWindow> made = makeWindow ? makeWindow() : nullptr;
    if (!made) {
        shownScreen.reset();
        return;
    }
    PanelWindow& window = *made;
    window.fitToContent();

    // With no screen at all there is nowhere to place it; it shows where it was made.
    if (shownScreen)
        place(window, *shownScreen);
    // A new window reports where it stands when it is first shown, whether or not it was moved.
    if (ownOrigins.empty() || ownOrigins.back() != window.frame().origin)
        ownOrigins.push_back(window.frame().origin);
    observe(window);
    shownWindow = std::move(made);
    applyWindowStyle();

    window.orderFront();
    if (shownScreen)
        showBackdrop(window, *shownScreen, true);
    application.activate();
}

void OverlayWindowService::showExisting()
{
    if (!shownWindow)
        return;
    PanelWindow& window = *shownWindow;
    const Preferences* prefs = prefsProvider();
    const bool followsPointer = !prefs || prefs->monitorMode.get() == Preferences::MonitorMode::activeScreen;
    if (followsPointer) {
        const std::optional<Screen> target = screenForOpening();
        if (target && window.screen() != target) {
            flushPendingPosition();
            shownScreen = target;
            place(window, *target);
        }
    }
    window.resetDragBlocking();
    window.orderFront();
    if (const std::optional<Screen> screen = window.screen())
        showBackdrop(window, *screen, false);
    application.activate();
}

void OverlayWindowService::hide()
{
    flushPendingPosition();
    if (shownWindow) {
        shownWindow->onResize = nullptr;
        shownWindow->onMove = nullptr;
        shownWindow->resetDragBlocking();
    }
    if (backdropWindow)
        backdropWindow->orderOut();
    if (shownWindow) {
        shownWindow->orderOut();
        closingWindows.push_back(std::move(shownWindow));
        executor.main().post([this, alive = std::weak_ptr(lifetime)] {
            if (alive.lock())
                auto gone = std::exchange(closingWindows, {});
        });
    }
    shownScreen.reset();
    anchorPoint.reset();
    ownOrigins.clear();
    hasAskedBack = false;
}

void OverlayWindowService::resetPosition()
{
    positionSaveTimer.cancel();
    positionSaveTimer = {};
    pending.reset();
    if (Preferences* prefs = prefsProvider()) {
        prefs->overlayFractionX.set(std::nullopt);
        prefs->overlayFractionY.set(std::nullopt);
    }
    if (onPositionChanged)
        onPositionChanged();
    if (shownWindow) {
        if (const std::optional<Screen> screen = targetScreen()) {
            anchorPoint = centredAnchor(*screen, shownWindow->frame().height());
            clampToVisibleFrame(*shownWindow, *screen);
        }
    }
    updateBackdrop();
}

void OverlayWindowService::applyWindowStyle()
{
    if (!shownWindow)
        return;
    const Preferences* prefs = prefsProvider();
    const bool isFloating = prefs && prefs->panelStyle.get() == Preferences::PanelStyle::floating;
    // The corners and the surface are drawn by the panel view itself, so only the shadow is the
    // window's.
    shownWindow->setHasShadow(!isFloating);
}

void OverlayWindowService::updateBackdrop()
{
    if (!shownWindow || !shownWindow->isVisible())
        return;
    const std::optional<Screen> screen = shownWindow->screen();
    if (!screen)
        return;
    if (backdropWindow && backdropWindow->isVisible() && backdropWindow->frame() == screen->frame
        && std::abs(backdropWindow->dimAlpha() - backgroundDim()) < 0.001)
        return;
    showBackdrop(*shownWindow, *screen, false);
}

std::optional<Screen> OverlayWindowService::targetScreen() const
{
    // The panel stays on its screen while it shows, as that screen is now.
    if (shownScreen) {
        for (const Screen& screen : screens.screens())
            if (screen.identifier == shownScreen->identifier)
                return screen;
    }
    return screenForOpening();
}

std::optional<Screen> OverlayWindowService::screenForOpening() const
{
    const Preferences* prefs = prefsProvider();
    const std::vector<Screen> list = screens.screens();
    const auto mode = prefs ? prefs->monitorMode.get() : Preferences::MonitorMode::activeScreen;
    if (mode == Preferences::MonitorMode::activeScreen) {
        // Where the pointer is takes a round trip to the display server, and the panel's layout
        // asks for its screen many times while it opens; with one screen the pointer is on it.
        if (list.size() == 1)
            return list.front();
        const PointF pointer = screens.pointerLocation();
        for (const Screen& screen : list)
            if (screen.frame.contains(pointer))
                return screen;
    } else if (mode == Preferences::MonitorMode::specific && prefs->specificScreenID.get()) {
        const QString& name = *prefs->specificScreenID.get();
        for (const Screen& screen : list)
            if (screen.localizedName == name)
                return screen;
    }
    if (std::optional<Screen> main = screens.mainScreen())
        return main;
    if (!list.empty())
        return list.front();
    return std::nullopt;
}

void OverlayWindowService::place(PanelWindow& window, const Screen& screen)
{
    const Preferences* prefs = prefsProvider();
    if (prefs && prefs->overlayFractionX.get() && prefs->overlayFractionY.get()) {
        const RectF& visible = screen.visibleFrame;
        anchorPoint = PointF {visible.minX() + visible.width() * *prefs->overlayFractionX.get(),
            visible.minY() + visible.height() * *prefs->overlayFractionY.get()};
    } else {
        anchorPoint = centredAnchor(screen, window.frame().height());
    }
    clampToVisibleFrame(window, screen);
}

void OverlayWindowService::clampToVisibleFrame(PanelWindow& window, const Screen& screen)
{
    if (!anchorPoint)
        return;
    const RectF frame = window.frame();
    const RectF& visible = screen.visibleFrame;
    const double width = frame.width();
    const double height = frame.height();
    // A window larger than the visible frame is only centred on the anchor.
    double x = anchorPoint->x - 0.5 * width;
    if (visible.width() >= width)
        x = std::min(std::max(x, visible.minX()), visible.maxX() - width);
    double y = anchorPoint->y - height;
    if (visible.height() >= height)
        y = std::min(std::max(y, visible.minY()), visible.maxY() - height);
    // Windows sit on whole points; an origin between them would come back rounded and pass for
    // the user's move.
    const PointF origin {std::round(x), std::round(y)};
    if (frame.origin == origin)
        return;
    ownOrigins.push_back(origin);
    repositioning = true;
    window.setFrameOrigin(origin);
    repositioning = false;
}

std::optional<PointF> OverlayWindowService::relativePosition(const PanelWindow& window, const Screen& screen)
{
    const RectF& visible = screen.visibleFrame;
    if (!(visible.width() > 0) || !(visible.height() > 0))
        return std::nullopt;
    const RectF frame = window.frame();
    return PointF {(frame.midX() - visible.minX()) / visible.width(), (frame.maxY() - visible.minY()) / visible.height()};
}

void OverlayWindowService::showBackdrop(PanelWindow& window, const Screen& screen, bool animated)
{
    const double dim = backgroundDim();
    // Without a compositor a translucent window is drawn opaque: it would black the screen out.
    if (!(dim > 0) || !screens.isCompositing()) {
        if (backdropWindow)
            backdropWindow->orderOut();
        return;
    }
    if (!backdropWindow) {
        backdropWindow = makeBackdrop ? makeBackdrop() : nullptr;
        if (!backdropWindow)
            return;
        backdropWindow->onClick = [this] {
            if (onBackdropClick)
                onBackdropClick();
        };
    }
    const bool fades = animated && !backdropWindow->isVisible();
    backdropWindow->setDimAlpha(dim);
    backdropWindow->setFrame(screen.frame);
    backdropWindow->orderBelow(window, fades ? backdropFadeIn : Seconds(0));
}

void OverlayWindowService::schedulePositionSave()
{
    positionSaveTimer.cancel();
    positionSaveTimer = executor.main().after(positionSaveDelay, [this] { flushPendingPosition(); });
}

void OverlayWindowService::flushPendingPosition()
{
    positionSaveTimer.cancel();
    positionSaveTimer = {};
    Preferences* prefs = prefsProvider();
    if (!pending || !prefs)
        return;
    const PointF position = *std::exchange(pending, std::nullopt);
    if (prefs->overlayFractionX.get() == position.x && prefs->overlayFractionY.get() == position.y)
        return;
    prefs->overlayFractionX.set(position.x);
    prefs->overlayFractionY.set(position.y);
    if (onPositionChanged)
        onPositionChanged();
}

void OverlayWindowService::handleWindowMove(PanelWindow& window, const std::optional<Screen>& keptScreen)
{
    updateBackdrop();
    if (repositioning || isOwnMove(window))
        return;
    // Without a button held the user is not moving it: the window manager reports a step of its
    // framing, which it may leave uncorrected while the panel stands where it was put. Asked back
    // once per opening, the window manager answers with the place it gives; after that it has the
    // last word.
    if (eventMonitors.pressedMouseButtons() == 0 && !ownOrigins.empty() && !hasAskedBack) {
        hasAskedBack = true;
        repositioning = true;
        window.setFrameOrigin(ownOrigins.back());
        repositioning = false;
        return;
    }
    const RectF frame = window.frame();
    anchorPoint = PointF {frame.midX(), frame.maxY()};
    // Dragged onto another screen, the panel belongs there now.
    if (const std::optional<Screen> now = window.screen())
        shownScreen = now;
    const std::optional<Screen> screen = window.screen() ? window.screen() : keptScreen;
    pending = screen ? relativePosition(window, *screen) : std::nullopt;
    schedulePositionSave();
}

void OverlayWindowService::handleWindowResize(PanelWindow& window, const std::optional<Screen>& keptScreen)
{
    // While a button is held the user may be dragging or resizing; the frame is theirs.
    if (eventMonitors.pressedMouseButtons() != 0)
        return;
    const std::optional<Screen> screen = window.screen() ? window.screen() : keptScreen;
    if (screen)
        clampToVisibleFrame(window, *screen);
}

// The window manager reports the service's own moves after setFrameOrigin has returned, some
// perhaps after the service has moved the window again, and may first report where it mapped the
// window before it confirms the place the service asked for. A move while a button is held is the
// user's dragging, wherever it goes.
bool OverlayWindowService::isOwnMove(const PanelWindow& window)
{
    const PointF origin = window.frame().origin;
    const bool isDragged = eventMonitors.pressedMouseButtons() != 0;
    const auto match = isDragged ? ownOrigins.end() : std::ranges::find(ownOrigins, origin);
    if (match == ownOrigins.end()) {
        if (isDragged)
            ownOrigins.clear();
        return false;
    }
    ownOrigins.erase(ownOrigins.begin(), match);
    // Back where the service put it: what was reported in between was not the user's.
    pending.reset();
    return true;
}

void OverlayWindowService::observe(PanelWindow& window)
{
    // The window lives until hide clears these, so the service outlives every call.
    window.onMove = [this, &window] { handleWindowMove(window, shownScreen); };
    window.onResize = [this, &window] { handleWindowResize(window, shownScreen); };
}

double OverlayWindowService::backgroundDim() const
{
    const Preferences* prefs = prefsProvider();
    return prefs ? prefs->backgroundDim.get() : 0.0;
}

} // namespace lumenfly
