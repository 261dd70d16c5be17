/*
 * Keeps dropped files, folders, applications and images as records in the shared row and shows
 * them as tiles. A refresh resolves the records, rebuilds the tiles and the map from tile id to
 * record, and starts a search for moved files whose callback saves and refreshes again; opening
 * and removing look the tile up in that map. A drop appends records, writing image data to a file
 * on the pool first, then saves and refreshes once. While it waits, the row may be cleared or the
 * provider destroyed, so it watches a generation counter and a cancellation token.
 */
#include "providers/files/ShelfProvider.h"

#include "model/ConfigurationStore.h"
#include "platform/Bookmark.h"
#include "providers/ApplicationEntry.h"
#include "providers/PathText.h"
#include "providers/files/BookmarkedRecords.h"
#include "runtime/AppLog.h"
#include "runtime/AtomicFileWriter.h"
#include "runtime/Concurrency.h"
#include "runtime/Observation.h"
#include "runtime/PrivateFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMimeDatabase>

#include <algorithm>
#include <set>

namespace lumenfly {

namespace {

const QString tilePrefix = QStringLiteral("shelf-");
const QString shelvesFolderName = QStringLiteral("Shelf");
// Qt's own name for "an image, in whatever form": a QImage behind QMimeData::imageData().
const QString anyImageFormat = QStringLiteral("application/x-qt-image");
const QString uriListFormat = QStringLiteral("text/uri-list");

// Names the row's folder on disk as well as tiles and image files, so another spelling here would
// leave folders written earlier unfound on a case-sensitive file system.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool isImageType(const QMimeType& type)
{
    if (type.name().startsWith(u"image/"))
        return true;
    // A type whose own name lies outside "image/" still counts when it derives from one that is
    // inside.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), [](const QString& name) { return name.startsWith(u"image/"); });
}

bool isWithin(const QString& path, const QString& folder)
{
    // The slash keeps siblings apart: "/c/Shelf/A" holds "/c/Shelf/A/x.png" but not
    // "/c/Shelf/AB/x.png". Both paths must be cleaned beforehand, as a ".." would pass this plain
    // text comparison.
    return path == folder || path.startsWith(folder + u'/');
}

// A link goes, never what it points to; a folder goes with everything in it, links inside it
// included but not followed.
void removeItem(const QString& path)
{
    const QFileInfo item(path);
    // isDir() follows links and is true for a link to a folder, so the link test has to come
    // first, or the recursive removal would be started on a link.
    if (item.isSymLink() || !item.isDir()) {
        QFile::remove(path);
        return;
    }
    QDir(path).removeRecursively();
}

QByteArray pngData(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write may leave part of a picture in the buffer; the empty array is what the caller
    // takes as failure.
    if (!writer.write(image))
        return {};
    return data;
}

} // namespace

ShelfProvider::ShelfProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, std::function<void()> onChange,
    Executor& executor, QString cachesFolder, FruitlessSearches fruitlessSearches)
    : tabRow(std::move(row))
    , workspace(workspace)
    , onChange(std::move(onChange))
    , executor(executor)
    , cachesFolder(std::move(cachesFolder))
    , movedFiles(executor, std::move(fruitlessSearches))
{
}

QString ShelfProvider::shelvesDirectory(const QString& cachesFolder)
{
    return QDir(cachesFolder).filePath(shelvesFolderName);
}

QString ShelfProvider::shelfFolder() const
{
    return QDir(shelvesDirectory(cachesFolder)).filePath(uuidText(tabRow->id));
}

void ShelfProvider::refresh()
{
    assertOnMainThread();
    const RecordResolution resolution = resolveRecords(*tabRow);
    entries.clear();
    std::vector<RowItem> tiles;
    tiles.reserve(resolution.found.size());
    for (const auto& [record, url, isMissing] : resolution.found) {
        const QString path = url.toLocalFile();
        RowItem item;
        // Built from the record's id, so a tile keeps its id from one refresh to the next.
        item.id = tilePrefix + uuidText(record.id);
        item.title = record.displayName;
        item.subtitle = parentFolder(path);
        item.iconImage = fileOrApplicationIcon(QUrl::fromLocalFile(path));
        if (!isMissing)
            item.preview = PreviewSource::file(url);
        item.removable = true;
        item.userData = url.toString(QUrl::FullyEncoded);
        item.isMissing = isMissing;
        entries.insert(item.id, {record.id, url, isMissing});
        tiles.push_back(std::move(item));
    }
    setItems(std::move(tiles));
    // Resolving can change the records themselves, and only then is there something to save; a
    // refresh that merely redraws the tiles does not call onChange.
    if (resolution.changed && onChange)
        onChange();
    // The callback uses `this`. `movedFiles` is declared last in the class and is therefore
    // destroyed before the members the callback reads.
    movedFiles.start(tabRow, resolution, [this] {
        if (onChange)
            onChange();
        refresh();
    });
}

void ShelfProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    if (const auto* entry = openableEntry(entries, item))
        workspace.open(entry->url);
}

void ShelfProvider::perform(RowAction action, const RowItem& item)
{
    assertOnMainThread();
    const auto entry = entryForAction(entries, action, item);
    if (!entry)
        return;
    // The callback refers to the local `entry`, so it is valid only until this method returns. It
    // deletes the stored image before saving; for a file outside the row's folder
    // removeShelfFile() does nothing, and the user's own file stays.
    performRecordAction(*tabRow, workspace, action, *entry, [this, &entry] {
        removeShelfFile(entry->url, shelfFolder());
        if (onChange)
            onChange();
        refresh();
    });
}

QStringList ShelfProvider::acceptedDropTypes() const
{
    return {uriListFormat, anyImageFormat};
}

// The vector is taken by value and so lives in the coroutine's frame, which keeps the mime data
// alive while saveImage() refers to it across its waits.
QCoro::Task<> ShelfProvider::acceptDrop(std::vector<std::shared_ptr<const QMimeData>> itemProviders)
{
    assertOnMainThread();
    // The token, the save callback and the folder are copied into locals because they are needed
    // even when the provider is gone. After a wait, members may be touched only once the token has
    // been checked.
    const CancellationToken providerGone = tasks.token();
    // Records added before a wait are in the row, which outlives this provider: they must be saved.
    const std::function<void()> save = onChange;
    const int startGeneration = generation;
    const QString folder = shelfFolder();
    int added = 0;
    for (const auto& itemProvider : itemProviders) {
        if (!itemProvider)
            continue;
        // An item whose URL is not local, such as a picture dragged from a web page, goes on to
        // the image branch and is kept if it also carries image data.
        if (const auto url = loadFileURL(*itemProvider); url && url->isLocalFile()) {
            if (generation != startGeneration)
                co_return;
            if (addItem(*url))
                ++added;
            continue;
        }
        auto saving = saveImage(*itemProvider, folder, executor);
        const std::optional<QUrl> saved = co_await std::move(saving);
        // Nobody will ever refer to the image once the provider is gone or the shelf was cleared.
        if (providerGone.isCancelled()) {
            if (saved)
                removeShelfFile(*saved, folder);
            if (added > 0 && save)
                save();
            co_return;
        }
        if (!saved)
            continue;
        // If a drop starts at generation 0 and the shelf is cleared during the write, the counter
        // is 1 here: the new image is deleted and the remaining items are dropped, so nothing
        // reappears on a cleared shelf.
        if (generation != startGeneration) {
            removeShelfFile(*saved, folder);
            co_return;
        }
        if (addItem(*saved))
            ++added;
    }
    // The generation can still differ here, because an image that failed to save skips the check
    // in the loop. The clear has then already dealt with the row.
    if (generation != startGeneration || added == 0)
        co_return;
    if (onChange)
        onChange();
    refresh();
}

