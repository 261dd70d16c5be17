#include "WidgetsProviderWorld.h"

#include "runtime/LogCaptureSink.h"
#include "widgets/WidgetExamples.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Hidden entries are listed, and System adds broken links, so an empty result shows that nothing
// at all was left in the folder. Sorting by name gives a fixed order to compare with.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The target comes first and need not exist, which the tests use for dangling links and loops. It
// fails if something already has the link's name.
bool makeLink(const QString& target, const QString& link)
{
    return QFile::link(target, link);
}

} // namespace

// Puts one entry of each kind into the root. A tile needs a folder, reached directly or by a link,
// whose name does not start with a dot and which has a widget.html that exists.
TEST(WidgetsProviderScan, KeepsVisibleFoldersWithAPageWhereverTheirLinksLead)
{
    WidgetsWorld world;
    const QString root = world.folder.path();
    const QString clock = world.widget(QStringLiteral("Clock"));
    world.widget(QStringLiteral(".hidden"));
    QDir(root).mkdir(QStringLiteral("Notes"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. This one is a page lying loose in the root, which makes no widget.
    QFile(QDir(root).filePath(QStringLiteral("x.html"))).open(QIODevice::WriteOnly);
    // A page that is itself a folder still makes a widget.
    QDir(root).mkpath(QStringLiteral("Odd/widget.html"));
    QTemporaryDir elsewhere;
    const QString weather = writeWidget(elsewhere.path(), QStringLiteral("Weather"));
    ASSERT_TRUE(makeLink(weather, QDir(root).filePath(QStringLiteral("Link"))));
    ASSERT_TRUE(makeLink(QDir(root).filePath(QStringLiteral("gone")), QDir(root).filePath(QStringLiteral("Dangling"))));
    // A link to itself: resolving it ends in an error and not in a folder, so it must drop out
    // like the dangling one.
    ASSERT_TRUE(makeLink(QDir(root).filePath(QStringLiteral("Loop")), QDir(root).filePath(QStringLiteral("Loop"))));
    ASSERT_TRUE(makeLink(QDir(clock).filePath(QStringLiteral("widget.html")), QDir(root).filePath(QStringLiteral("page.html"))));
    // The page may be a link too, but one that leads nowhere is no page.
    QDir(root).mkpath(QStringLiteral("Borrowed"));
    ASSERT_TRUE(makeLink(QDir(clock).filePath(QStringLiteral("widget.html")), QDir(root).filePath(QStringLiteral("Borrowed/widget.html"))));
    QDir(root).mkpath(QStringLiteral("Broken"));
    ASSERT_TRUE(makeLink(QDir(root).filePath(QStringLiteral("gone.html")), QDir(root).filePath(QStringLiteral("Broken/widget.html"))));

    world.provider->refresh();

    // The entry called Link appears as Weather, since the title comes from the folder it leads to.
    // Notes has no page, and Broken has one that leads nowhere, so both are absent.
    EXPECT_EQ(world.titles(), (QStringList {"Borrowed", "Clock", "Odd", "Weather"}));
    auto items = world.provider->items();
    ASSERT_EQ(items.size(), 4u);
    // Dropping Borrowed leaves Clock, Odd and Weather at 0, 1 and 2.
    items.erase(items.begin());
    EXPECT_EQ(items[0].id, QStringLiteral("widget-") + clock);
    EXPECT_EQ(items[0].userData, clock);
    EXPECT_EQ(items[2].id, QStringLiteral("widget-") + weather);
    // The resolved target and not the path of the link, so actions on the tile work on the real
    // folder.
    EXPECT_EQ(items[2].userData, weather);
    // This flag stays false even though the tile offers the removeWidget action.
    EXPECT_FALSE(items[2].removable);
    EXPECT_FALSE(items[2].subtitle);
    const auto host = world.provider->host(items[2].id);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->folder(), weather);
    EXPECT_EQ(host->name(), QStringLiteral("Weather"));
    EXPECT_EQ(host->id(), items[2].id);
}

TEST(WidgetsProviderScan, SortsNamesByCodePointOnceComposed)
{
    struct Case {
        QStringList names;
        QStringList expected;
    };
    // Both start with the same visible letter, é. One is the single code point U+00E9, the other
    // an e followed by the combining accent U+0301.
    const QString composed = QStringLiteral("\u00e9a");
    const QString decomposed = QStringLiteral("e\u0301x");
    // Capitals (65 to 90) come before the underscore (95) and small letters (from 97), so Zeta
    // precedes alpha. U+1F600 is stored as the units D83D DE00: compared by unit it would come
    // before U+FF21, by code point it comes after. Uncomposed, the second é would count as e (101)
    // and land before f (102); composed it is 233 and comes after, and then a and x decide between
    // the two.
    const Case cases[] = {
        {{"beta", "Alpha", "alpha"}, {"Alpha", "alpha", "beta"}},
        {{"alpha", "Zeta"}, {"Zeta", "alpha"}},
        {{"b", "B-2", "B", "_", "1"}, {"1", "B", "B-2", "_", "b"}},
        // Beyond the first plane: by code point, not by UTF-16 unit.
        {{QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")}, {QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")}},
        // An accent typed apart sorts as the letter it makes.
        {{decomposed, QStringLiteral("f"), composed}, {QStringLiteral("f"), composed, decomposed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(u' ').toStdString());
        QStringList paths;
        for (const QString& name : c.names)
            paths.append(QStringLiteral("/w/") + name);
        // Sorts the list of full paths in place, comparing their last parts.
        WidgetsProvider::sortByFolderName(paths);
        QStringList sorted;
        // The prefix "/w/" is three characters long, so mid(3) gives the name back.
        for (const QString& path : paths)
            sorted.append(path.mid(3));
        EXPECT_EQ(sorted, c.expected);
    }
}

// Checks that refresh() uses the same order and not the one the disk or the locale gives. alpha
// and Alpha have to be two folders, so the temporary folder must be on a file system that tells
// case apart.
TEST(WidgetsProviderScan, TheScanOfAFolderOnDiskIsSortedTheSameWay)
{
    WidgetsWorld world;
    for (const char* name : {"beta", "alpha", "Alpha", "Zeta"})
        world.widget(QString::fromLatin1(name));
    world.provider->refresh();
    EXPECT_EQ(world.titles(), (QStringList {"Alpha", "Zeta", "alpha", "beta"}));
}

TEST(WidgetsProviderScan, TwoLinksToOneFolderGiveOneTile)
{
    WidgetsWorld world;
    const QString root = world.folder.path();
    QTemporaryDir elsewhere;
    const QString weather = writeWidget(elsewhere.path(), QStringLiteral("Weather"));
    // Neither link has the folder's name, so a tile called a or b would show that links were not
    // resolved.
    ASSERT_TRUE(makeLink(weather, QDir(root).filePath(QStringLiteral("a"))));
    ASSERT_TRUE(makeLink(weather, QDir(root).filePath(QStringLiteral("b"))));
    const QString clock = world.widget(QStringLiteral("Clock"));
    // Here the folder itself and a link to it lie side by side, and they too must become one tile.
    ASSERT_TRUE(makeLink(clock, QDir(root).filePath(QStringLiteral("Clock again"))));

    world.provider->refresh();

    EXPECT_EQ(world.titles(), (QStringList {"Clock", "Weather"}));
    // Four entries lead to two folders, so there are two hosts. Two tiles for one folder would
    // have had the same id.
    EXPECT_EQ(world.provider->hosts().size(), 2);
}

TEST(WidgetsProviderScan, AThousandFoldersAndALinkLoopScanToTheEnd)
{
    WidgetsWorld world;
    const QString root = world.folder.path();
    // Padding to four digits (7 becomes w0007) makes the order by name the order by number, so the
    // first and last titles below are known.
    for (int index = 0; index < 1000; ++index)
        world.widget(QStringLiteral("w%1").arg(index, 4, 10, QLatin1Char('0')));
    // Leads back to the root itself. The root has no widget.html, so this adds no tile, and a scan
    // that followed it downwards would not end.
    ASSERT_TRUE(makeLink(QStringLiteral("."), QDir(root).filePath(QStringLiteral("self"))));
    ASSERT_TRUE(makeLink(QDir(root).filePath(QStringLiteral("loop-b")), QDir(root).filePath(QStringLiteral("loop-a"))));
    ASSERT_TRUE(makeLink(QDir(root).filePath(QStringLiteral("loop-a")), QDir(root).filePath(QStringLiteral("loop-b"))));
    // A proper widget, but one level too deep: the count must stay at 1000, as the scan looks just
    // at the root's own entries.
    world.widget(QStringLiteral("w0000/inner"));

    world.provider->refresh();

    ASSERT_EQ(world.provider->items().size(), 1000u);
    EXPECT_EQ(world.provider->items().front().title, QStringLiteral("w0000"));
    EXPECT_EQ(world.provider->items().back().title, QStringLiteral("w0999"));
}

TEST(WidgetsProviderScan, ARowWithoutAFolderOrWithAMissingOneIsEmpty)
{
    WidgetsWorld missing {QStringLiteral("/nonexistent/widgets")};
    missing.provider->refresh();
    EXPECT_TRUE(missing.provider->items().empty());
    // Scanning must not create the folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent/widgets")));

    WidgetsWorld none;
    none.row->folderPath = std::nullopt;
    // There is a widget on disk, so the empty list comes from the row having no folder and not
    // from an empty one.
    none.widget(QStringLiteral("Clock"));
    none.provider->refresh();
    EXPECT_TRUE(none.provider->items().empty());
}

// Hosts are matched by folder path from one scan to the next. An unchanged path keeps the very
// same object, while a renamed folder counts as one removed and another added.
TEST(WidgetsProviderHosts, ARefreshKeepsEveryHostAndARenamedFolderGetsANewOne)
{
    WidgetsWorld world;
    const QString clock = world.widget(QStringLiteral("Clock"));
    const QString notes = world.widget(QStringLiteral("Notes"));
    // Stored before the first scan, as a new host takes up the picture that is already there.
    // Clock gets none and serves as the contrast.
    world.storePicture(notes);
    int told = 0;
    const auto subscription = world.provider->observeHosts([&told] { ++told; });

    world.provider->refresh();
    const auto clockHost = world.provider->host(QStringLiteral("widget-") + clock);
    const auto notesHost = world.provider->host(QStringLiteral("widget-") + notes);
    ASSERT_TRUE(clockHost && notesHost);
    EXPECT_FALSE(notesHost->snapshot().isNull());
    EXPECT_TRUE(clockHost->snapshot().isNull());

    // Showing the overlay scans again. Comparing the shared pointers tests for the same object,
    // not for an equal one.
    world.provider->overlayDidShow();
    EXPECT_EQ(world.provider->host(QStringLiteral("widget-") + clock), clockHost);
    EXPECT_EQ(world.provider->host(QStringLiteral("widget-") + notes), notesHost);

    const QString renamed = QDir(world.folder.path()).filePath(QStringLiteral("Memo"));
    ASSERT_TRUE(QDir().rename(notes, renamed));
    std::weak_ptr<WidgetHost> dropped = notesHost;
    world.provider->refresh();

    EXPECT_EQ(world.titles(), (QStringList {"Clock", "Memo"}));
    EXPECT_EQ(world.provider->host(QStringLiteral("widget-") + clock), clockHost);
    EXPECT_FALSE(world.provider->host(QStringLiteral("widget-") + notes));
    const auto memoHost = world.provider->host(QStringLiteral("widget-") + renamed);
    ASSERT_TRUE(memoHost);
    // Pictures are kept by folder path: the renamed one starts without.
    EXPECT_TRUE(memoHost->snapshot().isNull());
    EXPECT_EQ(world.provider->hosts().size(), 2);
    // Three scans have run since the subscription: refresh, overlayDidShow and refresh. The middle
    // one changed no host, yet the count must be 3.
    EXPECT_EQ(told, 3);
}

TEST(WidgetsProviderHosts, ANewProviderMakesNewHostsFromTheStoredPictures)
{
    WidgetsWorld world;
    const QString clock = world.widget(QStringLiteral("Clock"));
    world.provider->refresh();
    // Held weakly, so that the test itself does not keep the old host alive and expired() can show
    // that it went with its provider.
    const std::weak_ptr<WidgetHost> first = world.provider->host(QStringLiteral("widget-") + clock);
    // The first host already exists and the picture is stored after it, so the second host can
    // only have it from the store.
    world.storePicture(clock);

    world.make();
    world.provider->refresh();

    EXPECT_TRUE(first.expired());
    const auto second = world.provider->host(QStringLiteral("widget-") + clock);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->snapshot().isNull());
}

