/*
 * Builds one opening's panel from the long-lived services and wraps it in the object the window
 * service moves and shows. The panel is new on each call, while the top-level window around it is
 * kept and replaced only when the screen's compositing state no longer matches its translucency.
 */
#include "shell/PanelMaker.h"

#include "shell/QtPanelWindow.h"

#include "panel/OverlayPanelWindow.h"
#include "platform/Screens.h"
#include "rowviews/TileLoaders.h"

namespace lumenfly {

PanelMaker::PanelMaker(Services services) : services(std::move(services)) {}

PanelMaker::~PanelMaker() = default;

std::unique_ptr<PanelWindow> PanelMaker::make(OverlayController::Callbacks callbacks)
{
    const Screens& screens = services.panel.screens;
    OverlayView::Inputs inputs;
    inputs.previewService = &services.previews;
    inputs.loaders = TileLoaders::over(services.panel.executor, services.limiter, services.thumbnails, services.fileThumbnailer);
    inputs.loaders.pictures = &services.pictures;
    inputs.loaders.themeIcons = &services.themeIcons;
    inputs.isTranslucent = screens.isCompositing();
    const bool isTranslucent = inputs.isTranslucent;
    auto panel = std::make_shared<OverlayPanel>(services.panel, std::move(callbacks), std::move(inputs));
    // Translucency is fixed when the native window is made.
    if (!panelWindow || panelWindow->testAttribute(Qt::WA_TranslucentBackground) != isTranslucent)
        panelWindow = std::make_shared<OverlayPanelWindow>(isTranslucent);
    // The reference is taken before the panel is moved into the call, since arguments may be
    // evaluated in either order and a moved-from pointer is null.
    QWidget& content = panel->window();
    return std::make_unique<QtPanelWindow>(panelWindow, content, std::move(panel), screens);
}

} // namespace lumenfly
