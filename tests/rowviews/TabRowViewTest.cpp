/*
 * Exercises a row of tiles as one widget: building and reusing tiles, selection, scrolling, menus,
 * drops and previews. RowWorld stands in for the panel. It feeds a TabRowView from a
 * ScriptedProvider, answers the view's questions through callbacks, and records activations and
 * menus in plain vectors. Pointer events go straight to the strip's content widget, and time
 * passes when a test advances a ManualExecutor, so no test waits on a real clock for a preview.
 * Drawing is checked by grabbing the widget and comparing single pixels with the palette's
 * colours.
 */
#include "rowviews/TabRowView.h"

#include "PreviewWorld.h"
#include "providers/RecordingWorkspace.h"
#include "providers/files/CustomItemsProvider.h"

#include "rowviews/AccessibleValue.h"
#include "rowviews/FileDropTarget.h"
#include "rowviews/FolderTileDropTarget.h"
#include "rowviews/PanelDropLayer.h"
#include "rowviews/PreviewPopoverWidget.h"
#include "rowviews/TabRowHeader.h"
#include "rowviews/RowItemActions.h"
#include "rowviews/TileStrip.h"
#include "rowviews/TileView.h"
#include "rowviews/ViewColors.h"
#include "runtime/ManualExecutor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace lumenfly;

namespace {

// Copies the text into QStrings, so a caller may pass the data of a temporary QByteArray, as
// defaultTiles() does.
RowItem tile(const char* id, const char* title = "", bool isRunning = false)
{
    RowItem item;
    item.id = QString::fromUtf8(id);
    item.title = QString::fromUtf8(title);
    item.isRunning = isRunning;
    return item;
}

// A row whose tiles the test sets; the tile "plugin" has a menu of the provider's own. Records
// every command it is given.
class ScriptedProvider final : public RowProvider {
public:
    // Stores the tiles without publishing them; they reach observers once refresh() or show()
    // hands them to setItems().
    ScriptedProvider(TabRowType kind, std::vector<RowItem> tiles) : kind(kind), tiles(std::move(tiles)) {}

    TabRowType id() const override { return kind; }
    // Publishes the stored tiles again and logs the call, which lets a test check that a refresh
    // followed a command.
    void refresh() override
    {
        calls.push_back("refresh");
        setItems(tiles);
    }
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::removeFromList, RowAction::openInFinder}; }
    void perform(RowAction action, const RowItem& item) override
    {
        // The title key is logged rather than the translated title, so expectations such as
        // "perform rowAction.removeFromList app-2" hold in any language.
        calls.push_back(std::string("perform ") + RowItemActions::presentation(action).titleKey + " " + item.id.toStdString());
    }
    QStringList acceptedDropTypes() const override { return dropTypes; }
    // Logs just the first URL of each dropped object; one without URLs would log an empty path,
    // since value(0) then yields a default QUrl. The co_return is what makes this body a
    // coroutine, as the Task return type needs.
    QCoro::Task<> acceptDrop(std::vector<std::shared_ptr<const QMimeData>> itemProviders) override
    {
        for (const auto& dropped : itemProviders)
            calls.push_back("accept " + dropped->urls().value(0).toLocalFile().toStdString());
        co_return;
    }
    // Returning nullopt means the provider has no menu of its own for the item. The tests rely on
    // both answers: a click on "plugin" shows this menu, a click on another tile activates it.
    std::optional<Menu> contextMenu(const RowItem& item) const override
    {
        if (item.id != u"plugin")
            return std::nullopt;
        MenuItem entry;
        entry.title = QStringLiteral("Plugin command");
        return Menu {{entry}};
    }

    // Stores the new tiles before publishing them, so a later refresh() repeats the same list.
    // Unlike refresh() it leaves calls untouched, which keeps the log free of the test's own
    // updates.
    void show(std::vector<RowItem> newTiles)
    {
        tiles = std::move(newTiles);
        setItems(tiles);
    }

    TabRowType kind;
    std::vector<RowItem> tiles;
    QStringList dropTypes;
    std::vector<std::string> calls;
};