std::optional<QUrl> ShelfProvider::loadFileURL(const QMimeData& itemProvider)
{
    // hasUrls() only says that the format is offered; the list may still be empty, and front()
    // must not be called on an empty list.
    if (!itemProvider.hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = itemProvider.urls();
    if (urls.isEmpty())
        return std::nullopt;
    return urls.front();
}

// Static, with the folder and executor handed in, so that it can resume after the provider is
// destroyed. The mime data must outlive the task.
QCoro::Task<std::optional<QUrl>> ShelfProvider::saveImage(const QMimeData& itemProvider, QString folder, Executor& executor)
{
    const QMimeDatabase database;
    const QStringList formats = itemProvider.formats();
    for (const QString& format : formats) {
        std::function<std::optional<QString>()> write;
        if (format == anyImageFormat) {
            const QImage image = qvariant_cast<QImage>(itemProvider.imageData());
            if (image.isNull())
                continue;
            // The lambda holds the image itself, so the pool's thread never touches the mime data.
            write = [folder, image] {
                const QByteArray data = pngData(image);
                if (data.isEmpty())
                    return std::optional<QString>();
                return writeImageData(folder, data, QStringLiteral("png"));
            };
        } else {
            const QMimeType type = database.mimeTypeForName(format);
            if (!type.isValid() || !isImageType(type))
                continue;
            // The bytes are stored as they came, without encoding them again: "image/png" data
            // ends up unchanged in a ".png" file.
            const QByteArray data = itemProvider.data(format);
            if (data.isEmpty())
                continue;
            QString extension = type.preferredSuffix();
            if (extension.isEmpty())
                extension = QStringLiteral("bin");
            write = [folder, data, extension] { return writeImageData(folder, data, extension); };
        }
        // Encoding and writing a large image would stall the panel; the drop waits for it instead.
        auto writing = runOn(executor, executor.pool(), std::move(write));
        const std::optional<QString> written = co_await std::move(writing);
        // A format that could not be encoded or written does not end the search; the next one
        // offered is tried.
        if (written)
            co_return QUrl::fromLocalFile(*written);
    }
    co_return std::nullopt;
}

bool ShelfProvider::addItem(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const QFileInfo file(path);
    CustomItemData::Kind kind = CustomItemData::Kind::file;
    // Asked first because a desktop entry would otherwise pass for a plain file.
    if (ApplicationEntry::read(url, QString()))
        kind = CustomItemData::Kind::application;
    else if (file.isDir())
        kind = CustomItemData::Kind::folder;
    // Made before the row is touched, so a failure leaves the records as they were.
    auto bookmark = makeBookmark(path);
    if (!bookmark)
        return false;
    const QString name = lastPathComponent(path);
    CustomItemData record;
    record.id = QUuid::createUuid();
    record.bookmarkData = std::move(*bookmark);
    record.displayName = kind == CustomItemData::Kind::file ? withoutExtension(name) : name;
    record.kind = kind;
    record.addedAt = Date::fromWallTime(executor.clock().now());
    // The change is made on a copy and assigned back as a whole, so the row never holds a
    // half-built record.
    auto records = tabRow->items.get();
    records.push_back(std::move(record));
    tabRow->items = std::move(records);
    return true;
}

std::optional<QString> ShelfProvider::writeImageData(const QString& folder, const QByteArray& data, const QString& fileExtension)
{
    // The shelves' folder and the row's: our own cache, the user's alone.
    for (const QString& path : {QFileInfo(folder).absolutePath(), folder}) {
        if (const auto made = PrivateFiles::makeFolder(path); !made) {
            AppLog::providers().error("Не удалось создать кэш полки: %{public}s", {made.error()});
            return std::nullopt;
        }
    }
    // A fresh UUID for each image means that two drops of the same picture get separate files, and
    // removing one tile leaves the other's file alone.
    const QString path = QDir(folder).filePath(tilePrefix + uuidText(QUuid::createUuid()) + u'.' + fileExtension);
    if (const auto written = AtomicFileWriter().write(path, data); !written) {
        AppLog::providers().error("Не удалось записать файл полки: %{public}s", {written.error()});
        return std::nullopt;
    }
    return path;
}

void ShelfProvider::removeShelfFile(const QUrl& url, const QString& folder)
{
    if (!url.isLocalFile())
        return;
    // cleanPath() resolves ".." in the text alone, without looking at the disk. It makes the first
    // comparison meaningful, while links need the second one below.
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString root = QDir::cleanPath(folder);
    if (!isWithin(path, root))
        return;
    if (path == root) {
        removeItem(path);
        return;
    }
    // A folder on the way in may be a link that leads out of the row's folder.
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    // The parent is resolved, not the item: resolving the item would follow the very link that is
    // to be deleted.
    const QString resolvedParent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. An empty root must stop here,
    // because isWithin() would then compare with "/" and accept every absolute path.
    if (resolvedRoot.isEmpty() || resolvedParent.isEmpty() || !isWithin(resolvedParent, resolvedRoot))
        return;
    removeItem(path);
}

void ShelfProvider::handleRowMenuAction(const RowMenuAction& action)
{
    assertOnMainThread();
    if (action.kind() == RowMenuAction::Kind::clearShelf)
        clearShelf();
}

void ShelfProvider::clearShelf()
{
    // Raised before anything else, and even when the row has no records, since a drop may still be
    // writing its first image into the folder removed next.
    ++generation;
    removeItem(shelfFolder());
    if (tabRow->items.get().empty())
        return;
    tabRow->items = std::vector<CustomItemData>();
    if (onChange)
        onChange();
    refresh();
}

void ShelfProvider::removeOrphanedShelfFolders(const ConfigurationStore& configuration, const QString& cachesFolder)
{
    if (!configuration.holdsLoadedConfiguration())
        return;
    std::set<QUuid> rowIDs;
    for (const auto& row : configuration.allRows())
        rowIDs.insert(row->id);
    const QDir shelves(shelvesDirectory(cachesFolder));
    if (!shelves.exists())
        return;
    // Hidden and System are needed to list everything, broken links among them.
    const QStringList names = shelves.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The id is turned back into text and compared, so that only a name that is exactly a UUID
        // without braces goes further; a name that does not parse fails the comparison and is left
        // alone. Case is ignored because toString() gives lower case and the folders are named in
        // upper case.
        const QUuid id = QUuid::fromString(name);
        if (id.toString(QUuid::WithoutBraces).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (rowIDs.contains(id))
            continue;
        removeItem(shelves.filePath(name));
    }
}

} // namespace lumenfly
