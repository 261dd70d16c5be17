#pragma once

#include "model/RowProvider.h"
#include "model/TabRow.h"
#include "providers/files/BookmarkedRecords.h"
#include "runtime/Executor.h"
#include "runtime/TaskGroup.h"
#include "services/WorkspaceClient.h"

#include <QHash>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class ConfigurationStore;

// The shelf row: things dropped onto the panel, kept as bookmarks in the row's own records. Files,
// folders and applications stay where they are; an image that arrives as data is written into the
// row's folder under the caches folder and kept like any dropped file. A record whose file cannot
// be found stays, its tile shown missing until the user removes it or clears the shelf; one on a
// volume that is not mounted now stays without a tile. Main thread only.
class ShelfProvider final : public RowProvider {
public:
    using Entry = RecordEntry;
    using Lookup = RecordLookup;

    // `cachesFolder` is the application's own caches folder (Paths::applicationCachesFolder()).
    ShelfProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, std::function<void()> onChange, Executor& executor,
        QString cachesFolder, FruitlessSearches fruitlessSearches = nullptr);
    ShelfProvider(const ShelfProvider&) = delete;
    ShelfProvider& operator=(const ShelfProvider&) = delete;

    TabRowType id() const override { return TabRowType::shelf; }
    void refresh() override;
    void activate(const RowItem& item) override;
    std::vector<RowAction> itemActions(const RowItem& item) const override
    {
        if (item.isMissing)
            return {RowAction::removeFromList};
        return {RowAction::removeFromList, RowAction::openInFinder};
    }
    void perform(RowAction action, const RowItem& item) override;
    QStringList acceptedDropTypes() const override;
    QCoro::Task<> acceptDrop(std::vector<std::shared_ptr<const QMimeData>> itemProviders) override;
    std::vector<RowMenuAction> rowMenuActions() const override { return {RowMenuAction::Kind::clearShelf}; }
    void handleRowMenuAction(const RowMenuAction& action) override;

    // Deletes the folders of the shelves folder named by a UUID that is no row's id in the
    // configuration. Does nothing unless the configuration holds every tab and row of the file:
    // rows left out of a partial read would otherwise lose their images.
    static void removeOrphanedShelfFolders(const ConfigurationStore& configuration, const QString& cachesFolder);

    // Tile id to the record's id and its file, rebuilt by every refresh.
    const Lookup& lookup() const { return entries; }
    // Raised by every clear; a drop that sees it change while loading stops.
    int dropGeneration() const { return generation; }
    const TabRow& row() const { return *tabRow; }

    static QString shelvesDirectory(const QString& cachesFolder);
    QString shelfFolder() const;

    // Deletes the item at the URL only when it lies in the folder, links resolved; a link is
    // deleted, never what it points to. Failures are ignored.
    static void removeShelfFile(const QUrl& url, const QString& folder);

private:
    // Appends a record for the file; false when no bookmark could be made of it.
    bool addItem(const QUrl& url);
    static std::optional<QUrl> loadFileURL(const QMimeData& itemProvider);
    // Writes the first image representation that yields a file, off the main thread.
    static QCoro::Task<std::optional<QUrl>> saveImage(const QMimeData& itemProvider, QString folder, Executor& executor);
    // The new file, or nothing when the folder or the file could not be made (both logged). Any thread.
    static std::optional<QString> writeImageData(const QString& folder, const QByteArray& data, const QString& fileExtension);
    void clearShelf();

    std::shared_ptr<TabRow> tabRow;
    WorkspaceClient& workspace;
    std::function<void()> onChange;
    Executor& executor;
    QString cachesFolder;

    Lookup entries;
    int generation = 0;
    // Drops that outlive the provider stop at their next step.
    TaskGroup tasks;
    MovedFileSearch movedFiles;
};

} // namespace lumenfly