// One row of the panel, with the panel's selection, pointer and activations, 300 points wide so
// that its strip scrolls.
struct RowWorld {
    // Fills the provider completely before the view exists, so the view starts from the final drop
    // types and tiles. The callbacks capture this, so a RowWorld has to stay at the address where
    // it was built.
    explicit RowWorld(TabRowType kind = TabRowType::applications, std::vector<RowItem> tiles = defaultTiles(), QStringList dropTypes = {},
        test::PreviewWorld* previews = nullptr)
    {
        provider = std::make_shared<ScriptedProvider>(kind, std::move(tiles));
        provider->dropTypes = std::move(dropTypes);
        provider->refresh();
        // Drops the "refresh" logged by the setup, so a test's expected log starts with its own
        // first action.
        provider->calls.clear();
        TabRowView::Inputs inputs;
        inputs.provider = provider;
        inputs.rowIndex = 0;
        // With a PreviewWorld the view has to share that world's executor, because advancing
        // previews.executor is how the test lets the hover delay run out.
        inputs.executor = previews ? &previews->executor : &executor;
        if (previews) {
            inputs.previewService = &previews->previews;
            inputs.clipboardLookup = previews->lookup();
        }
        inputs.panel.selectedItemID = [this] { return selected; };
        // The order matters: the view reads the selection back through selectedItemID, so selected
        // must hold the new id before selectionChanged() runs. The callback also dereferences
        // view, which is assigned further down, so it can't be used while the TabRowView is still
        // being constructed.
        inputs.panel.select = [this](const QString& id) {
            selected = id;
            view->selectionChanged();
        };
        // No anchor means that no keyboard move is holding the pointer's selection back, so a
        // simulated hover may select at once.
        inputs.panel.keyboardSelectionMouseAnchor = [] { return std::optional<QPointF>(); };
        inputs.panel.clearKeyboardSelectionMouseAnchor = [] {};
        inputs.panel.mouseLocation = [] { return QPointF(); };
        inputs.panel.onActivate = [this](const RowItem& item) { activated.push_back(item.id.toStdString()); };
        inputs.panel.showPreviews = [this] { return showPreviews; };
        view = std::make_unique<TabRowView>(std::move(inputs), false);
        // Replaces the showing of a real menu with a recorder, so a click returns at once and the
        // test can inspect the entries and call their handlers.
        view->popUpMenu = [this](const Menu& menu) { menus.push_back(menu); };
        view->resize(300, view->sizeHint().height());
        view->show();
    }

    // Makes 13 tiles: app-0 to app-11 at the indexes of the same number, then "plugin" at index
    // 12. Just app-1 is running, which gives the accessibility test one tile of each state side by
    // side.
    static std::vector<RowItem> defaultTiles()
    {
        std::vector<RowItem> tiles;
        for (int index = 0; index < 12; ++index)
            tiles.push_back(tile(QStringLiteral("app-%1").arg(index).toUtf8().constData(), "App", index == 1));
        tiles.push_back(tile("plugin", "Plugin"));
        return tiles;
    }

    // Sends a pointer event to the strip at the middle of the tile.
    void mouse(QEvent::Type type, int tileIndex, Qt::MouseButton button = Qt::NoButton)
    {
        // tileRect() is in the content widget's coordinates, so the event is sent to the content
        // and not to the strip, whose coordinates would differ once scrolled.
        QWidget* content = view->strip()->content();
        const QPoint at = view->strip()->tileRect(tileIndex).center();
        // Qt reports the buttons held after the event: a press includes its own button, while a
        // release or a plain move here holds none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, at, content->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(content, &event);
    }
    void click(int tileIndex, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, tileIndex, button);
        mouse(QEvent::MouseButtonRelease, tileIndex, button);
    }
    // Looks the tile's pointer up among the tiles in strip order. If tile() gives a pointer that
    // isn't in the list, the result is the number of tiles, one past the last valid index.
    int indexOf(const QString& id) const
    {
        const auto tiles = view->tiles();
        return int(std::find(tiles.begin(), tiles.end(), view->tile(id)) - tiles.begin());
    }

    // Members are destroyed in reverse order, so the view, declared last, goes first, while the
    // executor, the provider and the state its callbacks read are still alive. Keep view at the
    // end when adding members.
    ManualExecutor executor;
    std::shared_ptr<ScriptedProvider> provider;
    std::optional<QString> selected;
    std::vector<std::string> activated;
    std::vector<Menu> menus;
    bool showPreviews = true;
    std::unique_ptr<TabRowView> view;
};

