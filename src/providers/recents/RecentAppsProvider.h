#pragma once

#include "providers/recents/RecentItemsProvider.h"
#include "runtime/Localization.h"

namespace lumenfly {

class UserDefaults;

// The recent applications row: the applications' desktop entries from the system list, named as
// the entries name them in the interface language.
class RecentAppsProvider final : public RecentItemsProvider {
public:
    // Keeps its removed items under "recentHidden.applications" in the given defaults.
    RecentAppsProvider(URLSource urlSource, WorkspaceClient& workspace, Localization localization, UserDefaults& standardDefaults);
    RecentAppsProvider(URLSource urlSource, WorkspaceClient& workspace, Localization localization, RecentHiddenItems hidden);

    TabRowType id() const override { return TabRowType::recentApplications; }
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::openInFinder, RowAction::removeFromList}; }

private:
    std::optional<RowItem> makeItem(const QUrl& url) const override;

    Localization localization;
};

} // namespace lumenfly