TEST(WidgetsProviderRemoval, TheTileGoesWithItsPictureOnceTheFolderIsInTheTrash)
{
    WidgetsWorld world;
    const QString clock = world.widget(QStringLiteral("Clock"));
    world.widget(QStringLiteral("Notes"));
    world.storePicture(clock);
    // The move is recorded but waits in pendingMoves until the test runs it, which opens a gap
    // between the request and its outcome.
    world.fileActions.defersMoves = true;
    world.provider->refresh();
    // A copy, as its id is still needed after the tile has left the list.
    const RowItem tile = world.provider->items().front();

    world.provider->perform(RowAction::removeWidget, tile);
    ASSERT_EQ(world.fileActions.trashed, (std::vector<QUrl> {QUrl::fromLocalFile(clock)}));
    // Until the move is reported done, the tile and its picture stay, so a removal that fails has
    // nothing to restore.
    EXPECT_EQ(world.titles(), (QStringList {"Clock", "Notes"}));
    EXPECT_TRUE(QFileInfo::exists(world.pictureOf(clock)));

    ASSERT_EQ(world.fileActions.pendingMoves.size(), 1u);
    // Carries out the move and reports it. The list below changes without another refresh() from
    // the test.
    world.fileActions.pendingMoves.front()();

    EXPECT_EQ(world.titles(), (QStringList {"Notes"}));
    EXPECT_FALSE(world.provider->host(tile.id));
    EXPECT_FALSE(QFileInfo::exists(world.pictureOf(clock)));
    EXPECT_TRUE(world.web.picture(world.pictureOf(clock)).isNull()) << "nor kept in memory for the next rows";
    EXPECT_TRUE(QFileInfo::exists(QDir(world.trash.path()).filePath(QStringLiteral("Clock/widget.html"))));
}

