#pragma once

#include "model/Menu.h"
#include "model/RowAction.h"
#include "model/RowItem.h"
#include "model/RowMenuAction.h"
#include "model/TabRowType.h"
#include "runtime/Observable.h"

#include <QMimeData>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

// What every row provider offers the registry, the panel and the row views. Main thread only.
//
// Calling order: a new provider gets refresh(); once all of its tab's providers are refreshed
// and published it gets overlayDidShow() if the panel is visible; afterwards overlayDidShow()
// and overlayDidHide() alternate with the panel's visibility. A provider dropped by a reload gets
// no further call and must release its watchers, timers and tasks when destroyed. After
// perform() or handleRowMenuAction() the caller calls refresh().
class RowProvider {
public:
    RowProvider();
    virtual ~RowProvider() = default;

    virtual TabRowType id() const = 0;
    // The key of the kind's title: "tabRow." followed by the raw value of id().
    virtual QString displayNameKey() const { return localizationKey(id()); }

    // The tiles in display order.
    const std::vector<RowItem>& items() const { return itemList.get(); }
    // Observers hear of a new list only when its sequence of item ids differs.
    [[nodiscard]] Subscription observeItems(std::function<void(const std::vector<RowItem>&)> onChange)
    {
        return itemList.observe(std::move(onChange));
    }
    // Counts every store of the tiles, also one that keeps their ids, so the views can show new
    // titles, pictures and marks without touching selection or layout.
    std::uint64_t contentRevision() const { return revision; }
    // Called after every store, once the item observers (if any) were told.
    [[nodiscard]] Subscription observeContent(std::function<void()> onChange) { return contentObservers.add(std::move(onChange)); }

    virtual void refresh() = 0;
    virtual void activate(const RowItem&) {}
    // Whether activating the item only asks the user something (approving a plugin): the panel then
    // stays under the question, as under the questions its menus ask, instead of hiding first.
    virtual bool activationAsks(const RowItem&) const { return false; }
    virtual std::vector<RowAction> itemActions(const RowItem&) const { return {}; }
    virtual void perform(RowAction, const RowItem&) {}
    // MIME types the row takes in a drop; empty: it takes none.
    virtual QStringList acceptedDropTypes() const { return {}; }
    // One entry per dropped item. Resumes on the main thread after each suspension.
    virtual QCoro::Task<> acceptDrop(std::vector<std::shared_ptr<const QMimeData>> itemProviders);
    virtual std::vector<RowMenuAction> rowMenuActions() const { return {}; }
    virtual void handleRowMenuAction(const RowMenuAction&) {}
    // A complete menu of the provider's own for the item, shown instead of the generic item menu.
    virtual std::optional<Menu> contextMenu(const RowItem&) const { return std::nullopt; }
    virtual void overlayDidShow() {}
    virtual void overlayDidHide() {}

protected:
    // New titles, images or marks under the same ids are kept without telling anyone.
    void setItems(std::vector<RowItem> items)
    {
        itemList.store(std::move(items));
        ++revision;
        contentObservers.notify();
    }

private:
    Observable<std::vector<RowItem>> itemList;
    std::uint64_t revision = 0;
    SubscriberList<> contentObservers;
};

} // namespace lumenfly
