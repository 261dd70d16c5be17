/*
 * Drives ShelfProvider over temporary folders, with an executor run by hand and a workspace that
 * records requests, and checks what each step leaves in the row's records, in the shown tiles and
 * on disk. Most tests build a ShelfFixture, create the user's files in it and pass mime items to
 * drop(), which runs the executor until the drop's task is ready. The fixture's counters grow
 * through the provider's callbacks, so tests compare them before and after a step. Two tests need
 * no fixture and call the provider's static folder functions directly.
 */
#include "RecordingWorkspace.h"
#include "TemporaryUserFolders.h"
#include "model/ConfigurationStore.h"
#include "model/SystemConfigurationStorage.h"
#include "platform/Bookmark.h"
#include "providers/RowTexts.h"
#include "providers/files/ShelfProvider.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"
#include "support/BookmarkBytes.h"
#include "support/FileModes.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

using Drop = std::vector<std::shared_ptr<const QMimeData>>;

// Creates the file or replaces its contents, and closes it on return, so the data is on disk
// before the caller goes on. A failed open is reported but does not stop the test.
QString write(const QString& path, const QByteArray& contents = {})
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
    return file.fileName();
}

std::shared_ptr<const QMimeData> fileItem(const QString& path)
{
    auto item = std::make_shared<QMimeData>();
    item->setUrls({QUrl::fromLocalFile(path)});
    return item;
}

// Holds a picture as an object with no encoded bytes, so the shelf has to choose a file format
// itself.
std::shared_ptr<const QMimeData> imageItem(const QImage& image)
{
    auto item = std::make_shared<QMimeData>();
    item->setImageData(image);
    return item;
}

// Adds the formats in the order given, which the case about the first image representation with
// data relies on.
std::shared_ptr<const QMimeData> dataItem(std::vector<std::pair<QString, QByteArray>> representations)
{
    auto item = std::make_shared<QMimeData>();
    for (const auto& [format, data] : representations)
        item->setData(format, data);
    return item;
}

// The format is the one the read-back image is converted to before comparing. Opaque red survives
// a PNG round trip unchanged.
QImage redSquare()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// A file that is missing or cannot be read gives an empty array, so a match with non-empty text
// also proves that the file exists.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Hidden entries and broken links are listed too, so leftovers of either sort show up. A folder
// that does not exist gives an empty list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A shelf row over temporary folders: `files` holds what the user drops, `caches` stands for the
// application's caches folder.
struct ShelfFixture {
    ShelfFixture() { remake(); }

    // The row, its records, the workspace and `saves` carry over to the new provider; only the
    // count of tile lists starts again at 0.
    void remake()
    {
        provider = std::make_unique<ShelfProvider>(row, workspace, [this] { ++saves; }, executor, caches.path());
        tileLists = 0;
        subscription = provider->observeItems([this](const auto&) { ++tileLists; });
    }

    // Runs the drop to its end.
    void drop(Drop items)
    {
        // An image is written through the executor, so the task may be unfinished when acceptDrop
        // returns. Running the executor until idle lets it finish.
        auto task = provider->acceptDrop(std::move(items));
        executor.runUntilIdle();
        ASSERT_TRUE(task.isReady());
    }

    QString file(const QString& name, const QByteArray& contents = {}) { return write(files.filePath(name), contents); }

    // The pointer leads into the provider's own list. Copy the tile before any call that changes
    // the shelf.
    const RowItem* tile(const QString& title) const
    {
        for (const auto& item : provider->items())
            if (item.title == title)
                return &item;
        return nullptr;
    }

    // Searches for moved files look here, never in the real home.
    test::TemporaryUserFolders user;
    QTemporaryDir files;
    QTemporaryDir caches;
    ManualExecutor executor;
    test::RecordingWorkspace workspace;
    // The fixture shares ownership of the row, so its records can still be read after the provider
    // is destroyed.
    std::shared_ptr<TabRow> row = std::make_shared<TabRow>(TabRowType::shelf);
    int saves = 0;
    int tileLists = 0;
    // Declared after the row, executor, workspace and folders it is built with, so it is destroyed
    // before them. The subscription comes last and therefore ends first.
    std::unique_ptr<ShelfProvider> provider;
    Subscription subscription;
};

} // namespace

