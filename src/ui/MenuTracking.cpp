#include "ui/MenuTracking.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>

namespace lumenfly {
namespace {

bool tracking = false;

// A submenu closing while its parent stays open is still one tracking session.
bool isAnyMenuOpen()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QMenu*>(widget))
            return true;
    }
    return false;
}

class MenuWatcher final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched))
            tracking = true;
        // A menu deleted while open is hidden when it is no longer a QMenu, only a popup.
        else if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            tracking = isAnyMenuOpen();
        return false;
    }
};

} // namespace

void observeMenuTracking()
{
    static MenuWatcher* watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new MenuWatcher(qApp);
    qApp->installEventFilter(watcher);
}

bool isMenuTracking()
{
    return tracking;
}

} // namespace lumenfly
