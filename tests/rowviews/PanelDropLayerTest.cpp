/*
 * Checks how one drop layer on a window's content picks the widget that gets a file drag and
 * passes the drag's messages on to it. The first test only asks which target lies under a point,
 * the second routes drags by hand and compares the order of messages, and the last sends real Qt
 * drag events to a row with a folder tile inside and moves a file on disk. Targets report into a
 * log, and the exact order of its entries is what proves that the previous target is left before
 * the next one is entered.
 */
#include "rowviews/PanelDropLayer.h"

#include "rowviews/FolderTileDropTarget.h"
#include "runtime/ManualExecutor.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumenfly;

namespace {

using Log = std::vector<std::string>;

// Writes down every drag message it gets; willing or not, as the test says.
class RecordingTarget : public FileDropTarget {
public:
    // Keeps a reference to the caller's log, so several targets write to one list and their
    // relative order is preserved.
    RecordingTarget(std::string name, QWidget* parent, Log& log, QRect geometry) : FileDropTarget(parent), name(std::move(name)), log(log)
    {
        setTypes({fileURLType});
        setGeometry(geometry);
    }

    // Read again at each lookup, so a test can change it in the middle of a drag.
    bool isWilling = true;

    bool acceptsDrag(const DragInfo&) override { return isWilling; }
    Qt::DropAction draggingEntered(const DragInfo& drag) override
    {
        log.push_back(name + " entered");
        // Logs first and then lets the base class choose the action, so the actions the tests see
        // are FileDropTarget's own.
        return FileDropTarget::draggingEntered(drag);
    }
    Qt::DropAction draggingUpdated(const DragInfo& drag) override
    {
        log.push_back(name + " updated");
        return FileDropTarget::draggingUpdated(drag);
    }
    void draggingExited() override { log.push_back(name + " exited"); }
    void draggingEnded() override { log.push_back(name + " ended"); }
    bool performDragOperation(const DragInfo&) override
    {
        log.push_back(name + " performed");
        // Reports success without delivering anything; only the message matters here.
        return true;
    }

private:
    std::string name;
    Log& log;
};

// A panel window's content of 400 x 300 with the layer on it.
struct Panel {
    Panel()
    {
        content.resize(400, 300);
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.txt"))});
        text.setText(QStringLiteral("words"));
        link.setUrls({QUrl(QStringLiteral("https://example.com/page"))});
    }

    DragInfo drag(QPoint position, const QMimeData* mimeData = nullptr, std::int64_t sequence = 1) const
    {
        DragInfo drag;
        // Without explicit data the drag carries a local file, the kind the targets take.
        drag.mimeData = mimeData ? mimeData : &files;
        drag.position = position;
        // The default sequence number stays the same from call to call, so successive calls count
        // as one continuing drag.
        drag.sequenceNumber = sequence;
        drag.sourceOperationMask = FolderDrop::DragOperation::copy | FolderDrop::DragOperation::move;
        return drag;
    }

    std::string targetAt(QPoint position, const QMimeData* mimeData = nullptr)
    {
        // Only queries the layer. The answer is given by object name, which is why the targets in
        // that test go through named().
        const FileDropTarget* target = layer->dropTarget(&content, drag(position, mimeData));
        return target ? target->objectName().toStdString() : std::string("none");
    }

    QWidget content;
    PanelDropLayer* layer = new PanelDropLayer(&content);
    QMimeData files;
    QMimeData text;
    // What a browser drags: a web address in the list type of files.
    QMimeData link;
    Log log;
};

RecordingTarget* named(RecordingTarget* target, const char* name)
{
    // Returning the same pointer lets the call wrap a new expression directly.
    target->setObjectName(QString::fromLatin1(name));
    return target;
}

} // namespace

