/*
 * Drives a row controller through hovers, keyboard moves, clicks and folder drags, and checks the
 * selection, previews and recorded events that follow. RowWorld plays the panel: its callbacks
 * lend the controller the selection, pointer and keyboard anchor, and a selection change goes back
 * to the controller through select(). What the controller reports is collected as strings in call
 * order, and takeEvents() hands them over and empties the list. Time passes only when a test
 * advances the ManualExecutor, so preview waits are checked without sleeping.
 */
#include "rowviews/TabRowController.h"

#include "platform/sim/SimFileWatcher.h"
#include "providers/FolderFixture.h"
#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumenfly;
using namespace std::chrono_literals;

namespace {

// The default of no preview makes a tile that the preview tests expect to stay closed, such as
// "plain".
RowItem tile(const char* id, std::optional<PreviewSource> preview = std::nullopt)
{
    RowItem item;
    item.id = QString::fromUtf8(id);
    item.preview = std::move(preview);
    return item;
}

// A row of given tiles; its click menu and activations are recorded by the world.
class FixedProvider final : public RowProvider {
public:
    // The parameters shadow the members, so inside the parentheses the names mean the parameters.
    FixedProvider(TabRowType kind, std::vector<RowItem> tiles) : kind(kind), tiles(std::move(tiles)) {}
    TabRowType id() const override { return kind; }
    // The fixed tiles reach the row's items through this call, so RowWorld refreshes the provider
    // before it builds the controller.
    void refresh() override { setItems(tiles); }
    std::optional<Menu> contextMenu(const RowItem& item) const override
    {
        // An empty Menu is still an engaged optional, and that differs from nullopt: "plugin" has
        // a menu to show, while the other tiles have none and are activated by a click.
        if (item.id != u"plugin")
            return std::nullopt;
        return Menu {};
    }

