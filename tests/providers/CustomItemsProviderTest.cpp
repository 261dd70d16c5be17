/*
 * Drives a CustomItemsProvider over temporary folders and checks both halves of its state: the
 * records kept in the row and the tiles built from them. Records come in through addItem, addItems
 * or a drop. Tiles are rebuilt by refresh, by a drop or by a performed action, so a test that adds
 * with addItem has to refresh before it can use the tile. The fixture counts saves and
 * notifications through callbacks, and its executor is run by hand, which lets a test look at the
 * state before and after a background search. The last test needs no fixture and works the real
 * rename dialog through its static entry point.
 */
#include "RecordingWorkspace.h"
#include "TemporaryUserFolders.h"
#include "platform/Bookmark.h"
#include "providers/RowTexts.h"
#include "providers/files/CustomItemsProvider.h"
#include "runtime/ManualExecutor.h"
#include "ui/DialogPresenter.h"

#include "support/BookmarkBytes.h"
#include "support/FixtureFiles.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QInputDialog>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

using Kind = CustomItemData::Kind;

// One payload can carry several URLs, which lets a test mix web addresses and local files in a
// single dropped object.
std::shared_ptr<const QMimeData> droppedURLs(const QList<QUrl>& urls)
{
    auto data = std::make_shared<QMimeData>();
    data->setUrls(urls);
    return data;
}

std::shared_ptr<const QMimeData> droppedFile(const QString& path)
{
    return droppedURLs({QUrl::fromLocalFile(path)});
}

// A custom items row over a temporary folder, counting saves and item notifications.
struct CustomItemsRow {
    // The callbacks capture this, so a fixture must stay where it was built: copying or moving it
    // would leave them pointing at the old object. The provider is made in the body, when the
    // members it uses are already initialised.
    explicit CustomItemsRow(FruitlessSearches fruitless = nullptr)
    {
        provider = std::make_unique<CustomItemsProvider>(
            row, workspace, [this] { ++saves; }, executor,
            [this](const QString& current, CancellationToken, auto completion) {
                // Records the name the prompt was offered and answers within the same call, so a
                // rename is finished when perform returns. With typedName unset the answer is
                // nullopt, which counts as a cancel.
                promptedWith.push_back(current);
                completion(typedName);
            },
            std::move(fruitless));
        subscription = provider->observeItems([this](const auto&) { ++notifications; });
    }

    QString file(const QString& name, const QByteArray& contents = {})
    {
        const QString path = folder.filePath(name);
        writeFile(path, contents);
        return path;
    }

    // Blocks until the drop's coroutine has finished, so the checks after it see the final
    // records, saves and notifications.
    void drop(std::vector<std::shared_ptr<const QMimeData>> dropped) { QCoro::waitFor(provider->acceptDrop(std::move(dropped))); }

    // Searches for moved files look here, never in the real home.
    TemporaryUserFolders user;
    QTemporaryDir folder;
    // Shared with the provider, so tests can read the records directly, or put their own in,
    // without going through tiles.
    std::shared_ptr<TabRow> row = std::make_shared<TabRow>(TabRowType::customItems);
    RecordingWorkspace workspace;
    // Queued work stays put until a test runs the executor; its clock also supplies the time that
    // added records carry.
    ManualExecutor executor;
    int saves = 0;
    int notifications = 0;
    std::optional<QString> typedName;
    QStringList promptedWith;
    // Declared after what its arguments and callbacks reach. Members are destroyed in reverse
    // order, so the subscription goes first, then the provider, then the counters, executor and
    // workspace.
    std::unique_ptr<CustomItemsProvider> provider;
    Subscription subscription;
};

} // namespace