// The picture is deleted by the provider that asked for the removal, when the move is reported.
// Here that provider is gone by then, so the report must end without touching it.
TEST(WidgetsProviderRemoval, AfterTheProviderWasReplacedTheFolderGoesButThePictureStays)
{
    WidgetsWorld world;
    const QString clock = world.widget(QStringLiteral("Clock"));
    world.storePicture(clock);
    world.fileActions.defersMoves = true;
    world.provider->refresh();
    world.provider->perform(RowAction::removeWidget, world.provider->items().front());

    world.make();
    // This scan runs while Clock is still in its place, which is why another one is needed at the
    // end.
    world.provider->refresh();
    ASSERT_EQ(world.fileActions.pendingMoves.size(), 1u);
    // The folder goes all the same, since the move itself does not depend on the provider.
    world.fileActions.pendingMoves.front()();

    EXPECT_TRUE(QFileInfo::exists(world.pictureOf(clock)));
    EXPECT_FALSE(QFileInfo::exists(clock));
    world.provider->refresh();
    EXPECT_TRUE(world.provider->items().empty());
}

TEST(WidgetsProviderRemoval, AFolderTheTrashRefusesKeepsItsTileAndPicture)
{
    WidgetsWorld world;
    const QString clock = world.widget(QStringLiteral("Clock"));
    world.storePicture(clock);
    // The request is recorded and then turned down, so one entry in trashed does not mean that
    // anything moved.
    world.fileActions.refusesMoves = true;
    world.provider->refresh();

    world.provider->perform(RowAction::removeWidget, world.provider->items().front());

    EXPECT_EQ(world.fileActions.trashed.size(), 1u);
    EXPECT_EQ(world.titles(), (QStringList {"Clock"}));
    EXPECT_TRUE(QFileInfo::exists(world.pictureOf(clock)));
}