// Dropped files, folders and applications are referenced where they lie, in drop order, and the
// whole drop is saved and shown once.
TEST(ShelfProvider, FileDropsAreKeptWhereTheyLieInOrderAndSavedOnce)
{
    ShelfFixture shelf;
    const QString report = shelf.file(QStringLiteral("report.pdf"));
    const QString archive = shelf.file(QStringLiteral("backup.tar.gz"));
    ASSERT_TRUE(QDir(shelf.files.path()).mkdir(QStringLiteral("Projects.d")));
    // The two .desktop files differ in their Type entry, and that decides the kind: this one
    // counts as an application, the link below as a plain file.
    const QString editor = shelf.file(QStringLiteral("org.example.Editor.desktop"), "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n");
    const QString dotfile = shelf.file(QStringLiteral(".profile"));
    const QString link = shelf.file(QStringLiteral("example.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");

    struct Expected {
        const char* title;
        CustomItemData::Kind kind;
        QString path;
    };
    // A plain file loses only its last suffix, so "backup.tar.gz" becomes "backup.tar". The folder
    // and the application keep their full names, and ".profile" stays whole because nothing stands
    // before its dot.
    const Expected expected[] = {
        {"report", CustomItemData::Kind::file, report},
        {"Projects.d", CustomItemData::Kind::folder, shelf.files.filePath(QStringLiteral("Projects.d"))},
        {"org.example.Editor.desktop", CustomItemData::Kind::application, editor},
        {"backup.tar", CustomItemData::Kind::file, archive},
        {"example", CustomItemData::Kind::file, link},
        {".profile", CustomItemData::Kind::file, dotfile},
    };
    Drop items;
    for (const auto& entry : expected)
        items.push_back(fileItem(entry.path));
    // Neither a file nor an image: nothing comes of them, and the drop goes on.
    items.insert(items.begin() + 2, dataItem({{QStringLiteral("text/plain"), "words"}}));
    // The text item already sits at index 2, so index 4 puts the missing file between the editor
    // and the archive. Eight items go in and six records come out, still in the order of
    // `expected`.
    items.insert(items.begin() + 4, fileItem(shelf.files.filePath(QStringLiteral("missing.txt"))));
    shelf.drop(std::move(items));

    EXPECT_EQ(shelf.saves, 1);
    EXPECT_EQ(shelf.tileLists, 1) << "the drop shows its tiles at once, not one by one";
    EXPECT_FALSE(QFileInfo::exists(ShelfProvider::shelvesDirectory(shelf.caches.path()))) << "files are not copied";
    const auto& records = shelf.row->items.get();
    const auto& tiles = shelf.provider->items();
    // Both sizes are asserted, not just expected, because the loop below indexes the two lists
    // side by side.
    ASSERT_EQ(records.size(), std::size(expected));
    ASSERT_EQ(tiles.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const auto& entry = expected[index];
        SCOPED_TRACE(entry.title);
        const QUrl url = QUrl::fromLocalFile(entry.path);
        EXPECT_EQ(records[index].displayName, QString::fromUtf8(entry.title));
        EXPECT_EQ(records[index].kind, entry.kind);
        // The time comes from the executor's clock, so it can be compared exactly.
        EXPECT_EQ(records[index].addedAt, Date::fromWallTime(shelf.executor.clock().now()));
        EXPECT_EQ(resolveBookmark(records[index].bookmarkData)->url, url);
        const RowItem& tile = tiles[index];
        // The tile's id is built from the record's id, in upper case and without braces. The
        // lookup checked at the end of the loop leads from it back to the record and its file.
        EXPECT_EQ(tile.id, QStringLiteral("shelf-") + records[index].id.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(tile.title, QString::fromUtf8(entry.title));
        EXPECT_EQ(tile.subtitle, shelf.files.path());
        EXPECT_EQ(tile.preview, PreviewSource::file(url));
        EXPECT_EQ(tile.userData, url.toString(QUrl::FullyEncoded));
        EXPECT_TRUE(tile.removable);
        EXPECT_EQ(shelf.provider->lookup().value(tile.id), (ShelfProvider::Entry {records[index].id, url}));
    }

    const int savesBefore = shelf.saves;
    // Plain words, a path where no file lies and a web address: none of them names a local file
    // that exists, so no record is added.
    shelf.drop({dataItem({{QStringLiteral("text/plain"), "words"}}), fileItem(shelf.files.filePath(QStringLiteral("gone.txt"))),
        dataItem({{QStringLiteral("text/uri-list"), "https://example.org/page\r\n"}})});
    EXPECT_EQ(shelf.saves, savesBefore) << "a drop that adds nothing saves nothing";
    EXPECT_EQ(shelf.row->items.get().size(), std::size(expected));
}

// An image that comes as data is written into the row's folder, under a name of its own, and
// kept like a dropped file.
TEST(ShelfProvider, AnImageDroppedAsDataIsWrittenIntoTheRowsFolderAndReferenced)
{
    const QString noSuffixImage = QStringLiteral("image/x-xcursor");
    // Guards the premise of the "bin" case: if the MIME database knew a suffix for this type, that
    // case would no longer test the fallback.
    ASSERT_TRUE(QMimeDatabase().mimeTypeForName(noSuffixImage).preferredSuffix().isEmpty()) << "fixture: an image type without a file-name extension";
    // Begins like a PNG but cannot be decoded. Finding the same bytes in the file shows that image
    // data is stored as it came, without being decoded and encoded again.
    const QByteArray pngBytes = "\x89PNG\r\n\x1a\nnot really";
    struct Case {
        const char* name;
        std::shared_ptr<const QMimeData> item;
        const char* extension;
        // Empty: a PNG of the red square.
        QByteArray contents;
    };
    // In the third case the text is no image and the GIF has no bytes, so the JPEG is taken
    // although a PNG follows. Its file ends in "jpg", the preferred suffix of the type.
    const Case cases[] = {
        {"an image object", imageItem(redSquare()), "png", {}},
        {"PNG bytes", dataItem({{QStringLiteral("image/png"), pngBytes}}), "png", pngBytes},
        {"the first image representation with data",
            dataItem({{QStringLiteral("text/plain"), "caption"}, {QStringLiteral("image/gif"), {}}, {QStringLiteral("image/jpeg"), "jpeg bytes"},
                {QStringLiteral("image/png"), pngBytes}}),
            "jpg", "jpeg bytes"},
        {"an image type without extension", dataItem({{noSuffixImage, "cursor"}}), "bin", "cursor"},
    };
    // Under this mask a new folder would normally get 0755, so finding 0700 below proves that the
    // provider narrows the mode itself. A stricter mask in the developer's shell could hide a
    // missing step.
    const ScopedUmask usualUmask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfFixture shelf;
        shelf.drop({c.item});

        const QString folder = shelf.provider->shelfFolder();
        EXPECT_EQ(folder, QDir(shelf.caches.path()).filePath(QStringLiteral("Shelf/") + shelf.row->id.toString(QUuid::WithoutBraces).toUpper()));
        // Our own cache, the user's alone.
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(ShelfProvider::shelvesDirectory(shelf.caches.path())), 0700);
        const QStringList written = filesIn(folder);
        ASSERT_EQ(written.size(), 1);
        const QString name = written.front();
        const QString stem = name.section(u'.', 0, 0);
        EXPECT_TRUE(name.endsWith(QStringLiteral(".") + QString::fromUtf8(c.extension))) << name.toStdString();
        ASSERT_TRUE(stem.startsWith(QStringLiteral("shelf-")));
        // Skips the six characters of "shelf-"; the rest must parse as a UUID.
        const QUuid fileID = QUuid::fromString(stem.mid(6));
        EXPECT_FALSE(fileID.isNull());
        // Parsing accepts lower case and braces as well, so the id is written out again and
        // compared to pin the exact spelling.
        EXPECT_EQ(stem.mid(6), fileID.toString(QUuid::WithoutBraces).toUpper());
        const QString path = QDir(folder).filePath(name);
        // An image object is compared by its pixels, since the encoded bytes depend on the PNG
        // writer. The other cases must match byte for byte.
        if (c.contents.isEmpty())
            EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_ARGB32), redSquare());
        else
            EXPECT_EQ(contentsOf(path), c.contents);

        EXPECT_EQ(shelf.saves, 1);
        ASSERT_EQ(shelf.provider->items().size(), 1u);
        const RowItem& tile = shelf.provider->items().front();
        EXPECT_EQ(tile.title, stem);
        EXPECT_EQ(tile.subtitle, folder);
        EXPECT_EQ(tile.preview, PreviewSource::file(QUrl::fromLocalFile(path)));
        EXPECT_EQ(shelf.row->items.get().front().kind, CustomItemData::Kind::file);
    }
}