TEST(PanelDropLayer, FindsTheFrontMostDeepestVisibleTargetThatTakesTheDrag)
{
    Panel panel;
    // Fills the whole content and sits behind the rest, so it is the answer wherever a target in
    // front is ruled out.
    named(new RecordingTarget("back", &panel.content, panel.log, {0, 0, 400, 300}), "back");
    auto* row = new QWidget(&panel.content);
    row->setGeometry(0, 0, 400, 100);
    auto* rowTarget = named(new RecordingTarget("row", row, panel.log, {0, 0, 400, 100}), "row");
    auto* tile = named(new RecordingTarget("tile", row, panel.log, {10, 10, 80, 80}), "tile");
    // Two overlapping siblings: the later one is drawn in front.
    named(new RecordingTarget("lower", &panel.content, panel.log, {100, 150, 100, 100}), "lower");
    named(new RecordingTarget("upper", &panel.content, panel.log, {150, 150, 100, 100}), "upper");
    auto* hidden = named(new RecordingTarget("hidden", &panel.content, panel.log, {300, 150, 50, 50}), "hidden");
    hidden->hide();
    auto* typeless = named(new RecordingTarget("typeless", &panel.content, panel.log, {300, 220, 50, 50}), "typeless");
    typeless->setTypes({QStringLiteral("text/plain")});
    // Plain text is not a type the target registers, which leaves it with none and makes it
    // invisible to drags.
    ASSERT_TRUE(typeless->registeredTypes().isEmpty());
    // A strip scrolled down by 60: its first tile lies over the row above but is clipped away.
    auto* scroll = new QScrollArea(&panel.content);
    // A frame would shift the strip by its width and upset the exact positions below.
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setGeometry(200, 100, 200, 50);
    auto* strip = new QWidget;
    strip->resize(180, 200);
    named(new RecordingTarget("scrolled", strip, panel.log, {0, 0, 180, 70}), "scrolled");
    scroll->setWidget(strip);
    panel.content.show();
    scroll->verticalScrollBar()->setValue(60);
    // 100 for the scroll area minus 60 scrolled. The 70-high tile then spans y = 40 to 110, of
    // which only 100 to 110 is in sight.
    ASSERT_EQ(strip->mapTo(&panel.content, QPoint(0, 0)).y(), 40);

    struct Case {
        const char* name;
        QPoint position;
        std::string target;
    };
    // The point (250, 50) is inside the scrolled tile's rectangle but above the scroll area's top
    // edge at 100, so the row gets it; (250, 105) is in the visible part.
    const Case cases[] = {
        {"deepest wins over its ancestors", {20, 20}, "tile"},
        {"the row around the tile", {200, 50}, "row"},
        {"overlap: the front one", {175, 175}, "upper"},
        {"overlap: only the back one there", {120, 175}, "lower"},
        {"hidden: the one behind", {320, 170}, "back"},
        {"registered nothing: the one behind", {320, 240}, "back"},
        {"scrolled out of sight: the row it lies over", {250, 50}, "row"},
        {"scrolled into sight", {250, 105}, "scrolled"},
        {"outside every target", {500, 20}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel.targetAt(c.position), c.target);
    }
    EXPECT_EQ(panel.targetAt({20, 20}, &panel.text), "none");
    // The list type alone is not enough: the address in it has to be a local file.
    EXPECT_EQ(panel.targetAt({20, 20}, &panel.link), "none");

    // An unwilling tile passes the drag to the row; a hidden ancestor hides its whole subtree.
    tile->isWilling = false;
    EXPECT_EQ(panel.targetAt({20, 20}), "row");
    rowTarget->isWilling = false;
    EXPECT_EQ(panel.targetAt({20, 20}), "back");
    // Willing again, so that only the hidden row can explain why the tile is passed over next.
    tile->isWilling = true;
    row->hide();
    EXPECT_EQ(panel.targetAt({20, 20}), "back");
    // Looking up a target sends it no message; entering and leaving belong to the routing.
    EXPECT_TRUE(panel.log.empty());
}

TEST(PanelDropLayer, RoutesEachMoveToTheTargetUnderThePointerAndForgetsAGoneOne)
{
    Panel panel;
    auto* back = new RecordingTarget("back", &panel.content, panel.log, {0, 0, 400, 300});
    auto* front = new RecordingTarget("front", &panel.content, panel.log, {0, 0, 100, 100});
    panel.content.show();

    EXPECT_EQ(panel.layer->routeDrag(panel.drag({200, 200})), Qt::CopyAction);
    // The target is the same as before, so this is an update and not a second entry.
    EXPECT_EQ(panel.layer->routeDrag(panel.drag({201, 200})), Qt::CopyAction);
    EXPECT_EQ(panel.layer->routeDrag(panel.drag({50, 50})), Qt::CopyAction);
    EXPECT_EQ(panel.layer->current(), front);
    // The pointer is still over the target when it is deleted. The layer must drop its reference,
    // and no exit message can follow.
    delete front;
    EXPECT_EQ(panel.layer->current(), nullptr);
    panel.layer->routeDrag(panel.drag({50, 50}));
    EXPECT_EQ(panel.layer->current(), back);
    panel.layer->dragExited();
    EXPECT_EQ(panel.layer->current(), nullptr);
    // A refused drag is answered with IgnoreAction and leaves no trace in the log.
    EXPECT_EQ(panel.layer->routeDrag(panel.drag({50, 50}, &panel.text)), Qt::IgnoreAction);
    EXPECT_FALSE(panel.layer->performDrop(panel.drag({50, 50}, &panel.text)));
    EXPECT_EQ(panel.layer->routeDrag(panel.drag({50, 50}, &panel.link)), Qt::IgnoreAction);
    // No move came before this drop, so the layer enters the target first and then performs, as
    // the log shows.
    EXPECT_TRUE(panel.layer->performDrop(panel.drag({60, 60})));
    panel.layer->dragEnded();
    EXPECT_EQ(panel.log, (Log {"back entered", "back updated", "back exited", "front entered", "back entered",
                              "back exited", "back entered", "back performed", "back ended"}));
}