TEST(WidgetsProviderActions, TileActionsWorkOnTheWidgetFolder)
{
    WidgetsWorld world;
    const QString clock = world.widget(QStringLiteral("Clock"));
    world.provider->refresh();
    const RowItem tile = world.provider->items().front();

    EXPECT_EQ(world.provider->itemActions(tile),
        (std::vector<RowAction> {RowAction::reloadWidget, RowAction::editWidget, RowAction::openInFinder, RowAction::removeWidget}));
    // Editing opens the folder through the workspace, while openInFinder goes through the file
    // actions. Reloading adds to neither list, so each has one entry.
    world.provider->perform(RowAction::editWidget, tile);
    world.provider->perform(RowAction::openInFinder, tile);
    world.provider->perform(RowAction::reloadWidget, tile);
    EXPECT_EQ(world.workspace.opened, (std::vector<QUrl> {QUrl::fromLocalFile(clock)}));
    EXPECT_EQ(world.fileActions.revealed, (std::vector<QUrl> {QUrl::fromLocalFile(clock)}));

    // An item this row has no host for, and actions of other rows, do nothing.
    RowItem stranger = tile;
    // Only the id is changed and userData still names the Clock folder. Nothing may be trashed, so
    // the id has to decide which widget is meant, not the path the item carries.
    stranger.id = QStringLiteral("widget-/elsewhere");
    world.provider->perform(RowAction::removeWidget, stranger);
    world.provider->perform(RowAction::quitApp, tile);
    world.provider->activate(tile);
    EXPECT_TRUE(world.fileActions.trashed.empty());
    // Still the one entry from editWidget: neither quitApp nor activating the tile opened
    // anything.
    EXPECT_EQ(world.workspace.opened.size(), 1u);
    EXPECT_TRUE(world.provider->acceptedDropTypes().isEmpty());
}

