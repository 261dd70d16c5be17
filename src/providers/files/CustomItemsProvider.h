#pragma once

#include "model/RowProvider.h"
#include "model/TabRow.h"
#include "providers/files/BookmarkedRecords.h"
#include "runtime/CancellationToken.h"
#include "runtime/Executor.h"
#include "runtime/Localization.h"
#include "services/WorkspaceClient.h"

#include <QHash>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class Queue;

// The custom items row: the files, folders and applications the user picked, kept as bookmarks
// in the row's records, so a file that was moved is still found. A record whose file cannot be
// found stays, its tile shown missing until the user removes it; nothing is logged. Main thread only.
class CustomItemsProvider final : public RowProvider {
public:
    using Entry = RecordEntry;
    using Lookup = RecordLookup;
    // Asks for an item's new name in a dialog that starts with the current one and answers later,
    // once: the text typed, or nothing when cancelled. `ending` ends the dialog while it is open.
    using PromptRename = std::function<void(const QString& currentName, CancellationToken ending,
        std::function<void(std::optional<QString>)> completion)>;

    CustomItemsProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, std::function<void()> onChange, Executor& executor,
        PromptRename promptRename, FruitlessSearches fruitlessSearches = nullptr);
    ~CustomItemsProvider() override;
    CustomItemsProvider(const CustomItemsProvider&) = delete;
    CustomItemsProvider& operator=(const CustomItemsProvider&) = delete;

    // The rename dialog of the application: "customItems.rename.title" above the name, and the
    // buttons "customItems.rename.ok" and "customItems.rename.cancel"; answered on the main queue.
    static void presentRenameDialog(const QString& currentName, const Localization& localization, Queue& mainQueue,
        CancellationToken ending, std::function<void(std::optional<QString>)> completion);
    static const QString renameDialogKind;

    TabRowType id() const override { return TabRowType::customItems; }
    void refresh() override;
    void activate(const RowItem& item) override;
    std::vector<RowAction> itemActions(const RowItem& item) const override
    {
        if (item.isMissing)
            return {RowAction::removeFromList};
        return {RowAction::rename, RowAction::removeFromList, RowAction::openInFinder};
    }
    void perform(RowAction action, const RowItem& item) override;
    QStringList acceptedDropTypes() const override;
    // Adds the dropped files in their order, then saves and refreshes once, even for an empty drop.
    QCoro::Task<> acceptDrop(std::vector<std::shared_ptr<const QMimeData>> itemProviders) override;
    // Ends the rename dialog.
    void overlayDidHide() override;

    // Appends a record for the file; neither saves nor refreshes. A file that cannot be
    // bookmarked is not added; one already in the row is added again.
    void addItem(const QUrl& url);
    // The files chosen in the row's open panel, in their order; then saves and refreshes once.
    void addItems(const QList<QUrl>& urls);
    // The first local file among the dropped URLs.
    static std::optional<QUrl> loadFileURL(const QMimeData& itemProvider);

    // Tile id to the record and its file, refilled by every refresh.
    const Lookup& lookup() const { return entries; }
    const TabRow& row() const { return *tabRow; }

    // A missing file's tile shows where the file was, dimmed, without a preview.
    static RowItem makeItem(const CustomItemData& record, const QUrl& url, bool isMissing = false);
    static CustomItemData::Kind kindOf(const QUrl& url);

private:
    void rename(const Entry& entry, const RowItem& item);
    void renamed(const Entry& entry, const QString& typed);
    void changed();

    std::shared_ptr<TabRow> tabRow;
    WorkspaceClient& workspace;
    std::function<void()> onChange;
    Executor& executor;
    PromptRename promptRename;
    Lookup entries;
    // Ends the rename dialog when the panel hides or the provider goes.
    CancellationSource dialogs;
    // Held weakly by the dialog's completion, which does nothing once the provider is gone.
    std::shared_ptr<CustomItemsProvider*> self = std::make_shared<CustomItemsProvider*>(this);
    // Its searches end first.
    MovedFileSearch movedFiles;
};

} // namespace lumenfly
