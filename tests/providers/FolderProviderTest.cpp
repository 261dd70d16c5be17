/*
 * Checks how a folder row turns a directory into tiles: the sort orders, the cap on tiles, awkward
 * names, folders that cannot be listed, defaults for a new row, the row menu and the notices to
 * observers. Sorting is tested on entries built in memory, while the provider tests put real files
 * in a temporary folder. They change the disk or the row first and then refresh or send a menu
 * action, because the tiles stay as they were until the folder is listed again. Saves and opened
 * or revealed files are recorded by the fixture, whose folder chooser answers at once with the
 * value set beforehand.
 */
#include "FolderFixture.h"

#include "platform/sim/SimFileWatcher.h"

#include <QDir>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Dates are seconds since the epoch. The path under /f need not exist, as the entry is only sorted
// and never read from disk.
FolderEntry entry(const char* name, std::optional<long long> added, std::optional<long long> modified,
    std::optional<QString> type = std::nullopt)
{
    // A missing date stays missing instead of becoming the epoch, so an undated entry differs from
    // one dated 0.
    auto at = [](std::optional<long long> seconds) -> std::optional<WallTime> {
        if (!seconds)
            return std::nullopt;
        return WallTime(std::chrono::seconds(*seconds));
    };
    FolderEntry result;
    result.name = QString::fromUtf8(name);
    result.path = QStringLiteral("/f/") + result.name;
    result.addedDate = at(added);
    result.modifiedDate = at(modified);
    result.typeDescription = std::move(type);
    return result;
}

// Keeps the order of the entries, which is what the sorting test compares.
QStringList names(const std::vector<FolderEntry>& entries)
{
    QStringList result;
    for (const auto& entry : entries)
        result << entry.name;
    return result;
}