// Renders the widget afresh for each call, so the result reflects the current state without an
// event loop. The point indexes image pixels, which match widget coordinates at a device pixel
// ratio of 1.
QColor pixel(QWidget& widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

// Compares channel by channel and ignores alpha. Each difference must stay below 40, so 200
// against 239 is near and 200 against 240 is not; the slack absorbs antialiasing and blending at
// edges.
bool isNear(const QColor& one, const QColor& other)
{
    return std::abs(one.red() - other.red()) < 40 && std::abs(one.green() - other.green()) < 40 && std::abs(one.blue() - other.blue()) < 40;
}

} // namespace

TEST(TabRowView, NamesEachTileByRowAndPlaceAndTellsWhetherItRuns)
{
    RowWorld world;
    const auto tiles = world.view->tiles();
    ASSERT_EQ(tiles.size(), 13u);
    // The name is built from the row index 0 given in the inputs and the tile's place in the
    // strip, not from the item's id.
    EXPECT_EQ(world.view->findChild<TileView*>(QStringLiteral("row.0.tile.2")), tiles[2]);
    EXPECT_EQ(tiles[2]->view().item.id, u"app-2");
    EXPECT_EQ(AccessibleValue::of(tiles[1]), Localization().localizedString(QStringLiteral("launcher.running")));
    EXPECT_EQ(AccessibleValue::of(tiles[2]), QString());

    // The tiles proper stand 4 points apart from 12 points in, whatever their widgets' overhang.
    TileStrip* strip = world.view->strip();
    EXPECT_EQ(strip->tileRect(0).left(), 12);
    // QRect::right() is the last column inside the rectangle, hence the extra 1. A tile 64 wide
    // starting at 12 ends at 75; with the next one at 80 the gap is 80 - 75 - 1 = 4.
    EXPECT_EQ(strip->tileRect(1).left() - strip->tileRect(0).right() - 1, 4);
    EXPECT_EQ(strip->tileRect(0).top(), 6);
}

TEST(TabRowView, NewItemsRebuildTheStripKeepingTheTilesOfKeptIds)
{
    RowWorld world(TabRowType::applications, {tile("a"), tile("b"), tile("c")});
    // QPointer turns null when its widget is destroyed, so the test can ask about b afterwards
    // without touching a dangling pointer.
    QPointer<TileView> a = world.view->tile(QStringLiteral("a"));
    QPointer<TileView> b = world.view->tile(QStringLiteral("b"));
    QPointer<TileView> c = world.view->tile(QStringLiteral("c"));

    // Removes b, adds d and swaps the order of a and c in one update. No events are processed
    // before the checks, so b has to be destroyed within this call; a deleteLater() would still
    // leave its pointer set.
    world.provider->show({tile("c"), tile("d"), tile("a")});

    EXPECT_TRUE(b.isNull()) << "the tile of a gone item goes";
    EXPECT_EQ(world.view->tile(QStringLiteral("a")), a.data());
    EXPECT_EQ(world.view->tile(QStringLiteral("c")), c.data());
    const auto tiles = world.view->tiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0], c.data());
    EXPECT_EQ(tiles[2], a.data());
    // Names follow the place and not the item: c was tile 2 and is now tile 0, so a reused widget
    // must be renamed when it moves.
    EXPECT_EQ(c->objectName(), u"row.0.tile.0");
    EXPECT_EQ(tiles[1]->objectName(), u"row.0.tile.1");
    EXPECT_EQ(a->objectName(), u"row.0.tile.2");
    // The reused widgets must also be laid out in the new order, not merely listed in it.
    EXPECT_LT(world.view->strip()->tileRect(0).left(), world.view->strip()->tileRect(2).left());
}

