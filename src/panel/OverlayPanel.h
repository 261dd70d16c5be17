#pragma once

#include "panel/OverlayController.h"
#include "panel/OverlayView.h"

#include <memory>

namespace lumenfly {

class DialogAlertPresenter;
class OverlayPanelWindow;

// One opening of the panel: its window, the alerts it asks, its state and its view, made together
// and gone together when the panel closes. Whoever opens the panel places and shows the window.
class OverlayPanel {
public:
    // The services without the alerts, which the panel shows above its own window.
    struct Services {
        ConfigurationStore& store;
        RowRegistry& registry;
        Executor& executor;
        NotificationCenter& notifications;
        QuickLookController& quickLook;
        const Screens& screens;
        Localization localization;
    };

    OverlayPanel(Services services, OverlayController::Callbacks callbacks, OverlayView::Inputs viewInputs);
    ~OverlayPanel();
    OverlayPanel(const OverlayPanel&) = delete;
    OverlayPanel& operator=(const OverlayPanel&) = delete;

    OverlayPanelWindow& window() const { return *panelWindow; }
    OverlayController& controller() const { return *overlay; }
    OverlayView& view() const { return *overlayView; }

private:
    std::unique_ptr<OverlayPanelWindow> panelWindow;
    std::unique_ptr<DialogAlertPresenter> alerts;
    std::unique_ptr<OverlayController> overlay;
    // A child of the window.
    OverlayView* overlayView = nullptr;
};

} // namespace lumenfly
