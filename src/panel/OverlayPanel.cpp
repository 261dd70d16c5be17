#include "panel/OverlayPanel.h"

#include "panel/DialogAlertPresenter.h"
#include "panel/OverlayPanelWindow.h"

#include <QVBoxLayout>

namespace lumenfly {

OverlayPanel::OverlayPanel(Services services, OverlayController::Callbacks callbacks, OverlayView::Inputs viewInputs)
{
    panelWindow = std::make_unique<OverlayPanelWindow>(viewInputs.isTranslucent);
    alerts = std::make_unique<DialogAlertPresenter>(panelWindow.get());
    overlay = std::make_unique<OverlayController>(
        OverlayController::Services {services.store, services.registry, services.executor, services.notifications, services.quickLook, *alerts,
            services.screens, std::move(services.localization)},
        std::move(callbacks));
    auto* layout = new QVBoxLayout(panelWindow.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is always as large as the view wants.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    overlayView = new OverlayView(*overlay, std::move(viewInputs), panelWindow.get());
    layout->addWidget(overlayView);
}

OverlayPanel::~OverlayPanel()
{
    // The view reads the controller until it goes.
    delete overlayView;
    overlayView = nullptr;
}

} // namespace lumenfly