TEST(TabRowView, NewContentUnderTheSameIdsShowsInTheSameTiles)
{
    RowWorld world(TabRowType::applications, {tile("a", "Old"), tile("b", "Other")});
    // Sets the panel's state and then notifies the view, the same two steps as the select callback
    // but without a pointer event.
    world.selected = QStringLiteral("b");
    world.view->selectionChanged();
    TileView* a = world.view->tile(QStringLiteral("a"));
    const QRect placed = a->geometry();
    bool rebuilt = false;
    // Registered after the first items were published, so the flag tells about the update below.
    // With unchanged ids the new content has to reach the tiles by a way other than the item
    // observers.
    auto watch = world.provider->observeItems([&](const std::vector<RowItem>&) { rebuilt = true; });

    world.provider->show({tile("a", "New", true), tile("b", "Other")});

    EXPECT_FALSE(rebuilt) << "the same ids notify no item observer";
    EXPECT_EQ(world.view->tile(QStringLiteral("a")), a);
    EXPECT_EQ(a->view().item.title, u"New");
    EXPECT_EQ(AccessibleValue::of(a), Localization().localizedString(QStringLiteral("launcher.running")));
    EXPECT_EQ(a->geometry(), placed);
    EXPECT_TRUE(world.view->tile(QStringLiteral("b"))->view().isSelected) << "the selection stays";
    EXPECT_FALSE(a->view().isSelected);
}

TEST(TabRowView, HoveringSelectsWithoutScrollingAndAKeyboardMoveScrollsToTheMiddle)
{
    RowWorld world;
    world.mouse(QEvent::MouseMove, 1);
    EXPECT_EQ(world.selected, QStringLiteral("app-1"));
    EXPECT_TRUE(world.view->tile(QStringLiteral("app-1"))->view().isSelected);
    EXPECT_NE(world.view->strip()->scrollAnimation()->state(), QAbstractAnimation::Running) << "a hover never scrolls";

    world.mouse(QEvent::MouseMove, 2);
    EXPECT_EQ(world.selected, QStringLiteral("app-2"));
    EXPECT_FALSE(world.view->tile(QStringLiteral("app-1"))->view().isSelected);

    // The panel's keyboard moves the selection far along.
    world.selected = QStringLiteral("app-9");
    // This is the path of a selection made outside the strip: the view finds an id that no hover
    // chose and brings its tile into sight.
    world.view->selectionChanged();
    QPropertyAnimation* scroll = world.view->strip()->scrollAnimation();
    ASSERT_EQ(scroll->state(), QAbstractAnimation::Running);
    EXPECT_EQ(scroll->duration(), 150);
    const TileStrip* strip = world.view->strip();
    // Centring puts the tile's middle at half the viewport's width. With a middle at 700 and a
    // viewport 300 wide the scroll value is 700 - 150 = 550. The clamp below covers tiles near
    // either end, where centring would scroll past the content.
    const int middle = strip->tileRect(9).center().x() - strip->viewport()->width() / 2;
    EXPECT_EQ(scroll->endValue().toInt(), std::clamp(middle, 0, strip->horizontalScrollBar()->maximum()));
    // Guards the comparison above, which a target of 0 could satisfy even if the strip had nothing
    // to scroll.
    EXPECT_GT(scroll->endValue().toInt(), 0);
    // Stopped before the scroll bar is set by hand, as a running animation would go on writing its
    // own values.
    scroll->stop();

    // The strip was scrolled back by hand; the pointer then rests on the tile already selected.
    strip->horizontalScrollBar()->setValue(0);
    world.selected = QStringLiteral("app-2");
    world.view->selectionChanged();
    scroll->stop();
    strip->horizontalScrollBar()->setValue(0);
    // Ends the earlier hover on tile 2, so the next move is a fresh arrival on a tile that is
    // already selected.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip->content(), &leave);
    world.mouse(QEvent::MouseMove, 2);
    EXPECT_EQ(world.selected, QStringLiteral("app-2"));
    EXPECT_NE(scroll->state(), QAbstractAnimation::Running) << "hovering the selected tile scrolls nothing";
}

