#pragma once

#include "model/RowProvider.h"
#include "providers/recents/RecentHiddenItems.h"
#include "runtime/Observable.h"
#include "services/WorkspaceClient.h"

#include <QHash>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumenfly {

// What the recent applications and recent documents rows share: the system list read anew at
// every refresh, without the items the user removed, one tile per item in the list's order.
// Removing an item hides it in this row kind only; the system list is left alone. Main thread only.
class RecentItemsProvider : public RowProvider {
public:
    // The system list, read anew at each call.
    using URLSource = std::function<QList<QUrl>()>;
    using Lookup = QHash<QString, QUrl>;

    void refresh() override;
    void activate(const RowItem& item) override;
    void perform(RowAction action, const RowItem& item) override;

    // Tile id to the item's URL, rebuilt only when the visible list changes.
    const Lookup& lookup() const { return itemURLs.get(); }
    [[nodiscard]] Subscription observeLookup(std::function<void(const Lookup&)> onChange) { return itemURLs.observe(std::move(onChange)); }
    // The visible list the tiles were built from; nothing before the first build and after a removal.
    const std::optional<QList<QUrl>>& shownURLs() const { return shown; }
    // The system list as last read, hidden items included.
    const QList<QUrl>& rawURLs() const { return raw; }
    const RecentHiddenItems& hidden() const { return hiddenItems; }

protected:
    RecentItemsProvider(URLSource urlSource, WorkspaceClient& workspace, RecentHiddenItems hidden);

    // Nothing for an item this row does not show (a missing file, a broken application).
    virtual std::optional<RowItem> makeItem(const QUrl& url) const = 0;

private:
    URLSource urlSource;
    WorkspaceClient& workspace;
    Observable<Lookup> itemURLs;
    std::optional<QList<QUrl>> shown;
    QList<QUrl> raw;
    RecentHiddenItems hiddenItems;
};

} // namespace lumenfly