TEST(FolderProvider, SortsNewestFirstOrByStandardOrderKeepingTiesInListingOrder)
{
    // By date added the keys are 300, 200, 200, 100 and none, since an entry without an added date
    // falls back to its modified date. By date modified they are 200, 200, 100, 10 and none, which
    // moves "added late, changed early" from first to fourth. The undated entry is last both
    // times, and the two entries at 200 keep the order they have here.
    const std::vector<FolderEntry> dated = {
        entry("fallback", std::nullopt, 100),
        entry("added late, changed early", 300, 10),
        entry("undated", std::nullopt, std::nullopt),
        entry("tie first", std::nullopt, 200),
        entry("tie second", std::nullopt, 200),
    };
    // Equal dates leave the name alone to decide. Digits compare as numbers and case is ignored:
    // "File 1", "file 2", "File 10". Plain character order would put "File 10" before "file 2".
    const std::vector<FolderEntry> named = {
        entry("File 10", 1, 1), entry("file 2", 1, 1), entry("b", 1, 1), entry("File 1", 1, 1),
    };
    // An entry without a type comes first, then the types in order regardless of case: "folder",
    // "PDF document", "plain text document". Within the PDF type the name decides, so a.pdf moves
    // ahead of z.pdf although it is listed later.
    const std::vector<FolderEntry> typed = {
        entry("z.pdf", 1, 1, QStringLiteral("PDF document")),
        entry("notes.txt", 1, 1, QStringLiteral("plain text document")),
        entry("a.pdf", 1, 1, QStringLiteral("PDF document")),
        entry("unknown", 1, 1),
        entry("Reports", 1, 1, QStringLiteral("folder")),
    };
    struct Case {
        const char* label;
        // A reference, so the vectors above must outlive the table; two cases share the dated one.
        const std::vector<FolderEntry>& entries;
        FolderSort sort;
        QStringList expected;
    };
    const Case cases[] = {
        {"added, else modified", dated, FolderSort::dateAdded,
            {"added late, changed early", "tie first", "tie second", "fallback", "undated"}},
        {"modified", dated, FolderSort::dateModified,
            {"tie first", "tie second", "fallback", "added late, changed early", "undated"}},
        {"name", named, FolderSort::name, {"b", "File 1", "file 2", "File 10"}},
        {"kind, then name", typed, FolderSort::kind, {"unknown", "Reports", "a.pdf", "z.pdf", "notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(names(FolderProvider::sorted(c.entries, c.sort)), c.expected);
        // Keeping fewer gives the head of the same order.
        EXPECT_EQ(names(FolderProvider::sorted(c.entries, c.sort, 2)), c.expected.mid(0, 2));
    }
}

// Date added is when the entry came into the folder: a file extracted or moved in keeps the
// modification date it had, yet it is the newest there.
TEST(FolderProvider, DateAddedPutsWhatCameInLastFirstWhateverItsModificationDate)
{
    SimFileWatcher files;
    FolderRowFixture fixture(files);
    const QString folder = fixture.folder.path();
    QTemporaryDir archive;
    auto inFolder = [&](const char* name) { return fixture.folder.filePath(QString::fromUtf8(name)); };
    auto inArchive = [&](const char* name) { return archive.filePath(QString::fromUtf8(name)); };
    // A link's target came first of all; the link itself comes into the folder last.
    ASSERT_TRUE(makeFile(archive.path(), "link target", 1'500'000'000));
    // The modification dates run against the order of arrival, so a sort that used them by mistake
    // would put this file last instead of third.
    ASSERT_TRUE(makeFile(archive.path(), "extracted in 2001", 1'000'000'000));
    ASSERT_TRUE(QDir().mkpath(inArchive("Photos 2001")));
    // Set while the folder is still in the archive. The later rename changes the folder's inode
    // change time but keeps this date.
    ASSERT_TRUE(setModified(inArchive("Photos 2001"), 1'000'100'000));
    ASSERT_TRUE(makeFile(folder, "report from last year", 1'700'000'000));
    // Each wait makes the next arrival's inode change time strictly later. Without it two steps
    // could fall in one tick of the file system's clock and tie, and the expected order would no
    // longer be certain.
    ASSERT_TRUE(waitPastChangeOf(inFolder("report from last year")));
    ASSERT_TRUE(makeFile(folder, "edited today", 1'800'000'000));
    ASSERT_TRUE(waitPastChangeOf(inFolder("edited today")));
    ASSERT_TRUE(QFile::rename(inArchive("extracted in 2001"), inFolder("extracted in 2001")));
    ASSERT_TRUE(waitPastChangeOf(inFolder("extracted in 2001")));
    ASSERT_TRUE(QDir().rename(inArchive("Photos 2001"), inFolder("Photos 2001")));
    ASSERT_TRUE(waitPastChangeOf(inFolder("Photos 2001")));
    // The link gets a change time of its own when it is made, later than that of everything moved
    // in before it.
    ASSERT_TRUE(QFile::link(inArchive("link target"), inFolder("link made last")));

    fixture.provider->refresh();
    // Exactly the reverse of the order in which the entries came into the folder.
    EXPECT_EQ(titles(fixture.provider->items()),
        QStringList({"link made last", "Photos 2001", "extracted in 2001", "edited today", "report from last year"}));

    fixture.provider->handleRowMenuAction(RowMenuAction::sortFolder(FolderSort::dateModified, false));
    // By modification date the order is 1'800'000'000, 1'700'000'000, 1'500'000'000,
    // 1'000'100'000, 1'000'000'000. The link takes third place with its target's date, although by
    // date added it counted by its own arrival.
    EXPECT_EQ(titles(fixture.provider->items()),
        QStringList({"edited today", "report from last year", "link made last", "Photos 2001", "extracted in 2001"}));
}

TEST(FolderProvider, ShowsAtMostFiftyTilesAndNeverHiddenEntries)
{
    struct Case {
        int files;
        FolderSort sort;
        QString first;
        QString last;
    };
    // The sub-folder counts as a tile. With 49 files there are exactly 50 entries, so "sub" still
    // fits as the last one; with 51 files there are 52, so "sub" and one file drop out. By date,
    // 120 files leave 120 down to 71; by name they leave 1 to 50, because the numbers in the names
    // are compared as numbers.
    const Case cases[] = {
        {120, FolderSort::dateModified, "file 120", "file 71"},
        {120, FolderSort::name, "file 1", "file 50"},
        {49, FolderSort::dateModified, "file 49", "sub"},
        {49, FolderSort::name, "file 1", "sub"},
        {51, FolderSort::dateModified, "file 51", "file 2"},
        {51, FolderSort::name, "file 1", "file 50"},
    };
    SimFileWatcher files;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files by " << rawValue(c.sort).toStdString());
        // A fresh temporary folder for each case, so files of an earlier case cannot add to the
        // count.
        FolderRowFixture fixture(files, {}, c.sort);
        const QString folder = fixture.folder.path();
        // The dates are one second apart and rise with the number, so the newest file has the
        // highest number.
        for (int index = 1; index <= c.files; ++index)
            ASSERT_TRUE(makeFile(folder, "file " + QByteArray::number(index), 1'700'000'000 + index));
        // Newest of all and first by name, yet never shown.
        ASSERT_TRUE(makeFile(folder, ".hidden", 1'800'000'000));
        ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral(".cache")));
        // A sub-folder is one tile, oldest and last by name; what is inside it is not listed.
        ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
        ASSERT_TRUE(makeFile(folder + QStringLiteral("/sub"), "inside", 1'800'000'000));
        // This must follow the making of "inside", because adding an entry to a directory sets the
        // directory's own modification time to now.
        ASSERT_TRUE(setModified(folder + QStringLiteral("/sub"), 1'600'000'000));

        fixture.provider->refresh();

        const auto shown = titles(fixture.provider->items());
        // One is added for the sub-folder: 49 files give min(50, 50) and 120 files give min(121,
        // 50).
        ASSERT_EQ(shown.size(), std::min(c.files + 1, 50));
        EXPECT_EQ(shown.first(), c.first);
        EXPECT_EQ(shown.last(), c.last);
        EXPECT_FALSE(shown.contains(QStringLiteral(".hidden")));
        EXPECT_FALSE(shown.contains(QStringLiteral(".cache")));
        EXPECT_FALSE(shown.contains(QStringLiteral("inside")));
        // The lookup holds one element per shown tile, so entries cut off by the cap are not in it
        // either.
        EXPECT_EQ(fixture.provider->lookup().size(), shown.size());
        EXPECT_FALSE(fixture.provider->accessDenied());
    }
}

TEST(FolderProvider, MakesTilesThatReachTheirFilesWhateverTheName)
{
    SimFileWatcher files;
    FolderRowFixture fixture(files, {}, FolderSort::dateModified);
    const QString folder = fixture.folder.path();
    // The dates fix the order of the tiles. The file with the byte-order mark is the newest, so if
    // it were listed it would take the first place and the checks below would fail.
    ASSERT_TRUE(makeFile(folder, "line\nbreak #1.txt", 1'700'000'300));
    ASSERT_TRUE(makeFile(folder, "caf\xc3\xa9 100%.pdf", 1'700'000'200));
    ASSERT_TRUE(makeFile(folder, "not text \xff\xfe", 1'700'000'100));
    ASSERT_TRUE(makeFile(folder, "\xef\xbb\xbf" "marked.txt", 1'700'000'400));
    const QByteArray native = QFile::encodeName(folder);
    // Qt cannot name these files to delete them with the folder.
    const auto removeUnnamable = qScopeGuard([&] {
        ::unlink((native + "/not text \xff\xfe").constData());
        ::unlink((native + "/\xef\xbb\xbf" "marked.txt").constData());
    });
    // The link's target is relative to the folder, so it points to itself and can never be
    // resolved.
    ASSERT_EQ(::symlink("loop", (native + "/loop").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", (native + "/dangling").constData()), 0);

    fixture.provider->refresh();

    // Links that lead nowhere have no date and go last, in listing order; a name that is no
    // valid text, or starts with a byte-order mark Qt would drop, is left out, since no path
    // made from it reaches the file.
    const auto& items = fixture.provider->items();
    const auto shown = titles(items);
    // Six entries were made, and the two names that Qt cannot carry are left out.
    ASSERT_EQ(shown.size(), 4) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.mid(0, 2), QStringList({"line\nbreak #1.txt", QString::fromUtf8("caf\xc3\xa9 100%.pdf")}));
    // Only presence is checked for the two links, since their order is that of the directory
    // listing, which the file system decides.
    EXPECT_TRUE(shown.mid(2).contains(QStringLiteral("loop")));
    EXPECT_TRUE(shown.mid(2).contains(QStringLiteral("dangling")));

    const RowItem& tile = items.front();
    const QString path = folder + QStringLiteral("/line\nbreak #1.txt");
    EXPECT_EQ(tile.id, QStringLiteral("folder-") + path);
    ASSERT_TRUE(tile.userData);
    // The data is an encoded URL, not a bare path. In a bare path the # would start a fragment and
    // the % an escape, so the round trip through QUrl shows that the name survives.
    EXPECT_TRUE(tile.userData->startsWith(QStringLiteral("file://")));
    EXPECT_EQ(QUrl(*tile.userData).toLocalFile(), path);
    ASSERT_TRUE(tile.preview && tile.preview->asFile());
    EXPECT_EQ(tile.preview->asFile()->url.toLocalFile(), path);
    EXPECT_FALSE(tile.removable);

    // Activating opens the file and openInFinder reveals it. An action that makes no sense for a
    // file, such as quitApp, must leave no trace in the workspace.
    fixture.provider->activate(tile);
    fixture.provider->perform(RowAction::openInFinder, items[1]);
    fixture.provider->perform(RowAction::quitApp, tile);
    // Only the id is changed; the copy still carries the URL of a file that exists. If the
    // provider trusted that URL instead of looking up the id, a second file would be opened and
    // the counts below would be 2.
    RowItem stale = tile;
    stale.id = QStringLiteral("folder-") + folder + QStringLiteral("/gone");
    fixture.provider->activate(stale);
    fixture.provider->perform(RowAction::openInFinder, stale);
    ASSERT_EQ(fixture.workspace.opened.size(), 1u);
    EXPECT_EQ(fixture.workspace.opened[0].toLocalFile(), path);
    ASSERT_EQ(fixture.workspace.revealed.size(), 1u);
    EXPECT_EQ(fixture.workspace.revealed[0].toLocalFile(), folder + QString::fromUtf8("/caf\xc3\xa9 100%.pdf"));
}

TEST(FolderProvider, AnUnlistableFolderEmptiesTheRowAndOnlyRefusalCountsAsDenied)
{
    SimFileWatcher files;
    FolderRowFixture fixture(files);
    const QString folder = fixture.folder.path();
    ASSERT_TRUE(makeFile(folder, "kept"));
    // A regular file, used further down as a folder path that cannot be listed.
    ASSERT_TRUE(makeFile(folder, "plain"));

    const QString locked = folder + QStringLiteral("/locked");
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("locked")));
    ASSERT_TRUE(makeFile(locked, "secret"));
    // QTemporaryDir makes the folder accessible to its owner alone. The user the child switches to
    // must be able to pass through it, or the refusal would come from this folder and not from the
    // locked one.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // The mode goes on after "secret" is made, since an ordinary user could not create a file in
    // the folder afterwards. The child below drops its group before its user, because once the
    // user is dropped it may no longer change the group. It leaves with _Exit, which runs no
    // destructors, so the temporary folder stays for the parent, whose row also keeps its own
    // path.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // Root reads any folder, so a refused listing needs a user without that power; the death-test
    // child drops to one and reports by its exit code.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(2);
            fixture.row->folderPath = std::optional<QString>(locked);
            fixture.provider->refresh();
            std::_Exit(fixture.provider->accessDenied() && fixture.provider->items().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    struct Case {
        const char* label;
        QString path;
    };
    // These listings fail for reasons other than permission, so the row is emptied without being
    // marked as denied.
    const Case cases[] = {
        {"missing", folder + QStringLiteral("/missing")},
        {"a file", folder + QStringLiteral("/plain")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A good listing first fills the row, so the empty result afterwards comes from the failed
        // listing and not from a row that never had tiles.
        fixture.row->folderPath = std::optional<QString>(folder);
        fixture.provider->refresh();
        ASSERT_FALSE(fixture.provider->items().empty());
        fixture.row->folderPath = std::optional<QString>(c.path);
        fixture.provider->refresh();
        EXPECT_TRUE(fixture.provider->items().empty());
        EXPECT_TRUE(fixture.provider->lookup().isEmpty());
        EXPECT_FALSE(fixture.provider->accessDenied());
    }
    // A row without a folder behaves like one whose folder is missing: no tiles and no denial.
    fixture.row->folderPath = std::optional<QString>();
    fixture.provider->refresh();
    EXPECT_TRUE(fixture.provider->items().empty());
    EXPECT_FALSE(fixture.provider->accessDenied());
}

TEST(FolderProvider, ANewRowGetsTheDownloadsFolderAndItsNameAndIsSavedOnce)
{
    const QString downloads = FolderProvider::defaultFolderURL();
    ASSERT_FALSE(downloads.isEmpty());
    // Taken from the actual path, since the name of the downloads folder depends on the user's
    // settings.
    const QString expectedName = QDir(downloads).dirName();
    struct Case {
        const char* label;
        std::optional<QString> path;
        QString name;
        QString expectedPath;
        QString expectedName;
        int expectedSaves;
    };
    // The constructor fills in only what is missing and saves once even if both path and name were
    // filled in. The name is the last part of the path even after a trailing slash, so
    // "/data/Reports/" gives "Reports", while the path itself stays as written. A complete row is
    // not saved.
    const Case cases[] = {
        {"new row", std::nullopt, "", downloads, expectedName, 1},
        {"no name", "/data/Reports/", "", "/data/Reports/", "Reports", 1},
        {"named, no folder", std::nullopt, "Mine", downloads, "Mine", 1},
        {"named, with folder", "/data/Reports", "Mine", "/data/Reports", "Mine", 0},
    };
    SimFileWatcher files;
    RecordingWorkspace workspace;
    ManualExecutor executor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The constructor writes to the row, so each case needs a new one.
        auto row = std::make_shared<TabRow>(TabRowType::folder);
        row->folderPath = c.path;
        row->name = c.name;
        int saves = 0;
        // The chooser is left empty, as construction never asks for a folder.
        FolderProvider provider(row, workspace, [&] { ++saves; }, files, executor, {});
        EXPECT_EQ(row->folderPath.get(), std::optional<QString>(c.expectedPath));
        EXPECT_EQ(row->name.get(), c.expectedName);
        EXPECT_EQ(saves, c.expectedSaves);
        // Construction lists nothing; tiles appear only after a refresh.
        EXPECT_TRUE(provider.items().empty());
        EXPECT_FALSE(provider.accessDenied());
    }
}

TEST(FolderProvider, RowMenuSortsAndChoosesFoldersSavingOnlyOnAChange)
{
    SimFileWatcher files;
    FolderRowFixture fixture(files);
    ASSERT_TRUE(makeFile(fixture.folder.path(), "b older", 1'700'000'000));
    // The row sorts by date added, so the two files need different change times for a certain
    // order.
    ASSERT_TRUE(waitPastChangeOf(fixture.folder.filePath(QStringLiteral("b older"))));
    ASSERT_TRUE(makeFile(fixture.folder.path(), "a newer", 1'700'000'100));
    auto& provider = *fixture.provider;
    provider.refresh();
    ASSERT_EQ(titles(provider.items()), QStringList({"a newer", "b older"}));

    // One entry per sort with only the current one marked as selected, then the choice of a
    // folder.
    const std::vector<RowMenuAction> expectedMenu = {
        RowMenuAction::sortFolder(FolderSort::dateAdded, true),
        RowMenuAction::sortFolder(FolderSort::dateModified, false),
        RowMenuAction::sortFolder(FolderSort::name, false),
        RowMenuAction::sortFolder(FolderSort::kind, false),
        RowMenuAction::Kind::chooseFolder,
    };
    EXPECT_EQ(provider.rowMenuActions(), expectedMenu);
    // Made without a refresh, so the number of tiles shows whether a later menu action listed the
    // folder: 2 if not, 3 if so.
    ASSERT_TRUE(makeFile(fixture.folder.path(), "c newest", 1'700'000'200));

    // The current sort, whatever its flag says, is no change: nothing saved, nothing listed.
    provider.handleRowMenuAction(RowMenuAction::sortFolder(FolderSort::dateAdded, false));
    EXPECT_EQ(fixture.saves, 0);
    EXPECT_EQ(provider.items().size(), 2u);

    // A real change stores the sort, saves once and lists again at once, which also brings in "c
    // newest".
    provider.handleRowMenuAction(RowMenuAction::sortFolder(FolderSort::name, false));
    EXPECT_EQ(fixture.row->folderSort.get(), FolderSort::name);
    EXPECT_EQ(fixture.saves, 1);
    EXPECT_EQ(titles(provider.items()), QStringList({"a newer", "b older", "c newest"}));
    EXPECT_TRUE(provider.rowMenuActions()[2].selected());

    // An action that belongs to another kind of row, and then a choice that ends without a folder,
    // must both leave the row unsaved.
    provider.handleRowMenuAction(RowMenuAction::Kind::clearShelf);
    fixture.chosenFolder.reset();
    provider.handleRowMenuAction(RowMenuAction::Kind::chooseFolder);
    EXPECT_EQ(fixture.saves, 1);
    EXPECT_EQ(fixture.row->name.get(), QStringLiteral("Row"));

    QTemporaryDir other;
    const QString chosen = other.filePath(QStringLiteral("Scans"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_TRUE(makeFile(chosen, "scan 1"));
    fixture.chosenFolder = chosen;
    // The new folder also replaces the name, even though the row already had one, and both changes
    // go into a single save.
    provider.handleRowMenuAction(RowMenuAction::Kind::chooseFolder);
    EXPECT_EQ(fixture.row->folderPath.get(), std::optional<QString>(chosen));
    EXPECT_EQ(fixture.row->name.get(), QStringLiteral("Scans"));
    EXPECT_EQ(fixture.saves, 2);
    EXPECT_EQ(titles(provider.items()), QStringList({"scan 1"}));
}

TEST(FolderProvider, AListingWithTheSameTilesTellsNoObserver)
{
    SimFileWatcher files;
    FolderRowFixture fixture(files, {}, FolderSort::dateModified);
    ASSERT_TRUE(makeFile(fixture.folder.path(), "one", 1'700'000'000));
    ASSERT_TRUE(makeFile(fixture.folder.path(), "two", 1'700'000'100));
    fixture.provider->refresh();
    // Observing starts after the first listing, so the count covers later changes only.
    int notices = 0;
    const auto observation = fixture.provider->observeItems([&](const auto&) { ++notices; });

    // A new date on the same file changes nothing the row shows the ids of.
    ASSERT_TRUE(makeFile(fixture.folder.path(), "one", 1'700'000'050));
    // The date of "one" rises from 0 to 50 past the base while "two" is at 100, so the order stays
    // "two", "one".
    fixture.provider->refresh();
    EXPECT_EQ(notices, 0);

    // Now "one" is at 200, ahead of "two" at 100. The tiles are the same but their order differs,
    // and that counts as a change. makeFile opens the existing file and only sets its date.
    ASSERT_TRUE(makeFile(fixture.folder.path(), "one", 1'700'000'200));
    fixture.provider->refresh();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(titles(fixture.provider->items()), QStringList({"one", "two"}));
}

} // namespace

// Kinds are looked up once per ending; names whose start decides their type must still get
// the type the MIME database gives them alone.
TEST(FolderProvider, EveryEntryHasTheKindTheMimeDatabaseGivesItsName)
{
    QTemporaryDir folder;
    // Several names share an ending but differ in their start or in case, like notes.am and
    // Makefile.am or upper.C and lower.c. A type remembered for an ending from one of them must
    // not be handed to the other.
    const QByteArray names[] = {"notes.am", "Makefile.am", "a.md", "README.md", "readme.txt", "other.txt", "x.gz", "archive.tar.gz",
        "upper.C", "lower.c", "123.vdr", "abc.vdr", "libz.so.1", "draft.txt~", "CMakeLists.txt", "list.txt", "Makefile", "noext"};
    for (const QByteArray& name : names)
        ASSERT_TRUE(makeFile(folder.path(), name));
    const auto read = readFolderEntries(folder.path(), FolderSort::kind);
    ASSERT_TRUE(read);
    // Without this check, an entry missing from the listing would go unnoticed, as the loop below
    // only visits entries that were read.
    ASSERT_EQ(read->size(), std::size(names));
    const QMimeDatabase database;
    for (const auto& entry : *read) {
        SCOPED_TRACE(entry.name.toStdString());
        // The expected text comes from the database itself, so the test does not depend on the
        // installed MIME data or the language. MatchExtension goes by the name alone, and the
        // files are empty anyway.
        EXPECT_EQ(entry.typeDescription, database.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension).comment());
    }
}