// The batch counts as one change: however many files it brings, there is a single save and a
// single notification at its end.
TEST(CustomItemsProvider, ADropAddsEveryFileInOrderThenSavesAndRefreshesOnce)
{
    CustomItemsRow fixture;
    const QString report = fixture.file(QStringLiteral("Report.final.pdf"));
    const QString notes = fixture.file(QStringLiteral("notes.txt"));
    const QString hidden = fixture.file(QStringLiteral(".profile"));

    // Seven payloads give four items. The web page, the empty payload and the path with no file
    // behind it add nothing; the mixed payload gives its local file although a web address comes
    // first; notes.txt, dropped twice, is added twice.
    fixture.drop({droppedFile(report), droppedURLs({QUrl(QStringLiteral("https://example.com/page.html"))}),
        droppedURLs({QUrl(QStringLiteral("https://example.com/a")), QUrl::fromLocalFile(notes)}), std::make_shared<QMimeData>(),
        droppedFile(fixture.folder.filePath(QStringLiteral("never-made.txt"))), droppedFile(hidden), droppedFile(notes)});

    EXPECT_EQ(fixture.saves, 1);
    EXPECT_EQ(fixture.notifications, 1);
    // The name loses its last suffix and no more: Report.final.pdf becomes Report.final. For
    // .profile the whole name stays, since cutting at its dot would leave nothing.
    EXPECT_EQ(names(fixture.row->items.get()), QStringList({"Report.final", "notes", ".profile", "notes"}));
    const auto& items = fixture.provider->items();
    ASSERT_EQ(titles(items), QStringList({"Report.final", "notes", ".profile", "notes"}));
    EXPECT_EQ(items[0].subtitle, report);
    EXPECT_EQ(items[0].userData, QUrl::fromLocalFile(report).toString());
    EXPECT_TRUE(items[0].removable);
    EXPECT_NE(items[1].id, items[3].id) << "the same file twice is two items";
    const auto& first = fixture.row->items.get().front();
    // The id joins the record's UUID, in upper case and without braces, with the shown name. The
    // UUID keeps two copies of one file apart; the name part means that a rename also changes the
    // id.
    EXPECT_EQ(items[0].id, QStringLiteral("custom-") + first.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-Report.final"));
    // The time is taken from the executor's clock, which is why it can be compared exactly.
    EXPECT_EQ(first.addedAt, Date::fromWallTime(fixture.executor.clock().now()));
    // The lookup is keyed by tile id and leads back to the file's URL; items[1] is the first of
    // the two notes.txt copies.
    EXPECT_EQ(fixture.provider->lookup().value(items[1].id).url, QUrl::fromLocalFile(notes));
}

// addItem puts a record in the row but leaves the tiles alone, so items() is still empty before
// the drop. The drop rebuilds tiles from the whole row and not just from what it brought.
TEST(CustomItemsProvider, AnEmptyDropStillSavesAndRefreshes)
{
    CustomItemsRow fixture;
    fixture.provider->addItem(QUrl::fromLocalFile(fixture.file(QStringLiteral("notes.txt"))));
    ASSERT_TRUE(fixture.provider->items().empty());

    fixture.drop({});

    EXPECT_EQ(fixture.saves, 1);
    EXPECT_EQ(titles(fixture.provider->items()), QStringList({"notes"})) << "the record added before shows after the drop";
}

// The kind is settled when the item is added, from the file's contents or type and not from its
// suffix alone: of the three .desktop files only the one that describes an application counts as
// one.
TEST(CustomItemsProvider, AnItemsKindIsWhatItIsOnDisk)
{
    CustomItemsRow fixture;
    const QString folder = fixture.folder.filePath(QStringLiteral("Projects"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* name;
        QByteArray contents;
        Kind kind;
    };
    const Case cases[] = {
        {"editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n", Kind::application},
        {"site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n", Kind::file},
        {"broken.desktop", "Exec=\"unterminated\n", Kind::file},
        {"plain.txt", "text", Kind::file},
    };
    // Records are appended, so back() is the one just added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.provider->addItem(QUrl::fromLocalFile(fixture.file(QString::fromUtf8(c.name), c.contents)));
        EXPECT_EQ(fixture.row->items.get().back().kind, c.kind);
    }
    fixture.provider->addItem(QUrl::fromLocalFile(folder));
    EXPECT_EQ(fixture.row->items.get().back().kind, Kind::folder);
    // A link takes the kind of what it points to, here the Projects folder.
    const QString link = fixture.folder.filePath(QStringLiteral("to-projects"));
    ASSERT_TRUE(QFile::link(folder, link));
    fixture.provider->addItem(QUrl::fromLocalFile(link));
    EXPECT_EQ(fixture.row->items.get().back().kind, Kind::folder);
    EXPECT_EQ(fixture.saves, 0) << "adding alone saves nothing";
}

// The steps run one after another on the same record, so each starts from the name the previous
// one left and expectedSaves is a running total: 1 after the first, still 1 after the cancel, 2
// after the blank name.
TEST(CustomItemsProvider, RenameStoresTheTrimmedNameFallsBackToTheFileNameAndCancelChangesNothing)
{
    CustomItemsRow fixture;
    const QString report = fixture.file(QStringLiteral("report.final.pdf"));
    fixture.provider->addItem(QUrl::fromLocalFile(report));
    fixture.provider->refresh();

    struct Step {
        const char* label;
        std::optional<QString> typed;
        QString expectedName;
        int expectedSaves;
    };
    // Trimming takes the spaces, newline and tab at the ends but keeps the no-break space inside
    // the name. A blank answer is not a cancel: it puts back the name taken from report.final.pdf,
    // and that is saved.
    const Step steps[] = {
        {"trimmed", QStringLiteral("  Quarterly\u00a0report \n\t"), QStringLiteral("Quarterly\u00a0report"), 1},
        {"cancelled", std::nullopt, QStringLiteral("Quarterly\u00a0report"), 1},
        {"blank", QStringLiteral(" \n "), QStringLiteral("report.final"), 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        // Fetched anew in each step because the id ends with the name: after the first rename the
        // old tile's id no longer matches anything.
        const RowItem before = fixture.provider->items().front();
        fixture.typedName = step.typed;
        fixture.provider->perform(RowAction::rename, before);

        EXPECT_EQ(fixture.promptedWith.back(), before.title);
        EXPECT_EQ(fixture.saves, step.expectedSaves);
        ASSERT_EQ(fixture.row->items.get().size(), 1u);
        EXPECT_EQ(fixture.row->items.get().front().displayName, step.expectedName);
        const RowItem after = fixture.provider->items().front();
        EXPECT_EQ(after.title, step.expectedName);
        EXPECT_TRUE(after.id.endsWith(u'-' + step.expectedName)) << after.id.toStdString();
        // The lookup holds just the new id, so the one from before the rename must be gone and not
        // merely joined by another.
        EXPECT_EQ(fixture.provider->lookup().keys(), QStringList({after.id}));
    }
}

// The row holds notes, notes, plans. Two records of one file show that an action finds its record
// by the tile's id and not by the file's URL.
TEST(CustomItemsProvider, RemoveDeletesOnlyThatRecordOpenAndRevealSaveNothing)
{
    CustomItemsRow fixture;
    const QString notes = fixture.file(QStringLiteral("notes.txt"));
    const QString plans = fixture.file(QStringLiteral("plans.txt"));
    for (const QString& path : {notes, notes, plans})
        fixture.provider->addItem(QUrl::fromLocalFile(path));
    fixture.provider->refresh();
    // A copy, so the tiles can still be handed back to the provider after the row has changed
    // under them.
    const auto items = fixture.provider->items();
    ASSERT_EQ(items.size(), 3u);

    fixture.provider->activate(items[2]);
    fixture.provider->perform(RowAction::openInFinder, items[2]);
    EXPECT_EQ(fixture.workspace.opened, std::vector {QUrl::fromLocalFile(plans)});
    EXPECT_EQ(fixture.workspace.revealed, std::vector {QUrl::fromLocalFile(plans)});
    EXPECT_EQ(fixture.saves, 0);

    fixture.provider->perform(RowAction::removeFromList, items[0]);
    EXPECT_EQ(fixture.saves, 1);
    EXPECT_EQ(fixture.provider->items(), std::vector({items[1], items[2]})) << "the other copy of the same file stays";
    // Removing an item drops its record and leaves the file on disk.
    EXPECT_TRUE(QFile::exists(notes));

    // items[0] is stale by now, so opening it or removing it again has no effect. The rename of
    // items[1] is cancelled because typedName is unset, and quitApp does nothing to a custom item.
    // The one opened URL is plans.txt from above.
    fixture.provider->activate(items[0]);
    fixture.provider->perform(RowAction::removeFromList, items[0]);
    fixture.provider->perform(RowAction::rename, items[1]);
    fixture.provider->perform(RowAction::quitApp, items[1]);
    EXPECT_EQ(fixture.workspace.opened.size(), 1u);
    EXPECT_EQ(fixture.row->items.get().size(), 2u);
    EXPECT_EQ(fixture.saves, 1) << "a removed item and a cancelled rename change nothing";
}

// A file moved on its volume is looked for away from the main thread: found, its tile follows and
// the record is saved with the new place; in the Trash, deleted or out of the search's reach, the
// record stays and its tile shows the file missing, offering only its removal.
TEST(CustomItemsProvider, AMovedFileKeepsItsTileAndOneThatCannotBeFoundStaysShownMissing)
{
    // Each case gets its own fixture and home, so a file moved in one case cannot be found in
    // another.
    struct Case {
        const char* label;
        // Below the home folder; nothing: deleted.
        const char* movedTo;
        bool isFollowed;
        bool toTrash = false;
    };
    // The new name in the third case shows that the search does not depend on the file name. The
    // last case puts the file seven folders below Documents, out of reach, while the first, two
    // folders below its old place, is still found.
    const Case cases[] = {
        {"within its folder's tree", "Documents/Projects/Archive/2024/report.txt", true},
        {"to Downloads", "Downloads/report.txt", true},
        {"renamed in place", "Documents/Projects/final report.txt", true},
        {"to the Trash", "report.txt", false, true},
        {"deleted", nullptr, false},
        {"further down than the search goes", "Documents/a/b/c/d/e/f/g/report.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CustomItemsRow fixture;
        const QString path = fixture.user.home(QStringLiteral("Documents/Projects/report.txt"));
        writeFile(path, "figures");
        // Unlike addItem, this shows the tile at once. The counters are then zeroed so that the
        // checks below count just what the refresh and the search do.
        fixture.provider->addItems({QUrl::fromLocalFile(path)});
        // Copied before the move, to be compared with the whole record once the search has failed.
        const CustomItemData added = fixture.row->items.get().front();
        const RowItem shown = fixture.provider->items().front();
        fixture.saves = 0;
        fixture.notifications = 0;
        QString movedTo;
        if (c.movedTo) {
            movedTo = c.toTrash ? fixture.user.trash(QString::fromUtf8(c.movedTo)) : fixture.user.home(QString::fromUtf8(c.movedTo));
            // QFile::rename does not create missing folders, so the target's parent has to exist
            // first.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(movedTo).absolutePath()));
            ASSERT_TRUE(QFile::rename(path, movedTo));
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }

        // This starts the search without waiting for it. The work sits in the executor until
        // runUntilIdle, which makes the state in between visible: same id, old path, no preview,
        // and removal as the one action offered.
        fixture.provider->refresh();

        ASSERT_EQ(fixture.provider->items().size(), 1u);
        const RowItem waiting = fixture.provider->items().front();
        EXPECT_EQ(waiting.id, shown.id);
        EXPECT_TRUE(waiting.isMissing) << "until the search answers";
        EXPECT_EQ(waiting.subtitle, path);
        EXPECT_FALSE(waiting.preview);
        EXPECT_EQ(fixture.provider->itemActions(waiting), std::vector {RowAction::removeFromList});
        EXPECT_EQ(fixture.saves, 0);

        fixture.executor.runUntilIdle();

        ASSERT_EQ(fixture.row->items.get().size(), 1u) << "never removed behind the user's back";
        ASSERT_EQ(fixture.provider->items().size(), 1u);
        const RowItem after = fixture.provider->items().front();
        // The id holds the record's UUID and shown name, so it stays the same even where the file
        // itself was renamed: the tile does not take over the new file name.
        EXPECT_EQ(after.id, shown.id);
        EXPECT_EQ(fixture.notifications, 0) << "the same tile, redrawn";
        const CustomItemData& record = fixture.row->items.get().front();
        if (c.isFollowed) {
            EXPECT_FALSE(after.isMissing);
            EXPECT_EQ(after.subtitle, movedTo);
            EXPECT_EQ(fixture.saves, 1);
            // Resolved with no search allowed, the bookmark must lead to the new place by itself,
            // which proves that the record was rewritten and not just the tile.
            EXPECT_EQ(resolveBookmark(record.bookmarkData, BookmarkSearch::none()),
                (Bookmark::Resolved {QUrl::fromLocalFile(movedTo), false}));
            EXPECT_EQ(fixture.provider->itemActions(after).size(), 3u);
            fixture.provider->activate(after);
            EXPECT_EQ(fixture.workspace.opened, std::vector {QUrl::fromLocalFile(movedTo)});
            continue;
        }
        EXPECT_TRUE(after.isMissing);
        EXPECT_EQ(fixture.saves, 0);
        EXPECT_EQ(record, added);
        // The actions are called directly here, past the short list that itemActions offers, and
        // must still do nothing. The rename has to stop before its prompt, hence the empty
        // promptedWith.
        fixture.provider->activate(after);
        fixture.provider->perform(RowAction::openInFinder, after);
        fixture.provider->perform(RowAction::rename, after);
        EXPECT_TRUE(fixture.workspace.opened.empty());
        EXPECT_TRUE(fixture.workspace.revealed.empty());
        EXPECT_TRUE(fixture.promptedWith.isEmpty());

        // Removal is the action that still works on a missing file: it takes away both record and
        // tile and saves once.
        fixture.provider->perform(RowAction::removeFromList, after);
        EXPECT_TRUE(fixture.row->items.get().empty());
        EXPECT_TRUE(fixture.provider->items().empty());
        EXPECT_EQ(fixture.saves, 1);
    }
}

// Providers are made anew at every opening: a file one of them looked for in vain is not looked
// for again by the next, which shows it missing at once.
TEST(CustomItemsProvider, AFileLookedForInVainIsNotLookedForAgainByTheNextProvider)
{
    // One set handed to two providers carries the memory of failed searches from one to the next;
    // a provider given nullptr does not share it.
    const FruitlessSearches fruitless = std::make_shared<QSet<QByteArray>>();
    CustomItemsRow first(fruitless);
    const QString path = first.user.home(QStringLiteral("Documents/report.txt"));
    writeFile(path, "figures");
    first.provider->addItems({QUrl::fromLocalFile(path)});
    const QString away = first.user.trash(QStringLiteral("report.txt"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(away).absolutePath()));
    ASSERT_TRUE(QFile::rename(path, away));
    first.provider->refresh();
    first.executor.runUntilIdle();
    // The search has now failed and been noted in the shared set, which the second half of the
    // test relies on.
    ASSERT_TRUE(first.provider->items().front().isMissing);

    // Back from the Trash, but elsewhere: only a search would find it.
    const QString restored = first.user.home(QStringLiteral("Documents/Kept/report.txt"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(restored).absolutePath()));
    ASSERT_TRUE(QFile::rename(away, restored));
    // Stands for reopening: a new fixture and provider get the same records, and the executor is
    // run until idle, so a search would have had its chance before the tile is read.
    const auto reopened = [&](FruitlessSearches shared) {
        CustomItemsRow next(std::move(shared));
        next.row->items = first.row->items.get();
        next.provider->refresh();
        next.executor.runUntilIdle();
        return next.provider->items().front().isMissing;
    };
    // The file can be found again by now, as the next check proves, so still showing it as missing
    // means the shared set kept this provider from searching.
    EXPECT_TRUE(reopened(fruitless));
    EXPECT_FALSE(reopened(nullptr)) << "a search of its own finds it";
}

// Old records: a bookmark made before birth times were kept is still followed; bytes we did not
// write, and a file on a volume that is not mounted now, stay as they are, without a tile.
TEST(CustomItemsProvider, OlderAndForeignRecordsAndUnmountedVolumesAreKeptAsTheyAre)
{
    CustomItemsRow fixture;
    const QString older = fixture.user.home(QStringLiteral("Documents/older.txt"));
    writeFile(older, "x");
    // Turns a fresh bookmark into the older form: past 5 leading bytes and two fields of 8 bytes,
    // that is from offset 5 + 16 = 21, the 8 bytes up to 28 are cut out, and byte 4 is set to 1 to
    // mark the older layout.
    QByteArray olderBookmark = *makeBookmark(older);
    olderBookmark.remove(5 + 2 * 8, 8);
    olderBookmark[4] = 1;
    const QString stick = fixture.file(QStringLiteral("stick.txt"));
    const std::vector<CustomItemData> records = {
        {QUuid::createUuid(), olderBookmark, QStringLiteral("older"), Kind::file, {}},
        {QUuid::createUuid(), QByteArray::fromBase64("Ym9vazAFAAAAAAAQEAAAAA=="), QStringLiteral("from a Mac"), Kind::file, {}},
        {QUuid::createUuid(), onUnmountedVolume(*makeBookmark(stick)), QStringLiteral("stick"), Kind::file, {}},
    };
    // Put straight into the row, past addItem, because the provider would not make records like
    // these itself.
    fixture.row->items = records;
    // The bookmark was made while the file existed. On a mounted volume a deleted file would get a
    // missing tile, so having none here comes down to the volume.
    ASSERT_TRUE(QFile::remove(stick));
    const QString moved = fixture.user.home(QStringLiteral("Downloads/older.txt"));
    ASSERT_TRUE(QFile::rename(older, moved));

    fixture.provider->refresh();
    fixture.executor.runUntilIdle();

    ASSERT_EQ(titles(fixture.provider->items()), QStringList({"older"}));
    EXPECT_EQ(fixture.provider->items().front().subtitle, moved);
    EXPECT_FALSE(fixture.provider->items().front().isMissing);
    // One save, for the record that was followed; the other two cause none and must compare equal
    // to what was put in.
    EXPECT_EQ(fixture.saves, 1);
    const auto& after = fixture.row->items.get();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(resolveBookmark(after[0].bookmarkData, BookmarkSearch::none()), (Bookmark::Resolved {QUrl::fromLocalFile(moved), false}));
    EXPECT_EQ(after[1], records[1]);
    EXPECT_EQ(after[2], records[2]);
}

TEST(CustomItemsProvider, TheRenameDialogStartsWithTheNameAndAnswersOnlyWhenConfirmed)
{
    const Localization localization;
    struct Case {
        const char* label;
        bool confirms;
        std::optional<QString> expected;
    };
    const Case cases[] = {{"confirmed", true, QStringLiteral("Typed")}, {"cancelled", false, std::nullopt}};
    ManualExecutor executor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Two levels tell three states apart: outer empty means no answer yet, inner empty means
        // cancelled, and a string is the confirmed name.
        std::optional<std::optional<QString>> answered;
        CustomItemsProvider::presentRenameDialog(QStringLiteral("Old name"), localization, executor.main(), {},
            [&](std::optional<QString> typed) { answered = std::move(typed); });
        // The dialog opens without blocking, so the test can fetch it by its kind and work it from
        // here.
        auto* dialog = qobject_cast<QInputDialog*>(DialogPresenter::openDialog(CustomItemsProvider::renameDialogKind));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        EXPECT_EQ(dialog->textValue(), QStringLiteral("Old name"));
        EXPECT_EQ(dialog->labelText(), localization.localizedString(QStringLiteral("customItems.rename.title")));
        // Typed in both cases, so the cancelled one shows that text already entered is thrown
        // away.
        dialog->setTextValue(QStringLiteral("Typed"));
        if (c.confirms)
            dialog->accept();
        else
            dialog->reject();
        EXPECT_FALSE(answered) << "answered on a later turn";
        // The answer is posted to the executor's main queue, so it arrives when that queue runs
        // and not inside accept or reject.
        executor.runUntilIdle();
        EXPECT_EQ(answered, std::optional<std::optional<QString>>(c.expected));
        // Carries out pending deleteLater calls, which otherwise wait for an event loop, so a
        // closed dialog does not linger into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
