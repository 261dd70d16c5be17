/*
 * Works out the pixel size that holds the largest window tile among the store's rows and passes it
 * on when it changes. A change of the tabs or of a tab's rows runs follow() again, which rebuilds
 * the subscriptions and ends in update(). A row's type or tile size, the panel size and the pixel
 * ratio go straight to update(), which drops a result equal to the last one passed on.
 */
#include "app/WindowPictureBound.h"

#include "model/ConfigurationStore.h"
#include "rowviews/TileView.h"

#include <optional>

namespace lumenfly {

WindowPictureBound::WindowPictureBound(ConfigurationStore& store, qreal devicePixelRatio, Apply apply)
    : store(store), ratio(devicePixelRatio), apply(std::move(apply))
{
    follow();
}

void WindowPictureBound::setDevicePixelRatio(qreal devicePixelRatio)
{
    ratio = devicePixelRatio;
    update();
}

QSize WindowPictureBound::of(const ConfigurationStore& store, qreal devicePixelRatio)
{
    const Preferences::PanelSize panelSize = store.preferences().panelSize.get();
    std::optional<QSize> largest;
    for (const auto& row : store.allRows()) {
        if (row->type.get() != TabRowType::windows)
            continue;
        const QSize picture = TileView::windowPicture(row->tileSize.get(), panelSize, devicePixelRatio);
        // Width and height grow separately: 300x200 and 200x250 give 300x250.
        largest = largest ? largest->expandedTo(picture) : picture;
    }
    return largest.value_or(TileView::windowPicture(TileSize::medium, panelSize, devicePixelRatio));
}

void WindowPictureBound::follow()
{
    subscriptions.clear();
    const auto refollow = [this](const auto&) { follow(); };
    const auto recompute = [this](const auto&) { update(); };
    subscriptions.push_back(store.observeTabs(refollow));
    subscriptions.push_back(store.preferences().panelSize.observe(recompute));
    for (const auto& tab : store.tabs()) {
        subscriptions.push_back(tab->rows.observe(refollow));
        for (const auto& row : tab->rows.get()) {
            subscriptions.push_back(row->type.observe(recompute));
            subscriptions.push_back(row->tileSize.observe(recompute));
        }
    }
    update();
}

void WindowPictureBound::update()
{
    const QSize bound = of(store, ratio);
    if (bound == applied)
        return;
    // Stored before the call, so an update() reached from within `apply` finds the same bound and
    // stops.
    applied = bound;
    apply(bound);
}

} // namespace lumenfly