TEST(WidgetsProviderActions, RowMenuOpensTheFolderAndThePages)
{
    using Kind = RowMenuAction::Kind;
    WidgetsWorld world;
    // A folder that does not exist yet: opening it from the menu has to make it first.
    const QString root = QDir(world.folder.path()).filePath(QStringLiteral("later"));
    world.row->folderPath = root;

    EXPECT_EQ(world.provider->rowMenuActions(), (std::vector<RowMenuAction> {Kind::newWidget, Kind::addWidget, Kind::chooseFolder,
                                                    Kind::openWidgetsFolder, Kind::getWidgets, Kind::howWidgetsWork}));
    world.provider->handleRowMenuAction(Kind::openWidgetsFolder);
    world.provider->handleRowMenuAction(Kind::getWidgets);
    world.provider->handleRowMenuAction(Kind::howWidgetsWork);
    // An action that this row's menu does not offer. It must leave the list of opened addresses at
    // three.
    world.provider->handleRowMenuAction(Kind::clearShelf);

    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(world.workspace.opened,
        (std::vector<QUrl> {QUrl::fromLocalFile(root), WidgetExamples::widgetTemplatesURL(), WidgetExamples::widgetsGuideURL()}));
}

TEST(WidgetsProviderNewWidget, CleansTheTypedName)
{
    // 200 letters are cut to 128.
    const QString long200 = QString(200, u'x');
    // Two code points that show as one character and take four UTF-16 units.
    const QString flag = QStringLiteral("\U0001F1FA\U0001F1E6");
    // Blanks at the ends go first, then leading dots. The order shows in ". Café", where the blank
    // behind the dot is no longer at the start when blanks are trimmed, and so it stays. Slashes,
    // backslashes and colons turn into dashes, while control characters vanish without a trace.
    // The limit counts visible characters: 127 letters and the flag make 128, though they take 131
    // UTF-16 units, and the zz after them is cut. A name with nothing left gives an empty string.
    const struct {
        QString typed;
        QString expected;
    } cases[] = {
        {QStringLiteral("  My/Clock:1  "), QStringLiteral("My-Clock-1")},
        {QStringLiteral("..config"), QStringLiteral("config")},
        {QStringLiteral("...."), QString()},
        {long200, long200.left(128)},
        {QStringLiteral("a\tb c"), QStringLiteral("ab c")},
        {QStringLiteral("back\\slash"), QStringLiteral("back-slash")},
        {QStringLiteral("line\r\nbreak\x7f"), QStringLiteral("linebreak")},
        // Blanks that the dots hid stay, as do letters beyond ASCII.
        {QStringLiteral(". Café"), QStringLiteral(" Café")},
        {QStringLiteral("\u2003Uhr\u00a0"), QStringLiteral("Uhr")},
        // Whole characters: 127 letters and a flag of two code points keep the flag.
        {QString(127, u'a') + flag + QStringLiteral("zz"), QString(127, u'a') + flag},
        {QStringLiteral(" \t\n"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(WidgetsProvider::sanitizedFolderName(c.typed), c.expected);
    }
}

TEST(WidgetsProviderNewWidget, CreatingClockTwiceGivesClockAndClock1FromTheBlankPage)
{
    WidgetsWorld world;
    world.provider->refresh();
    for (int round = 0; round < 2; ++round) {
        world.provider->handleRowMenuAction(RowMenuAction::Kind::newWidget);
        // The menu action just opens the question; the folder is made when the answer arrives. The
        // blanks around the name are trimmed, so both rounds ask for Clock and the second finds it
        // taken.
        ASSERT_TRUE(world.alerts.answer(QStringLiteral("  Clock ")));
    }

    EXPECT_EQ(world.titles(), (QStringList {"Clock", "Clock-1"}));
    // The temporary folder may itself be reached through a link, while the provider reports
    // resolved paths, so the expected ones are resolved as well.
    const QString root = QFileInfo(world.folder.path()).canonicalFilePath();
    for (const char* name : {"Clock", "Clock-1"}) {
        const QString folder = QDir(root).filePath(QString::fromLatin1(name));
        // The whole listing is compared, so a stray or hidden file would fail the test too.
        EXPECT_EQ(entriesOf(folder), (QStringList {"script.js", "style.css", "widget.html"}));
        for (const WidgetExamples::File& file : WidgetExamples::blankWidgetFiles()) {
            QFile written(QDir(folder).filePath(file.name));
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(written.readAll()), file.body);
        }
    }
    // Each new widget's folder is opened once, in the order they were made.
    EXPECT_EQ(world.workspace.opened, (std::vector<QUrl> {QUrl::fromLocalFile(QDir(root).filePath(QStringLiteral("Clock"))),
                                          QUrl::fromLocalFile(QDir(root).filePath(QStringLiteral("Clock-1")))}));
}

TEST(WidgetsProviderNewWidget, ATakenNameOfAnyKindIsPassedOver)
{
    QTemporaryDir parent;
    const QDir root(parent.path());
    QFile(root.filePath(QStringLiteral("Clock"))).open(QIODevice::WriteOnly);
    // A dangling link. A check that follows links would call this name free, and making the folder
    // would then fail.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")), root.filePath(QStringLiteral("Clock-1"))));
    root.mkdir(QStringLiteral("Clock-2"));
    // A file, a link and a folder take the plain name and the endings 1 and 2, so 3 is the first
    // one free.
    EXPECT_EQ(WidgetsProvider::uniqueFolderURL(parent.path(), QStringLiteral("Clock")), root.filePath(QStringLiteral("Clock-3")));
    EXPECT_EQ(WidgetsProvider::uniqueFolderURL(parent.path(), QStringLiteral("Notes")), root.filePath(QStringLiteral("Notes")));
}

TEST(WidgetsProviderNewWidget, ACancelledOrEmptyNameOrAGoneProviderMakesNothing)
{
    WidgetsWorld world;
    world.provider->refresh();
    world.provider->createWidget();
    ASSERT_TRUE(world.alerts.answer(std::nullopt));
    world.provider->createWidget();
    // Dots alone are cleaned away to an empty name, which counts as no name.
    ASSERT_TRUE(world.alerts.answer(QStringLiteral("....")));
    world.provider->createWidget();
    // Replaces the provider while its question is still open, so the answer Late reaches one that
    // is gone.
    world.make();
    ASSERT_TRUE(world.alerts.answer(QStringLiteral("Late")));

    EXPECT_TRUE(entriesOf(world.folder.path()).isEmpty());
    EXPECT_TRUE(world.workspace.opened.empty());

    world.row->folderPath = std::nullopt;
    world.provider->createWidget();
    // Without a folder there is nowhere to put a widget, so the question is not even asked.
    EXPECT_TRUE(world.alerts.open.empty());
}

TEST(WidgetsProviderNewWidget, AWidgetFolderThatCannotBeMadeIsLoggedAndNothingOpens)
{
    // Declared before the ScopedLogSink that refers to it, and so destroyed after it.
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    WidgetsWorld world;
    // The row's folder is a file: no widget folder can be made in it.
    const QString file = QDir(world.folder.path()).filePath(QStringLiteral("plain"));
    QFile(file).open(QIODevice::WriteOnly);
    world.row->folderPath = file;
    world.provider->createWidget();
    ASSERT_TRUE(world.alerts.answer(QStringLiteral("Clock")));

    // The entry is found by its format text, with the placeholders still unfilled, so the test
    // does not depend on the path or on the system's wording of the error.
    EXPECT_EQ(sink.withFormat(QStringLiteral("не создать новый виджет %{public}s: %{public}s")).size(), 1u);
    EXPECT_TRUE(world.workspace.opened.empty());
    // The file standing in for the folder must neither be replaced nor written to.
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

TEST(WidgetsProviderAddWidget, CopiesTheChosenFolderUnderAFreeName)
{
    WidgetsWorld world;
    world.widget(QStringLiteral("Weather"));
    QTemporaryDir elsewhere;
    const QString chosen = writeWidget(elsewhere.path(), QStringLiteral("Weather"));
    // A folder within the widget shows that the copy goes down into subfolders.
    QDir(chosen).mkdir(QStringLiteral("images"));
    QFile(QDir(chosen).filePath(QStringLiteral("images/sun.svg"))).open(QIODevice::WriteOnly);
    // Has no page. It is copied like any other choice, but the scan then gives it no tile.
    const QString plain = QDir(elsewhere.path()).filePath(QStringLiteral("Plain"));
    QDir().mkpath(plain);
    world.provider->refresh();

    world.fileActions.chosenFolder = QUrl::fromLocalFile(chosen);
    world.provider->handleRowMenuAction(RowMenuAction::Kind::addWidget);
    world.fileActions.chosenFolder = QUrl::fromLocalFile(plain);
    world.provider->addWidget();

    // The row already had a Weather, so the copy became Weather-1. The list is up to date without
    // a refresh() here, as adding scans by itself.
    EXPECT_EQ(world.titles(), (QStringList {"Weather", "Weather-1"}));
    const QDir root(world.folder.path());
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("Weather-1/images/sun.svg"))));
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("Plain"))).isDir());
    // The chosen folder is copied, not moved, so the original must still be there.
    EXPECT_TRUE(QFileInfo::exists(chosen + QStringLiteral("/widget.html")));
}