// A cache folder that cannot be made costs the image, says why, and leaves the shelf as it was.
TEST(ShelfProvider, AnImageThatCannotBeWrittenIsLoggedAndAddsNothing)
{
    ShelfFixture shelf;
    // A plain file at the path of the shelves folder makes creating any folder below it fail.
    write(ShelfProvider::shelvesDirectory(shelf.caches.path()), "a file where the folder should be");
    LogCaptureSink logs;
    ScopedLogSink scoped(logs);

    shelf.drop({imageItem(redSquare())});

    // Looks the entry up by its format string with the placeholder still in it, so the reason the
    // system gives does not matter here.
    const auto logged = logs.withFormat(QStringLiteral("Не удалось создать кэш полки: %{public}s"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().category, QStringLiteral("providers"));
    EXPECT_EQ(logged.front().type, LogType::error);
    EXPECT_EQ(shelf.saves, 0);
    EXPECT_TRUE(shelf.row->items.get().empty());
}

// The user may clear the shelf, or the panel reload its rows, while a drop is still writing an
// image: the drop then stops and takes its image with it, and what the row already took is saved.
TEST(ShelfProvider, ADropThatOutlivesItsShelfStopsAndDeletesItsImage)
{
    for (const bool providerGone : {false, true}) {
        SCOPED_TRACE(providerGone ? "provider gone" : "shelf cleared");
        ShelfFixture shelf;
        const QString before = shelf.file(QStringLiteral("before.txt"));
        const QString after = shelf.file(QStringLiteral("after.txt"));

        // The image in the middle is where the drop has to wait: "before" is already in the row by
        // then, and "after" is still to come. The fixture's drop() would run past this moment, so
        // acceptDrop is called directly.
        auto task = shelf.provider->acceptDrop({fileItem(before), imageItem(redSquare()), fileItem(after)});
        ASSERT_FALSE(task.isReady()) << "the image is written off the main thread";
        // Read now, because in one of the two cases the provider is gone when the folder is
        // checked.
        const QString folder = shelf.provider->shelfFolder();
        if (providerGone) {
            shelf.provider.reset();
        } else {
            shelf.provider->handleRowMenuAction(RowMenuAction::Kind::clearShelf);
            EXPECT_EQ(shelf.provider->dropGeneration(), 1);
        }
        // Taken after the clear, so that a save made by the clear itself is not blamed on the
        // stopped drop.
        const int savesBefore = shelf.saves;
        // The rest of the drop runs here. In the first case the shelf has been cleared, in the
        // second its provider no longer exists, so the drop must not touch it.
        shelf.executor.runUntilIdle();
        ASSERT_TRUE(task.isReady());

        // Holds both when the folder is empty and when it is gone.
        EXPECT_TRUE(filesIn(folder).isEmpty()) << filesIn(folder).join(u' ').toStdString();
        if (providerGone) {
            EXPECT_EQ(shelf.saves, savesBefore + 1) << "what the row took before the wait is saved";
            ASSERT_EQ(shelf.row->items.get().size(), 1u) << "only what came before the wait";
            EXPECT_EQ(shelf.row->items.get().front().displayName, QStringLiteral("before"));
        } else {
            EXPECT_EQ(shelf.saves, savesBefore) << "the stopped drop saves nothing";
            EXPECT_TRUE(shelf.row->items.get().empty()) << "the cleared shelf stays empty";
            EXPECT_TRUE(shelf.provider->items().empty());
        }
        EXPECT_TRUE(QFileInfo::exists(before) && QFileInfo::exists(after));
    }
}

// Removing a tile deletes its file only when the shelf wrote it; anything else was the user's.
TEST(ShelfProvider, RemovingATileDeletesOnlyFilesOfTheRowsFolder)
{
    ShelfFixture shelf;
    const QString own = shelf.file(QStringLiteral("notes.txt"));
    // One entry refers to the user's own file, the other to an image the shelf wrote, so the two
    // removals below take different paths.
    shelf.drop({fileItem(own), imageItem(redSquare())});
    ASSERT_EQ(shelf.provider->items().size(), 2u);
    const QStringList written = filesIn(shelf.provider->shelfFolder());
    ASSERT_EQ(written.size(), 1);
    const QString image = QDir(shelf.provider->shelfFolder()).filePath(written.front());
    const int savesBefore = shelf.saves;

    // A copy, because the same tile is used once more at the end, after it has left the list.
    const RowItem notes = *shelf.tile(QStringLiteral("notes"));
    shelf.provider->perform(RowAction::removeFromList, notes);
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_EQ(shelf.saves, savesBefore + 1);
    EXPECT_EQ(titles(shelf.provider->items()), QStringList {QFileInfo(image).completeBaseName()});

    shelf.provider->perform(RowAction::removeFromList, shelf.provider->items().front());
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_EQ(shelf.saves, savesBefore + 2);
    EXPECT_TRUE(shelf.row->items.get().empty());
    EXPECT_TRUE(shelf.provider->items().empty());

    // The id of the copy is no longer known to the provider, so the call finds no record and saves
    // nothing.
    shelf.provider->perform(RowAction::removeFromList, notes);
    EXPECT_EQ(shelf.saves, savesBefore + 2) << "a tile no longer shown does nothing";
}

// Only what lies in the row's folder, even once links are followed, is ever deleted.
TEST(ShelfProvider, RemovesFilesOnlyInsideItsFolder)
{
    struct Case {
        const char* name;
        // Below the temporary root, which holds ROW (the row's folder) with ROW/escape linked to
        // outside, ROW/link.txt linked to outside/target.txt, and ROW-other.
        const char* path;
        bool isDeleted;
    };
    // ROW-other would pass a plain comparison of path beginnings, and ROW/escape/target.txt looks
    // inside ROW until the link is followed to outside/target.txt. The last component is not
    // followed: a link lying directly in ROW may go, whatever it points to.
    const Case cases[] = {
        {"a file of the folder", "ROW/shelf-1.png", true},
        {"a file elsewhere", "outside/target.txt", false},
        {"a path that climbs out", "ROW/../outside/target.txt", false},
        {"a folder sharing the name's start", "ROW-other/shelf-2.png", false},
        {"through a linked folder", "ROW/escape/target.txt", false},
        {"a link in the folder", "ROW/link.txt", true},
        {"a link to a folder, in the folder", "ROW/escape", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh layout, as some of them delete parts of it.
        QTemporaryDir root;
        const QDir layout(root.path());
        for (const char* folder : {"ROW", "outside", "ROW-other"})
            ASSERT_TRUE(layout.mkpath(QString::fromUtf8(folder)));
        const QString target = write(layout.filePath(QStringLiteral("outside/target.txt")), "the user's");
        ASSERT_TRUE(QFile::link(layout.filePath(QStringLiteral("outside")), layout.filePath(QStringLiteral("ROW/escape"))));
        ASSERT_TRUE(QFile::link(target, layout.filePath(QStringLiteral("ROW/link.txt"))));
        write(layout.filePath(QStringLiteral("ROW/shelf-1.png")));
        write(layout.filePath(QStringLiteral("ROW-other/shelf-2.png")));
        const QString path = layout.filePath(QString::fromUtf8(c.path));

        ShelfProvider::removeShelfFile(QUrl::fromLocalFile(path), layout.filePath(QStringLiteral("ROW")));

        const QFileInfo item(path);
        // exists() follows links, so a link whose target had been deleted would look gone. Asking
        // for the link as well tells the two apart.
        EXPECT_EQ(!item.exists() && !item.isSymLink(), c.isDeleted);
        EXPECT_EQ(contentsOf(target), "the user's") << "what a link points to is never deleted";
    }
}

// Clears a shelf without entries and one with a file and an image. The folder goes and the drop
// generation rises either way, but a save and a new tile list come only when there were entries to
// remove.
TEST(ShelfProvider, ClearingDeletesTheRowsFolderAndSavesOnlyWhatChanged)
{
    for (const bool hasEntries : {false, true}) {
        SCOPED_TRACE(hasEntries ? "with entries" : "empty");
        ShelfFixture shelf;
        const QString kept = shelf.file(QStringLiteral("kept.txt"));
        if (hasEntries)
            shelf.drop({fileItem(kept), imageItem(redSquare())});
        // A shelf that has taken no image may have no folder yet, so it is made here for the empty
        // case.
        ASSERT_TRUE(QDir().mkpath(shelf.provider->shelfFolder()));
        // No record mentions this file. It must go too, which shows that the whole folder is
        // deleted and not just the files of the entries.
        write(QDir(shelf.provider->shelfFolder()).filePath(QStringLiteral("left.png")));
        const int savesBefore = shelf.saves;
        const int listsBefore = shelf.tileLists;

        shelf.provider->handleRowMenuAction(RowMenuAction::Kind::clearShelf);

        EXPECT_FALSE(QFileInfo::exists(shelf.provider->shelfFolder()));
        EXPECT_TRUE(QFileInfo::exists(kept)) << "the user's own files stay";
        EXPECT_TRUE(shelf.row->items.get().empty());
        EXPECT_TRUE(shelf.provider->items().empty());
        EXPECT_EQ(shelf.provider->dropGeneration(), 1);
        EXPECT_EQ(shelf.saves, savesBefore + (hasEntries ? 1 : 0));
        EXPECT_EQ(shelf.tileLists, listsBefore + (hasEntries ? 1 : 0));
    }
}

// Folders of rows that no longer exist go when the panel hides, but only against a configuration
// that holds every row: a file read in part must not cost other rows their images.
TEST(ShelfProvider, OrphanedShelfFoldersGoOnlyAgainstAWholeConfiguration)
{
    for (const bool isLoaded : {true, false}) {
        SCOPED_TRACE(isLoaded ? "loaded" : "failed to load");
        test::TemporaryHome home;
        LogCaptureSink logs;
        ScopedLogSink scoped(logs);
        ASSERT_TRUE(QDir().mkpath(home.paths.applicationSupportFolder()));
        // The broken file has to be there before the store is built, since the store reports right
        // afterwards whether it holds a loaded configuration.
        if (!isLoaded)
            write(home.configurationFile(), "not json");
        auto clock = std::make_shared<ManualClock>();
        ConfigurationStore store(std::make_unique<SystemConfigurationStorage>(home.paths), clock);
        ASSERT_EQ(store.holdsLoadedConfiguration(), isLoaded);
        const QString caches = home.paths.applicationCachesFolder();

        ShelfProvider::removeOrphanedShelfFolders(store, caches);
        EXPECT_FALSE(QFileInfo::exists(ShelfProvider::shelvesDirectory(caches))) << "no shelves folder is nothing to do";

        store.addRow(TabRowType::shelf);
        // The second shelf row goes into another tab, so one of the two rows lies outside the
        // selected tab. Its folder must be kept as well.
        const auto secondTab = store.addTab(QStringLiteral("second"));
        store.selectTab(secondTab->id);
        store.addRow(TabRowType::shelf);
        const QDir shelves(ShelfProvider::shelvesDirectory(caches));
        QStringList names;
        for (const auto& row : store.allRows())
            names << row->id.toString(QUuid::WithoutBraces).toUpper();
        const QString orphan = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Without toUpper() the id stays in lower case. Such a folder still counts as a shelf
        // folder and goes with the other orphan.
        const QString lowerOrphan = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Written with braces, a UUID is not taken for the name of a shelf folder, so this one
        // stays, as does "notes".
        const QString braced = QUuid::createUuid().toString();
        for (const QString& name : names + QStringList {orphan, lowerOrphan, braced, QStringLiteral("notes")}) {
            ASSERT_TRUE(shelves.mkpath(name));
            write(shelves.filePath(name + QStringLiteral("/shelf-1.png")));
        }
        write(shelves.filePath(QStringLiteral(".hidden")));

        ShelfProvider::removeOrphanedShelfFolders(store, caches);

        // Whatever is not named like a shelf folder stays in both runs. The two orphans stay only
        // when the configuration failed to load.
        QStringList expected = names + QStringList {braced, QStringLiteral("notes"), QStringLiteral(".hidden")};
        if (!isLoaded)
            expected << orphan << lowerOrphan;
        // Both lists are sorted the same way, because the order QDir gives can differ from the one
        // of QStringList.
        expected.sort();
        QStringList left = filesIn(shelves.path());
        left.sort();
        EXPECT_EQ(left, expected);
    }
}

// Records are kept whatever became of their files: a moved one is followed and saved once, a gone
// one shows missing until it is removed, one on a volume that is not mounted has no tile.
TEST(ShelfProvider, KeepsRecordsThatDoNotResolveAndFollowsMovedOnesSavingOnce)
{
    ShelfFixture shelf;
    const QString kept = shelf.file(QStringLiteral("kept.txt"));
    const QString moved = shelf.file(QStringLiteral("moved.txt"));
    const QString gone = shelf.file(QStringLiteral("gone.txt"));
    const QString unmounted = shelf.file(QStringLiteral("unmounted.txt"));
    shelf.drop({fileItem(kept), fileItem(moved), fileItem(gone), fileItem(unmounted)});
    auto records = shelf.row->items.get();
    ASSERT_EQ(records.size(), 4u);
    // Only the bookmark changes. The file is deleted further down as well, yet the record gets no
    // tile instead of a missing one, because its volume is not there to ask.
    records[3].bookmarkData = test::onUnmountedVolume(records[3].bookmarkData);
    shelf.row->items = records;
    const QString renamed = shelf.files.filePath(QStringLiteral("renamed.txt"));
    // The bookmark follows the file to its new name, while the tile keeps the title "moved" from
    // the record.
    ASSERT_TRUE(QFile::rename(moved, renamed));
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QFile::remove(unmounted));
    const int savesBefore = shelf.saves;

    // Refreshing leaves work on the executor, so the result can be checked only after it has run.
    shelf.provider->refresh();
    shelf.executor.runUntilIdle();
    EXPECT_EQ(shelf.saves, savesBefore + 1) << "the renewed bookmark is saved";
    // The bookmark renewed by the first pass is no longer stale, so a second pass finds nothing to
    // save.
    shelf.provider->refresh();
    shelf.executor.runUntilIdle();
    EXPECT_EQ(shelf.saves, savesBefore + 1) << "once";

    const auto& items = shelf.provider->items();
    ASSERT_EQ(titles(items), (QStringList {"kept", "moved", "gone"}));
    EXPECT_EQ(shelf.provider->lookup().value(items[1].id).url, QUrl::fromLocalFile(renamed));
    EXPECT_FALSE(items[1].isMissing);
    EXPECT_TRUE(items[2].isMissing);
    // With its file gone, the tile can only be taken off the list.
    EXPECT_EQ(shelf.provider->itemActions(items[2]), std::vector {RowAction::removeFromList});
    const auto& after = shelf.row->items.get();
    ASSERT_EQ(after.size(), 4u) << "neither the gone nor the unmounted record is removed";
    EXPECT_NE(after[1].bookmarkData, records[1].bookmarkData);
    EXPECT_FALSE(resolveBookmark(after[1].bookmarkData)->isStale);
    // Records that did not resolve are kept unchanged, bookmark included, so they can still
    // resolve later.
    EXPECT_EQ(after[2], records[2]);
    EXPECT_EQ(after[3], records[3]);

    // Activating a missing tile must not pass its dead path to the workspace.
    shelf.provider->activate(items[2]);
    EXPECT_TRUE(shelf.workspace.opened.empty());
    shelf.provider->perform(RowAction::removeFromList, shelf.provider->items()[2]);
    EXPECT_EQ(titles(shelf.provider->items()), (QStringList {"kept", "moved"}));
    // Three records stand against two tiles: the one on the unmounted volume is still kept, though
    // not shown.
    EXPECT_EQ(shelf.row->items.get().size(), 3u);
}

// A tile is matched to its file by id alone, and an unknown id does nothing.
TEST(ShelfProvider, OpensAndRevealsTheFileOfATile)
{
    ShelfFixture shelf;
    const QString path = shelf.file(QStringLiteral("photo.jpg"));
    shelf.drop({fileItem(path)});
    const RowItem tile = shelf.provider->items().front();
    // The copy differs only in its id; its title, preview and userData still name the real file.
    // If an action read the path from the tile, the stranger would open it too.
    RowItem stranger = tile;
    stranger.id = QStringLiteral("shelf-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    shelf.provider->activate(tile);
    shelf.provider->perform(RowAction::openInFinder, tile);
    shelf.provider->activate(stranger);
    shelf.provider->perform(RowAction::openInFinder, stranger);

    // Exactly one entry in each list: the known tile was opened and revealed once, and the
    // stranger added nothing.
    EXPECT_EQ(shelf.workspace.opened, std::vector {QUrl::fromLocalFile(path)});
    EXPECT_EQ(shelf.workspace.revealed, std::vector {QUrl::fromLocalFile(path)});
}
