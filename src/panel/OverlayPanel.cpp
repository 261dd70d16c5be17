#include "panel/OverlayPanel.h"

#include "panel/DialogAlertPresenter.h"
#include "panel/OverlayPanelWindow.h"

#include <QLayout>

#include <algorithm>
#include <functional>

namespace lumenfly {

namespace {

// The window is as large as the view wants, the view at its top, except that through a search it
// keeps the height it has: the hits are shorter than the rows, and a native window made smaller
// at the first letter and larger again at the search's end costs the window manager, the X server
// and a new backing store while the user waits for the letter. The view masks off what lies below it.
class PanelWindowLayout final : public QLayout {
public:
    PanelWindowLayout(QWidget* window, std::function<bool()> isSearching) : QLayout(window), isSearching(std::move(isSearching))
    {
        setContentsMargins(0, 0, 0, 0);
        setSizeConstraint(QLayout::SetFixedSize);
    }

    ~PanelWindowLayout() override { delete view; }

    void addItem(QLayoutItem* item) override
    {
        delete view;
        view = item;
    }
    int count() const override { return view ? 1 : 0; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? view : nullptr; }
    QLayoutItem* takeAt(int index) override { return index == 0 ? std::exchange(view, nullptr) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }

    QSize sizeHint() const override
    {
        if (!view)
            return {};
        QSize hint = view->sizeHint();
        const QWidget* window = parentWidget();
        if (window && window->isVisible() && isSearching())
            hint.setHeight(std::max(hint.height(), window->height()));
        return hint;
    }
    QSize minimumSize() const override { return sizeHint(); }

    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        if (view)
            view->setGeometry(QRect(rect.topLeft(), view->sizeHint()));
    }

private:
    std::function<bool()> isSearching;
    QLayoutItem* view = nullptr;
};

} // namespace

OverlayPanel::OverlayPanel(Services services, OverlayController::Callbacks callbacks, OverlayView::Inputs viewInputs)
{
    panelWindow = std::make_unique<OverlayPanelWindow>(viewInputs.isTranslucent);
    alerts = std::make_unique<DialogAlertPresenter>(panelWindow.get());
    overlay = std::make_unique<OverlayController>(
        OverlayController::Services {services.store, services.registry, services.executor, services.notifications, services.quickLook, *alerts,
            services.screens, std::move(services.localization)},
        std::move(callbacks));
    auto* layout = new PanelWindowLayout(panelWindow.get(), [controller = overlay.get()] { return controller->isSearching(); });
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