TEST(TabRowView, AClickShowsTheProvidersMenuOrActivatesTheItem)
{
    RowWorld world;
    const int plugin = world.indexOf(QStringLiteral("plugin"));
    // Brings the last tile into the 300 point wide view before it is clicked; the strip is
    // scrolled back below for tile 3.
    world.view->strip()->horizontalScrollBar()->setValue(world.view->strip()->horizontalScrollBar()->maximum());

    world.click(plugin);
    ASSERT_EQ(world.menus.size(), 1u);
    ASSERT_EQ(world.menus[0].items.size(), 1u);
    EXPECT_EQ(world.menus[0].items[0].title, u"Plugin command");
    EXPECT_TRUE(world.activated.empty());

    world.view->strip()->horizontalScrollBar()->setValue(0);
    world.click(3);
    EXPECT_EQ(world.activated, (std::vector<std::string> {"app-3"}));
    // The count is still 1 from the plugin click, so activating an item opened no second menu.
    EXPECT_EQ(world.menus.size(), 1u);

    // Pressed on one tile and released on another is no click.
    world.mouse(QEvent::MouseButtonPress, 2, Qt::LeftButton);
    world.mouse(QEvent::MouseButtonRelease, 3, Qt::LeftButton);
    // Still the one activation of app-3: a release counts as a click just when it lands on the
    // tile that was pressed.
    EXPECT_EQ(world.activated.size(), 1u);
}

TEST(TabRowView, ASecondaryClickOffersTheItemsCommandsAndAChoiceIsPerformedThenRefreshed)
{
    RowWorld world;
    // app-2 has no menu from the provider, so the entries come from itemActions(), in the order it
    // lists them.
    world.click(2, Qt::RightButton);
    EXPECT_TRUE(world.activated.empty());
    ASSERT_EQ(world.menus.size(), 1u);
    const Menu& menu = world.menus[0];
    ASSERT_EQ(menu.items.size(), 2u);
    const Localization localization;
    EXPECT_EQ(menu.items[0].title, localization.localizedString(QStringLiteral("rowAction.removeFromList")));
    EXPECT_TRUE(menu.items[0].isDestructive);
    EXPECT_EQ(menu.items[1].title, localization.localizedString(QStringLiteral("rowAction.openInFinder")));

    // Calls the handler as a chosen menu entry would. Both log lines are present when it returns,
    // and their order matters: a refresh before the command would publish the old list.
    menu.items[0].handler();
    EXPECT_EQ(world.provider->calls, (std::vector<std::string> {"perform rowAction.removeFromList app-2", "refresh"}));
}

TEST(TabRowView, AnEmptyRowShowsTheHintOfItsKind)
{
    struct Case {
        TabRowType kind;
        const char* key;
    };
    const Case cases[] = {
        {TabRowType::launcher, "launcher.empty"},
        {TabRowType::applications, "emptyRow.placeholder"},
        {TabRowType::shelf, "emptyRow.placeholder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The braces pass an empty tile list, which differs from leaving the argument out: that
        // would give the 13 default tiles.
        RowWorld world(c.kind, {});
        QLabel* hint = world.view->emptyHint();
        EXPECT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->text(), Localization().localizedString(QString::fromUtf8(c.key)));
        EXPECT_EQ(hint->font().pixelSize(), 11);
        // The hint's text starts at its left edge plus its own margin, so both are added to get
        // the 24 points seen in the strip.
        EXPECT_EQ(hint->mapTo(world.view->strip()->content(), QPoint(0, 0)).x() + hint->contentsMargins().left(), 24);

        world.provider->show({tile("a")});
        EXPECT_FALSE(hint->isVisible()) << "tiles replace the hint";
    }
}