    TabRowType kind;
    std::vector<RowItem> tiles;
};

// One row and the panel's side of it: the selection, the pointer and the keyboard's anchor.
struct RowWorld {
    // The callbacks below capture this, so a world must stay at its address. Its unique_ptr member
    // and declared destructor rule out copies and implicit moves.
    explicit RowWorld(TabRowType kind = TabRowType::windows)
    {
        provider = std::make_shared<FixedProvider>(kind,
            std::vector {tile("win-1", PreviewSource::window(1)), tile("win-2", PreviewSource::window(2)), tile("plain"),
                tile("doc", PreviewSource::file(QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf")))), tile("plugin")});
        provider->refresh();
        TabRowController::Panel panel;
        panel.selectedItemID = [this] { return selected; };
        // When a hover selects, the controller calls this and gets selectionChanged() back before
        // the call returns, so it is re-entered in the middle of handleHover().
        panel.select = [this](const QString& id) { select(id); };
        panel.keyboardSelectionMouseAnchor = [this] { return anchor; };
        panel.clearKeyboardSelectionMouseAnchor = [this] { anchor.reset(); };
        panel.mouseLocation = [this] { return mouse; };
        panel.onActivate = [this](const RowItem& item) { events.push_back("activate " + item.id.toStdString()); };
        panel.showPreviews = [this] { return showPreviews; };
        row = std::make_unique<TabRowController>(provider, 0, panel, executor);
        // The two observers are set after construction, so the log holds nothing the controller
        // might report from its constructor.
        row->onScrollTo = [this](const QString& id) { events.push_back("scroll " + id.toStdString()); };
        row->onPreviewChanged = [this](const std::optional<QString>& id) {
            events.push_back("preview " + (id ? id->toStdString() : std::string("none")));
        };
    }

    // The panel moves its selection and tells the row, as the view's observer does.
    void select(const std::optional<QString>& id)
    {
        // The new value is stored first, because the controller can read it back through
        // selectedItemID while it handles the change.
        selected = id;
        row->selectionChanged(id);
    }
    // A keyboard move: the pointer's place is remembered.
    void keyboardSelect(const char* id)
    {
        // The anchor is set before the selection moves, so that the controller already finds it
        // when selectionChanged() runs.
        anchor = mouse;
        select(QString::fromUtf8(id));
    }
    const RowItem& item(const char* id) const
    {
        for (const RowItem& each : provider->items()) {
            if (each.id == QString::fromUtf8(id))
                return each;
        }
        // A mistyped id throws and fails the test, where a made-up item could let it pass.
        throw std::logic_error("no such tile");
    }
    // The exchange leaves an empty list, so the next expectation sees just what happened since
    // this call.
    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

    ~RowWorld()
    {
        // The row's waits end before the executor does.
        row.reset();
        executor.runUntilIdle();
    }

    // Members are destroyed in reverse order, so the executor, declared first, outlives the
    // provider and the row that use it.
    ManualExecutor executor;
    std::shared_ptr<FixedProvider> provider;
    std::optional<QString> selected;
    std::optional<QPointF> anchor;
    QPointF mouse {100, 100};
    bool showPreviews = true;
    std::vector<std::string> events;
    std::unique_ptr<TabRowController> row;
};

} // namespace

// The limit is a straight-line distance of 2 points, with 2 itself counting as movement. The
// diagonal case tells this from a check on each axis: 1.5 both ways is about 2.12 points, though
// neither axis reaches 2.
TEST(TabRowController, APointerThatHasNotMovedSinceAKeyboardMoveDoesNotSelect)
{
    struct Case {
        const char* name;
        QPointF mouse;
        bool selects;
    };
    const Case cases[] = {
        {"still", {100, 100}, false},
        {"1.9 points away", {101.9, 100}, false},
        {"1.5 points each way", {101.5, 101.5}, true},
        {"2 points away", {100, 102}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowWorld world;
        world.keyboardSelect("win-1");
        // Drops the scroll that the keyboard move has just recorded, or the loop below would take
        // it for the hover's.
        world.takeEvents();
        world.mouse = c.mouse;
        world.row->handleHover(world.item("win-2"), true);
        EXPECT_EQ(world.selected, c.selects ? QStringLiteral("win-2") : QStringLiteral("win-1"));
        EXPECT_EQ(world.anchor.has_value(), !c.selects) << "a hover that counts frees the pointer for later hovers";
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // "starts with" test.
        for (const std::string& event : world.takeEvents())
            EXPECT_NE(event.rfind("scroll", 0), 0u) << "a hover never scrolls: " << event;
    }
}

TEST(TabRowController, KeyboardMovesScrollAndHoversDoNot)
{
    RowWorld world;
    world.keyboardSelect("win-2");
    EXPECT_EQ(world.takeEvents(), (std::vector<std::string> {"scroll win-2"}));

    // The keyboard move left its anchor at (100, 100). The pointer is now 200 points away, so the
    // hover counts and selects "plain".
    world.mouse = {300, 100};
    world.row->handleHover(world.item("plain"), true);
    EXPECT_EQ(world.takeEvents(), std::vector<std::string> {});
    world.row->handleHover(world.item("plain"), false);

    // The selection moves back by the keyboard to the hovered tile: that is no hover.
    world.keyboardSelect("win-1");
    // "plain" was selected by a hover earlier. A controller that kept that id after the pointer
    // left would mistake this move for a hover and skip the scroll.
    world.keyboardSelect("plain");
    EXPECT_EQ(world.takeEvents(), (std::vector<std::string> {"scroll win-1", "scroll plain"}));
}

// The wait is half a second from the latest change, checked on both sides of the limit: closed at
// 0.49 s, open at 0.50 s.
TEST(TabRowController, APreviewOpensHalfASecondAfterTheLastHoverOrMove)
{
    RowWorld world;
    world.row->handleHover(world.item("win-1"), true);
    world.executor.advance(0.49s);
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);
    world.executor.advance(0.01s);
    EXPECT_EQ(world.row->previewItemID(), QStringLiteral("win-1"));

    // Leaving the tile closes it; leaving before the wait ends opens nothing.
    world.row->handleHover(world.item("win-1"), false);
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);
    world.row->handleHover(world.item("win-2"), true);
    world.executor.advance(0.3s);
    world.row->handleHover(world.item("win-2"), false);
    // The wait had 0.2 s left when the pointer went away. Running well past that shows it was
    // cancelled, not merely late.
    world.executor.advance(1s);
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);

    // Moving on restarts the wait.
    world.keyboardSelect("win-1");
    world.executor.advance(0.3s);
    world.keyboardSelect("win-2");
    // By now 0.6 s have passed since "win-1" was selected but 0.3 s since "win-2", so a wait that
    // was not restarted would have opened. The next 0.2 s complete the half second for "win-2".
    world.executor.advance(0.3s);
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);
    world.executor.advance(0.2s);
    EXPECT_EQ(world.row->previewItemID(), QStringLiteral("win-2"));

    // A tile without a preview never shows one; a selection the row no longer has closes it.
    world.keyboardSelect("plain");
    world.executor.advance(2s);
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);
    world.keyboardSelect("win-1");
    world.executor.advance(1s);
    world.select(QStringLiteral("gone"));
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);
    world.select(std::nullopt);
    // With no selection there must be no wait left either, since a pending one could still open a
    // preview later.
    EXPECT_FALSE(world.row->isPreviewPending());
}

TEST(TabRowController, SpaceTogglesAPreviewAtOnceEvenWithPreviewsOff)
{
    RowWorld world;
    // The setting stops previews that open by themselves. An explicit toggle ignores it and needs
    // no time to pass.
    world.showPreviews = false;
    world.keyboardSelect("win-1");
    world.executor.advance(1s);
    EXPECT_EQ(world.row->previewItemID(), std::nullopt) << "no preview on its own";
    world.row->togglePreview();
    EXPECT_EQ(world.row->previewItemID(), QStringLiteral("win-1"));
    world.row->togglePreview();
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);

    // A file goes to Quick Look instead, and closes the row's popover.
    world.row->togglePreview();
    world.keyboardSelect("doc");
    world.row->togglePreview();
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);
    world.keyboardSelect("plain");
    world.row->togglePreview();
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);

    // Space for another row's selection does nothing here.
    world.selected.reset();
    world.row->togglePreview();
    EXPECT_EQ(world.row->previewItemID(), std::nullopt);
}