TEST(WidgetsProviderAddWidget, MakesAMissingRowFolderAndNothingWhenNoneIsChosen)
{
    WidgetsWorld world;
    const QString root = QDir(world.folder.path()).filePath(QStringLiteral("new/Widgets"));
    world.row->folderPath = root;
    // No folder has been chosen yet. The call must stop before it makes the row's folder.
    world.provider->addWidget();
    EXPECT_FALSE(QFileInfo::exists(root));

    QTemporaryDir elsewhere;
    world.fileActions.chosenFolder = QUrl::fromLocalFile(writeWidget(elsewhere.path(), QStringLiteral("Clock")));
    // Two levels, new and Widgets, are missing and have to be made before the copy.
    world.provider->addWidget();
    EXPECT_EQ(world.titles(), (QStringList {"Clock"}));
}

TEST(WidgetsProviderChooseFolder, RenamesTheRowSavesAndWritesNoExamples)
{
    WidgetsWorld world;
    const QString clock = world.widget(QStringLiteral("Clock"));
    world.provider->refresh();
    const std::weak_ptr<WidgetHost> oldHost = world.provider->host(QStringLiteral("widget-") + clock);
    QTemporaryDir chosen;
    const QString empty = QDir(chosen.path()).filePath(QStringLiteral("Desk"));
    QDir().mkpath(empty);
    world.fileActions.chosenFolder = QUrl::fromLocalFile(empty);
    // Preparing the world may have saved already, so the counts below are relative to this one.
    const int savesBefore = world.saves;

    world.provider->handleRowMenuAction(RowMenuAction::Kind::chooseFolder);

    EXPECT_EQ(world.row->folderPath.get(), empty);
    EXPECT_EQ(world.row->name.get(), QStringLiteral("Desk"));
    // Folder and name change together and are saved once.
    EXPECT_EQ(world.saves, savesBefore + 1);
    // An empty folder the user picked stays empty. Examples are for the folder a new row is given.
    EXPECT_TRUE(entriesOf(empty).isEmpty());
    EXPECT_TRUE(world.provider->items().empty());
    EXPECT_TRUE(oldHost.expired());

    // Stands for a dialog that was dismissed: the row keeps its folder and there is no further
    // save.
    world.fileActions.chosenFolder = std::nullopt;
    world.provider->chooseFolder();
    EXPECT_EQ(world.row->folderPath.get(), empty);
    EXPECT_EQ(world.saves, savesBefore + 1);
}