TEST(TabRowView, ARowThatTakesDropsIsOutlinedWhileADragIsOverIt)
{
    RowWorld refusing;
    // The default row accepts no types, so it has no drop target at all rather than one that
    // refuses.
    EXPECT_EQ(refusing.view->rowDropTarget(), nullptr);

    RowWorld world(TabRowType::shelf, {tile("a")}, {FileDropTarget::fileURLType});
    FileDropTarget* target = world.view->rowDropTarget();
    ASSERT_NE(target, nullptr);
    const QColor accent = ViewColors::accent(world.view->palette());
    // One point in from the left border at half height, where the outline is drawn and no tile
    // lies, as tiles start 12 points in.
    const QPoint edge(1, world.view->height() / 2);
    EXPECT_FALSE(isNear(pixel(*world.view, edge), accent));

    // The panel's drop layer finds the row's target under a drag over the strip.
    PanelDropLayer layer(world.view.get());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.txt"))});
    DragInfo drag;
    drag.mimeData = &files;
    // A point at the far right of the strip, away from the start of the lone tile, so the search
    // should end at the row's own target.
    drag.position = world.view->strip()->mapTo(world.view.get(), QPoint(world.view->strip()->width() - 5, 5));
    drag.sequenceNumber = 1;
    EXPECT_EQ(layer.dropTarget(world.view.get(), drag), target);

    target->draggingEntered(drag);
    EXPECT_TRUE(world.view->controller().isDropTargeted());
    EXPECT_TRUE(isNear(pixel(*world.view, edge), accent));
    target->draggingExited();
    EXPECT_FALSE(isNear(pixel(*world.view, edge), accent));

    // Dropped, the files go to the provider.
    target->draggingEntered(drag);
    EXPECT_TRUE(target->performDragOperation(drag));
    target->draggingEnded();
    // The executor is not advanced before this check, so the drop has to reach acceptDrop() within
    // performDragOperation().
    EXPECT_EQ(world.provider->calls, (std::vector<std::string> {"accept /tmp/dropped.txt"}));
    EXPECT_FALSE(world.view->controller().isDropTargeted());
}

TEST(TabRowView, AFolderTileShowsTheOutlineAndTheBadgeOfThePlannedDrop)
{
    // What sets this tile apart from "plain" is the file URL in its user data; that is what earns
    // it a drop target of its own.
    RowItem folder = tile("folder");
    folder.userData = QStringLiteral("file:///tmp/folder");
    RowWorld world(TabRowType::folder, {tile("plain"), folder});
    EXPECT_EQ(world.view->folderDropTarget(QStringLiteral("plain")), nullptr);
    FolderTileDropTarget* target = world.view->folderDropTarget(QStringLiteral("folder"));
    ASSERT_NE(target, nullptr);
    TileStrip* strip = world.view->strip();
    EXPECT_EQ(target->geometry(), strip->tileRect(1));

    const QRect tileRect = strip->tileRect(1);
    // The badge's middle lies 3 + 8 = 11 points in from the tile's right and top. For a right edge
    // at 160 and a top at 6 that is (149, 17). The pixel read below is 4 right and 4 up from
    // there, about 5.7 away from the middle, which misses the glyph but stays on the disc.
    const QPoint badge = strip->content()->mapTo(world.view.get(), QPoint(tileRect.right() - 3 - 8, tileRect.top() + 3 + 8));
    const QPoint edge = strip->content()->mapTo(world.view.get(), QPoint(tileRect.left(), tileRect.center().y()));
    const QPalette palette = world.view->palette();
    struct Case {
        FolderDrop::Operation operation;
        SystemColor disc;
    };
    for (const Case& c : {Case {FolderDrop::Operation::copy, SystemColor::green}, Case {FolderDrop::Operation::move, SystemColor::red}}) {
        // Sets the planned drop on the controller directly, so this checks the drawing without a
        // drag: a copy gives a green disc, a move a red one, and the outline has the accent colour
        // for both.
        world.view->controller().folderTileTargeted(QStringLiteral("folder"), c.operation);
        strip->content()->update();
        const QImage picture = world.view->grab().toImage();
        EXPECT_TRUE(isNear(picture.pixelColor(edge), ViewColors::accent(palette)));
        // The disc's rim, outside the glyph.
        const QPoint rim = badge + QPoint(4, -4);
        EXPECT_TRUE(isNear(picture.pixelColor(rim), ViewColors::system(c.disc, palette)))
            << picture.pixelColor(rim).name().toStdString();
    }
    world.view->controller().folderTileTargeted(QStringLiteral("folder"), std::nullopt);
    EXPECT_FALSE(isNear(pixel(*world.view, edge), ViewColors::accent(palette)));
}

