#pragma once

#include "runtime/Subscription.h"

#include <QSize>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace lumenfly {

class ConfigurationStore;

// The pixels the window module keeps each window's picture within: what the largest window tile
// of the configuration draws, on the sharpest screen, rather than what the largest tile of any
// configuration could. Told again whenever a row, its tile size or the panel size changes. Main
// thread only; the store outlives it.
class WindowPictureBound {
public:
    using Apply = std::function<void(QSize)>;

    // Applies the bound at once.
    WindowPictureBound(ConfigurationStore& store, qreal devicePixelRatio, Apply apply);
    WindowPictureBound(const WindowPictureBound&) = delete;
    WindowPictureBound& operator=(const WindowPictureBound&) = delete;

    void setDevicePixelRatio(qreal ratio);

    // Without a window row, a medium tile's: the size a new row starts at.
    static QSize of(const ConfigurationStore& store, qreal devicePixelRatio);

private:
    // Rows come and go with the tabs: the subscriptions are made afresh for every change of them.
    void follow();
    void update();

    ConfigurationStore& store;
    qreal ratio;
    Apply apply;
    QSize applied;
    std::vector<Subscription> subscriptions;
};

} // namespace lumenfly