TEST(WidgetsProviderExamples, OnlyARowsFirstFolderGetsThemAndOnlyWhenEmpty)
{
    QTemporaryDir base;
    const QDir root(base.path());
    // A case sets either rowFolder, for a row that has a folder, or defaultFolder, for a new row
    // that is still to get one.
    struct Case {
        const char* what;
        std::optional<QString> rowFolder;
        std::optional<QString> defaultFolder;
        bool makeFolder;
        bool putEntry;
        bool expectExamples;
    };
    const Case cases[] = {
        {"new row, folder missing", std::nullopt, root.filePath(QStringLiteral("a/Widgets")), false, false, true},
        {"new row, empty folder (hidden entries do not count)", std::nullopt, root.filePath(QStringLiteral("b")), true, false, true},
        {"new row, folder in use", std::nullopt, root.filePath(QStringLiteral("c")), true, true, false},
        {"existing row, folder missing", root.filePath(QStringLiteral("d")), std::nullopt, false, false, false},
        {"existing row, empty folder", root.filePath(QStringLiteral("e")), std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = c.rowFolder ? *c.rowFolder : *c.defaultFolder;
        if (c.makeFolder) {
            QDir().mkpath(folder);
            // Every folder made here gets this hidden entry, so case b shows that it does not make
            // a folder count as in use. notes.txt in case c does.
            QFile(QDir(folder).filePath(QStringLiteral(".DS_Store"))).open(QIODevice::WriteOnly);
        }
        if (c.putEntry)
            QFile(QDir(folder).filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
        WidgetsWorld world {c.rowFolder, c.defaultFolder};
        if (!c.rowFolder)
            world.row->folderPath = std::nullopt;
        // Examples are decided on when the provider is made. The folderPath was cleared just
        // before for a new row, so this provider meets a row without one.
        world.make(c.defaultFolder);

        EXPECT_EQ(world.row->folderPath.get(), folder);
        // One file at the top and one inside a widget stand for the whole set of examples.
        EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("README.md"))), c.expectExamples);
        EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("plugin-bars/widget.html"))), c.expectExamples);
        // This is case d: a folder the user's row names but which is missing must not be made
        // behind their back.
        if (!c.makeFolder && !c.expectExamples) {
            EXPECT_FALSE(QFileInfo::exists(folder));
        }
    }
}

