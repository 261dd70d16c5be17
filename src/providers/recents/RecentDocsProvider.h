#pragma once

#include "providers/recents/RecentItemsProvider.h"

namespace lumenfly {

class UserDefaults;

// The recent documents row: the files of the system list that still exist, with a file preview.
class RecentDocsProvider final : public RecentItemsProvider {
public:
    // Keeps its removed items under "recentHidden.documents" in the given defaults. Without a URL
    // source the row is empty: the panel opens no documents of its own.
    RecentDocsProvider(URLSource urlSource, WorkspaceClient& workspace, UserDefaults& standardDefaults);
    RecentDocsProvider(URLSource urlSource, WorkspaceClient& workspace, RecentHiddenItems hidden);

    TabRowType id() const override { return TabRowType::recentItems; }
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::removeFromList, RowAction::openInFinder}; }

private:
    std::optional<RowItem> makeItem(const QUrl& url) const override;
};

} // namespace lumenfly