TEST(TabRowView, OpensThePreviewUnderTheRestingTileAndClosesItWhenAskedOrHidden)
{
    test::PreviewWorld previews;
    // Clipboard tiles carry their entry's id as their user data.
    RowItem first = previews.clipboardItem(ClipboardEntry::Kind::text, QStringLiteral("first"));
    // The id is "clip-" followed by the entry's id, so cutting the prefix leaves what the
    // clipboard lookup expects; without it the tile would find no entry.
    first.userData = first.id.mid(QStringLiteral("clip-").size());
    RowItem second = previews.clipboardItem(ClipboardEntry::Kind::text, QStringLiteral("second"));
    second.userData = second.id.mid(QStringLiteral("clip-").size());
    RowWorld world(TabRowType::clipboard, {first, second}, {}, &previews);
    EXPECT_EQ(world.view->tiles()[0]->view().style, RowItemView::Style::clipboard);
    EXPECT_NE(world.view->tiles()[0]->view().clipboardEntry, nullptr);

    world.mouse(QEvent::MouseMove, 0);
    // Shorter than the hover delay. The second tile then gets 0.4 and 0.1 seconds of its own, so
    // the popover has to open more than 0.4 and at most 0.5 seconds after the pointer reached it,
    // although 0.8 seconds had already passed since the first hover.
    previews.executor.advance(Seconds(0.4));
    EXPECT_EQ(world.view->previewPopover(), nullptr);
    world.mouse(QEvent::MouseMove, 1);
    previews.executor.advance(Seconds(0.4));
    EXPECT_EQ(world.view->previewPopover(), nullptr) << "another tile restarts the wait";
    previews.executor.advance(Seconds(0.1));
    QPointer<PreviewPopoverWidget> popover = world.view->previewPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->objectName(), u"preview");
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->controller().item().id, second.id);

    // Closed by a click elsewhere: the row forgets it, and Space opens it again at once.
    popover->close();
    EXPECT_EQ(world.view->controller().previewItemID(), std::nullopt);
    // No time is advanced after this, so the popover must open without the hover delay. It is
    // fetched from the view again, since the earlier pointer belongs to the closed one.
    world.view->togglePreview();
    ASSERT_NE(world.view->previewPopover(), nullptr);
    EXPECT_TRUE(world.view->previewPopover()->isVisible());

    world.view->hide();
    EXPECT_EQ(world.view->previewPopover(), nullptr);
    EXPECT_EQ(world.view->controller().previewItemID(), std::nullopt);
}

TEST(TabRowView, OnlyAHandPickedRowOffersToAddFilesAndFoldersChosenWithoutBlocking)
{
    RowWorld other;
    // onAdd is a callback, and an empty one tells the header that the row has nothing to add to.
    EXPECT_FALSE(other.view->header()->fields().onAdd);
    EXPECT_EQ(other.view->chooseCustomItems(), nullptr);

    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Projects")));
    QFile file(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    ManualExecutor executor;
    test::RecordingWorkspace workspace;
    int saves = 0;
    // The save callback counts writes, and the last callback completes at once with no result, so
    // nothing stays pending. Workspace and executor are handed over from the test's locals, which
    // are declared earlier and so outlive the provider's local pointer and the view.
    auto provider = std::make_shared<CustomItemsProvider>(std::make_shared<TabRow>(TabRowType::customItems), workspace,
        [&saves] { ++saves; }, executor, [](const QString&, CancellationToken, auto completion) { completion(std::nullopt); });
    provider->refresh();
    TabRowView::Inputs inputs;
    inputs.provider = provider;
    inputs.executor = &executor;
    TabRowView view(std::move(inputs), false);
    EXPECT_TRUE(view.header()->fields().onAdd);

    QPointer<QFileDialog> dialog = view.chooseCustomItems();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible()) << "open, not run in a loop of its own";
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), Localization().localizedString(QStringLiteral("customItems.add.prompt")));
    dialog->setDirectory(folder.path());
    // This is the object name of the line edit inside Qt's own file dialog. A native platform
    // dialog has no such child, so the check also depends on the Qt version being used.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // Several names are typed as quoted strings with spaces between them, the form QFileDialog
    // parses into a multiple selection.
    name->setText(QStringLiteral("\"notes.txt\" \"Projects\""));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object, which
    // ignores C++ access.
    QMetaObject::invokeMethod(dialog.data(), "accept");

    // One save for the two chosen items: they are added together, not one by one. The view's tiles
    // follow from the provider without another refresh() by the test.
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(provider->items().size(), 2u);
    EXPECT_EQ(view.tiles().size(), 2u);
}
