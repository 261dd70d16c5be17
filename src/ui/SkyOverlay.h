#pragma once

#include "Glassmith/overlay/OverlayAnchor.h"
#include "Glassmith/overlay/OverlayVisibility.h"
#include "platform/Screens.h"
#include "runtime/Observable.h"
#include "runtime/Subscription.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace glassmith {
class OverlayManager;
}

namespace lumenfly {

// Pins an overlay above everything while a switch is on and a view is shown: switching on or
// the view showing with the switch on enables the manager's overlay with content built anew;
// switching off or the view hiding disables it. Lives as a child of the view. The manager and the
// switch outlive the view.
class SkyOverlay final : public QObject {
    Q_OBJECT

public:
    using ContentBuilder = std::function<std::unique_ptr<QWidget>()>;

    static SkyOverlay* attach(QWidget& view, glassmith::OverlayManager& manager, Observable<bool>& isEnabled,
        const glassmith::OverlayAnchor& anchor, glassmith::OverlayVisibility visibility, std::optional<Screen> screen,
        ContentBuilder makeContent);
    ~SkyOverlay() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SkyOverlay(QWidget& view, glassmith::OverlayManager& manager, Observable<bool>& isEnabled,
        const glassmith::OverlayAnchor& anchor, glassmith::OverlayVisibility visibility, std::optional<Screen> screen,
        ContentBuilder makeContent);
    void enable();

    glassmith::OverlayManager& manager;
    Observable<bool>& isEnabled;
    const glassmith::OverlayAnchor anchor;
    const glassmith::OverlayVisibility visibility;
    const std::optional<Screen> screen;
    const ContentBuilder makeContent;
    bool isAppeared = false;
    Subscription switchChanges;
};

} // namespace lumenfly