TEST(TabRowController, AClickShowsTheProvidersMenuOrActivatesTheItem)
{
    RowWorld world;
    // True means the click belongs to the menu. Both clicks come before the events are read, so
    // the single "activate win-1" also proves that "plugin" was not activated.
    EXPECT_TRUE(world.row->tileClicked(world.item("plugin")));
    EXPECT_FALSE(world.row->tileClicked(world.item("win-1")));
    EXPECT_EQ(world.takeEvents(), (std::vector<std::string> {"activate win-1"}));
}

TEST(TabRowController, AFolderTileTheDragLeftNeverClearsTheOneUnderIt)
{
    RowWorld world;
    using Operation = FolderDrop::Operation;
    world.row->folderTileTargeted(QStringLiteral("a"), Operation::copy);
    world.row->folderTileTargeted(QStringLiteral("b"), Operation::move);
    // Entering "b" is reported before leaving "a". A leave clears the target just when its id is
    // the current one, so this late one for "a" keeps "b" and its move operation.
    world.row->folderTileTargeted(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(world.row->dropTargetTileID(), QStringLiteral("b"));
    EXPECT_EQ(world.row->dropTileOperation(), Operation::move);
    world.row->folderTileTargeted(QStringLiteral("b"), std::nullopt);
    EXPECT_EQ(world.row->dropTargetTileID(), std::nullopt);
    EXPECT_EQ(world.row->dropTileOperation(), std::nullopt);
}

TEST(TabRowController, WhatEachKindOfRowGivesItsTiles)
{
    RowWorld windows(TabRowType::windows);
    EXPECT_EQ(windows.row->tileStyle(), TabRowController::TileStyle::window);
    EXPECT_FALSE(windows.row->loadsFileThumbnail());
    RowWorld recents(TabRowType::recentItems);
    EXPECT_EQ(recents.row->tileStyle(), TabRowController::TileStyle::icon);
    EXPECT_TRUE(recents.row->loadsFileThumbnail());
    EXPECT_FALSE(recents.row->offersAddingItems());

    RowWorld clipboard(TabRowType::clipboard);
    EXPECT_EQ(clipboard.row->tileStyle(), TabRowController::TileStyle::clipboard);
    RowItem entry = tile("clip-1");
    const QUuid id = QUuid::createUuid();
    // Uppercase without braces is a form QUuid still parses, and the result equals the original id
    // because letter case does not matter.
    entry.userData = id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(clipboard.row->clipboardEntryID(entry), id);
    // Text that does not parse must give nullopt, not a null QUuid that would pass for an id.
    entry.userData = QStringLiteral("not a uuid");
    EXPECT_EQ(clipboard.row->clipboardEntryID(entry), std::nullopt);

    RowItem folder = tile("folder-1");
    // A folder takes drops when its data is a file URL. The same place written as a bare path is
    // refused below.
    folder.userData = QStringLiteral("file:///home/me/Downloads");
    EXPECT_TRUE(TabRowController::hasFolderDropTarget(folder));
    folder.userData = QStringLiteral("/home/me/Downloads");
    EXPECT_FALSE(TabRowController::hasFolderDropTarget(folder));

    // Dragging out carries the previewed file and nothing else.
    EXPECT_EQ(TabRowController::dragData(windows.item("doc"))->urls(), QList {QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
    EXPECT_FALSE(TabRowController::dragData(windows.item("win-1"))->hasUrls());
}

TEST(TabRowController, AnEmptyRowSaysWhyByItsKind)
{
    // Each world is a temporary that lives to the end of its statement. The launcher has a hint of
    // its own, while the shelf falls back to the general one.
    EXPECT_EQ(RowWorld(TabRowType::launcher).row->emptyHintKey(), QStringLiteral("launcher.empty"));
    EXPECT_EQ(RowWorld(TabRowType::shelf).row->emptyHintKey(), QStringLiteral("emptyRow.placeholder"));

    SimFileWatcher files;
    test::FolderRowFixture fixture(files);
    const QString locked = fixture.folder.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir(fixture.folder.path()).mkdir(QStringLiteral("locked")));
    // With no permission bits the folder exists but cannot be listed. The check runs in a child
    // process, so changing user and moving the provider out leave this process untouched. There
    // the group is given up before the user, because without root the group could no longer be
    // changed. The exit code tells the outcome: 0 for the expected hint, 1 for another, 2 if the
    // change of user failed. _Exit skips destructors, so the child does not clean up the fixture
    // its parent still holds.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // Root reads any folder: the child drops to a user the folder refuses.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(2);
            fixture.row->folderPath = std::optional<QString>(locked);
            auto provider = std::shared_ptr<RowProvider>(std::move(fixture.provider));
            provider->refresh();
            TabRowController row(provider, 0, {}, fixture.executor);
            std::_Exit(row.emptyHintKey() == u"folder.noAccess" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}