TEST(WidgetsProviderExamples, ARowGetsAFolderAndANameAndIsSavedOnce)
{
    QTemporaryDir base;
    const QString folder = QDir(base.path()).filePath(QStringLiteral("Widgets 2"));
    WidgetsWorld world;
    world.row->folderPath = std::nullopt;
    world.row->name = QString();
    // Set to zero after the setup, so what is counted is the one save that make() causes for
    // folder and name together.
    world.saves = 0;
    world.make(folder);

    EXPECT_EQ(world.row->folderPath.get(), folder);
    EXPECT_EQ(world.row->name.get(), QStringLiteral("Widgets 2"));
    EXPECT_EQ(world.saves, 1);
    // Making the provider writes the examples but does not scan, so there are no tiles until
    // refresh().
    EXPECT_TRUE(world.provider->items().empty());

    world.provider->refresh();
    // README.md lies beside these three folders and gives no tile, as it is not a folder.
    EXPECT_EQ(world.titles(), (QStringList {"calendar-week", "plugin-bars", "world-clock"}));

    // A row that has both gets nothing and saves nothing.
    world.make(QStringLiteral("/elsewhere"));
    EXPECT_EQ(world.saves, 1);
    EXPECT_EQ(world.row->folderPath.get(), folder);

    // The stored path names the row as written.
    WidgetsWorld tilde {QStringLiteral("~/Widgets/")};
    // The name is the last part of the path, and the slash at its end must not make it empty.
    EXPECT_EQ(tilde.row->name.get(), QStringLiteral("Widgets"));
}

TEST(WidgetsProviderOverlay, ShowingScansAndHidingDoesNot)
{
    WidgetsWorld world;
    world.widget(QStringLiteral("Clock"));
    world.provider->overlayDidShow();
    EXPECT_TRUE(world.provider->isOverlayVisible());
    EXPECT_EQ(world.titles(), (QStringList {"Clock"}));
    // Added while the overlay is visible, so that a scan on hiding would show up as a second
    // title.
    world.widget(QStringLiteral("Notes"));

    world.provider->overlayDidHide();

    EXPECT_FALSE(world.provider->isOverlayVisible());
    EXPECT_EQ(world.titles(), (QStringList {"Clock"}));
    world.provider->overlayDidShow();
    EXPECT_EQ(world.titles(), (QStringList {"Clock", "Notes"}));
}
