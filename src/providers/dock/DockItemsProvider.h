#pragma once

#include "model/RowProvider.h"
#include "runtime/Observable.h"
#include "services/DockEntry.h"
#include "services/DockReader.h"
#include "services/WorkspaceClient.h"

#include <QHash>
#include <QUrl>

#include <optional>

namespace lumenfly {

// The Dock items row: the Dock's kept applications, then the folders and files of its other side,
// read afresh at every refresh and opened on activation. No item actions, drops or row menu.
// Main thread only.
class DockItemsProvider final : public RowProvider {
public:
    using Lookup = QHash<QString, QUrl>;

    DockItemsProvider(const DockReader& reader, WorkspaceClient& workspace);

    TabRowType id() const override { return TabRowType::dockItems; }
    void refresh() override;
    void activate(const RowItem& item) override;

    // Tile id to the item's URL, rebuilt by every refresh.
    const Lookup& lookup() const { return itemURLs.get(); }
    [[nodiscard]] Subscription observeLookup(std::function<void(const Lookup&)> onChange) { return itemURLs.observe(std::move(onChange)); }

    // Nothing for a desktop entry that is no application that could start.
    static std::optional<RowItem> makeItem(const DockEntry& entry);

private:
    const DockReader& reader;
    WorkspaceClient& workspace;
    Observable<Lookup> itemURLs;
};

} // namespace lumenfly
