#include "ui/SkyOverlay.h"

#include "Glassmith/overlay/OverlayManager.h"
#include "ui/WidgetOverlayContent.h"

#include <QEvent>

namespace lumenfly {

SkyOverlay* SkyOverlay::attach(QWidget& view, glassmith::OverlayManager& manager, Observable<bool>& isEnabled,
    const glassmith::OverlayAnchor& anchor, glassmith::OverlayVisibility visibility, std::optional<Screen> screen,
    ContentBuilder makeContent)
{
    return new SkyOverlay(view, manager, isEnabled, anchor, visibility, std::move(screen), std::move(makeContent));
}

SkyOverlay::SkyOverlay(QWidget& view, glassmith::OverlayManager& manager, Observable<bool>& isEnabled,
    const glassmith::OverlayAnchor& anchor, glassmith::OverlayVisibility visibility, std::optional<Screen> screen,
    ContentBuilder makeContent)
    : QObject(&view), manager(manager), isEnabled(isEnabled), anchor(anchor), visibility(visibility),
      screen(std::move(screen)), makeContent(std::move(makeContent))
{
    view.installEventFilter(this);
    // A hidden view has no say in the overlay, as if it were not there.
    switchChanges = isEnabled.observe([this](const bool& isOn) {
        if (!isAppeared)
            return;
        if (isOn)
            enable();
        else
            this->manager.disable();
    });
    if (view.isVisible()) {
        isAppeared = true;
        if (isEnabled.get())
            enable();
    }
}

SkyOverlay::~SkyOverlay()
{
    // A view destroyed while shown disappears without a hide event.
    if (isAppeared)
        manager.disable();
}

bool SkyOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Spontaneous ones come from minimising and restoring the window, which leave the view in place.
    if (watched == parent() && !event->spontaneous()) {
        if (event->type() == QEvent::Show && !isAppeared) {
            isAppeared = true;
            if (isEnabled.get())
                enable();
        } else if (event->type() == QEvent::Hide && isAppeared) {
            isAppeared = false;
            manager.disable();
        }
    }
    return QObject::eventFilter(watched, event);
}

void SkyOverlay::enable()
{
    auto widget = makeContent ? makeContent() : nullptr;
    manager.enable(std::make_shared<WidgetOverlayContent>(std::move(widget)), anchor, visibility, screen);
}

} // namespace lumenfly