// A row taking files with a folder tile inside it, driven by the drag events the window delivers.
TEST(PanelDropLayer, ADragMovesFromTheRowOntoAFolderTileOnceItsPlanIsReadyAndBack)
{
    // A real directory is needed because the drop at the end moves a file on disk.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("Folder")));
    const QString loose = root.filePath(QStringLiteral("loose.txt"));
    {
        // The scope closes the file again before anything tries to move it.
        QFile file(loose);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Queued work runs only in runUntilIdle(), so the test decides when the tile's plan becomes
    // ready.
    ManualExecutor executor;
    QWidget content;
    content.resize(400, 200);
    new PanelDropLayer(&content);
    // Widgets refuse drops by default; creating the layer has to turn them on, or the content
    // would get no drag events.
    EXPECT_TRUE(content.acceptDrops());
    std::vector<std::string> log;

    auto* rowTarget = new FileDropTarget(&content);
    rowTarget->setGeometry(0, 0, 400, 200);
    rowTarget->setTypes({QStringLiteral("text/uri-list")});
    rowTarget->setOnTargeted([&](bool isTargeted) { log.push_back(isTargeted ? "row on" : "row off"); });
    rowTarget->setOnDrop([&](FileDropTarget::ItemProviders) { log.push_back("row drop"); });
    auto* tile = new QPushButton(QStringLiteral("Folder"), &content);
    tile->setGeometry(100, 50, 80, 80);
    // Reports no modifier keys, so the choice between move and copy does not depend on the
    // keyboard.
    auto* tileTarget = new FolderTileDropTarget(executor, tile, [] { return ModifierFlags(0); });
    tileTarget->setGeometry(0, 0, 80, 80);
    tileTarget->lower();
    RowItem item;
    item.id = QStringLiteral("folder-1");
    item.userData = QUrl::fromLocalFile(root.filePath(QStringLiteral("Folder"))).toString();
    tileTarget->setItem(item);
    tileTarget->setOnTargetedOperation([&](std::optional<FolderDrop::Operation> operation) {
        // An empty operation means the tile is no longer targeted.
        log.push_back(!operation ? "tile none" : *operation == FolderDrop::Operation::move ? "tile move" : "tile copy");
    });
    content.show();
    // Clicks still land on the tile's button.
    EXPECT_EQ(content.childAt(120, 70), tile);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(loose)});
    const auto actions = Qt::CopyAction | Qt::MoveAction;
    // Returns what the drag source would see: whether the move was accepted and with which action.
    const auto move = [&](QPoint position) {
        QDragMoveEvent event(position, actions, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&content, &event);
        return std::pair(event.isAccepted(), event.dropAction());
    };
    QDragEnterEvent enter({20, 20}, actions, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    // The tile's plan is not ready on the first question: the row keeps the drag.
    EXPECT_EQ(move({120, 70}), std::pair(true, Qt::CopyAction));
    // Lets the planning finish. The same drag is then answered by the tile, and the action changes
    // from copy to move.
    executor.runUntilIdle();
    EXPECT_EQ(move({121, 70}), std::pair(true, Qt::MoveAction));
    EXPECT_EQ(move({20, 20}), std::pair(true, Qt::CopyAction));
    // Back on the tile with no executor run in between: the plan made earlier in this drag still
    // holds.
    EXPECT_EQ(move({121, 71}), std::pair(true, Qt::MoveAction));
    QDropEvent drop(QPointF(122, 71), actions, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
    // Work queued by the drop has to run before the file is looked for in the folder.
    executor.runUntilIdle();
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("Folder/loose.txt"))));
    // The first visit to the tile adds nothing, because the row kept the drag. Each later change
    // of target switches one side off before the other goes on, and the drop adds one more "tile
    // move" before the closing "tile none" entries.
    EXPECT_EQ(log, (std::vector<std::string> {"row on", "row off", "tile move", "tile none", "row on", "row off",
                       "tile move", "tile move", "tile none", "tile none"}));

    // A new entry is a new drag; one carrying only text is not taken at all.
    log.clear();
    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent textEnter({20, 20}, actions, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content, &textEnter);
    // Neither the row nor the tile takes text, so the entry event itself is refused.
    EXPECT_FALSE(textEnter.isAccepted());
    QMimeData more;
    // This file is never created, which is fine as the drag is never dropped.
    more.setUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("more.txt")))});
    QDragEnterEvent again({20, 20}, actions, &more, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content, &again);
    // The tile plans this drag anew rather than answer from the last one's plan.
    QDragMoveEvent ontoTile({121, 71}, actions, &more, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content, &ontoTile);
    // Copy is the row's answer while the new plan is pending; the plan of the last drag would have
    // said move.
    EXPECT_EQ(ontoTile.dropAction(), Qt::CopyAction);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&content, &leave);
    // No tile entry, so the row held this drag from entry to leave.
    EXPECT_EQ(log, (std::vector<std::string> {"row on", "row off"}));
    // The last drag's planning ends before the executor does.
    executor.runUntilIdle();
}
