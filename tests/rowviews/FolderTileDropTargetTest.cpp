/*
 * Drives a folder tile's drop target with real files in a temporary folder. The first acceptsDrag
 * of a drag answers false and queues a plan on the executor; once that has run, later calls answer
 * from the plan, the keys held and the operations the source allows. A drop also returns at once
 * and leaves the file work to the executor. Each test therefore alternates calls to the target
 * with runUntilIdle, and checks the state on both sides of it.
 */
#include "rowviews/FolderTileDropTarget.h"

#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;
using Operation = FolderDrop::Operation;

namespace {

constexpr FolderDrop::DragOperations copyOrMove = FolderDrop::DragOperation::copy | FolderDrop::DragOperation::move;

// A folder tile over a temporary folder, with loose files beside it to drag in.
class FolderTile {
public:
    FolderTile()
    {
        QDir(root.path()).mkdir(QStringLiteral("Folder"));
        QDir(root.path()).mkdir(QStringLiteral("Other"));
        target.setItem(tileFor(QStringLiteral("Folder")));
        target.setOnTargetedOperation([this](std::optional<Operation> operation) { reports.push_back(operation); });
    }

    QString path(const QString& name) const { return root.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Makes the file with its own name as content. A name such as "Folder/a.txt" needs that folder
    // to exist already.
    QUrl write(const QString& name)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(name.toUtf8());
        return url(name);
    }

    // The folder travels as a URL string in userData, and the id comes from the same path, so two
    // items for one folder are alike.
    RowItem tileFor(const QString& folder) const
    {
        RowItem item;
        item.id = QStringLiteral("folder-") + path(folder);
        item.userData = url(folder).toString();
        return item;
    }

    // The result only points at mimeData, which must outlive it. The sequence number tells drags
    // apart: the same number means the same drag, and a new one calls for a new plan.
    DragInfo drag(const QMimeData& mimeData, std::int64_t sequence, FolderDrop::DragOperations mask = copyOrMove) const
    {
        DragInfo drag;
        drag.mimeData = &mimeData;
        drag.sequenceNumber = sequence;
        drag.sourceOperationMask = mask;
        return drag;
    }

    QTemporaryDir root;
    // Runs queued work only when a test asks, which lets it look at the moment before a plan or a
    // move is done.
    ManualExecutor executor;
    ModifierFlags held = 0;
    int beeps = 0;
    std::vector<std::optional<Operation>> reports;
    // Declared last, so that it is built after the executor, keys and counter it refers to, and
    // destroyed before them.
    FolderTileDropTarget target {executor, nullptr, [this] { return held; }, [this] { ++beeps; }};
};

QMimeData& withURLs(QMimeData& mimeData, const QList<QUrl>& urls)
{
    mimeData.setUrls(urls);
    return mimeData;
}

} // namespace

TEST(FolderTileDropTarget, PlansOncePerDragAndThenAnswersMoveOrCopyWithTheKeysHeldNow)
{
    FolderTile tile;
    QMimeData files;
    withURLs(files, {tile.write(QStringLiteral("a.txt")), tile.write(QStringLiteral("b.txt"))});
    const DragInfo drag = tile.drag(files, 1);

    // Before the plan exists the tile is passed over, and asked directly it offers nothing.
    EXPECT_FALSE(tile.target.acceptsDrag(drag));
    // acceptsDrag has queued the plan, but nothing has run yet, so the answer is to ignore the
    // drag and the report names no operation.
    EXPECT_EQ(tile.target.draggingEntered(drag), Qt::IgnoreAction);
    EXPECT_EQ(tile.reports, (std::vector<std::optional<Operation>> {std::nullopt}));
    tile.executor.runUntilIdle();

    struct Case {
        const char* name;
        ModifierFlags held;
        FolderDrop::DragOperations mask;
        Qt::DropAction answer;
        std::optional<Operation> reported;
    };
    // The flags are given directly here, without modifierFlags: option copies and command moves.
    // What the source allows comes first, so a source that only copies gets a copy even with
    // command held.
    const Case cases[] = {
        {"same volume moves", 0, copyOrMove, Qt::MoveAction, Operation::move},
        {"Alt copies", ModifierFlag::option, copyOrMove, Qt::CopyAction, Operation::copy},
        {"Ctrl moves", ModifierFlag::command, copyOrMove, Qt::MoveAction, Operation::move},
        {"a source that only copies", ModifierFlag::command, FolderDrop::DragOperation::copy, Qt::CopyAction, Operation::copy},
        {"a source that allows neither", 0, 0, Qt::IgnoreAction, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tile.reports.clear();
        tile.held = c.held;
        // The sequence number stays 1 and the executor does not run inside the loop, so all five
        // answers come from the one plan, with keys and mask read anew.
        const DragInfo update = tile.drag(files, 1, c.mask);
        EXPECT_EQ(tile.target.acceptsDrag(update), c.reported.has_value());
        EXPECT_EQ(tile.target.draggingUpdated(update), c.answer);
        EXPECT_EQ(tile.reports, (std::vector<std::optional<Operation>> {c.reported}));
    }
    tile.reports.clear();
    tile.target.draggingExited();
    EXPECT_EQ(tile.reports, (std::vector<std::optional<Operation>> {std::nullopt}));

    // The next drag is planned anew.
    tile.held = 0;
    EXPECT_FALSE(tile.target.acceptsDrag(tile.drag(files, 2)));
    tile.executor.runUntilIdle();
    EXPECT_TRUE(tile.target.acceptsDrag(tile.drag(files, 2)));
}

TEST(FolderTileDropTarget, RefusesDragsItCannotDropIntoTheFolder)
{
    FolderTile tile;
    const QUrl loose = tile.write(QStringLiteral("loose.txt"));
    QMimeData alreadyThere;
    // One file that is already in the folder spoils the whole drag, even though the loose one
    // could be moved.
    withURLs(alreadyThere, {loose, tile.write(QStringLiteral("Folder/inside.txt"))});
    QMimeData folderItself;
    withURLs(folderItself, {tile.url(QStringLiteral("Folder"))});
    QMimeData noFiles;
    noFiles.setText(QStringLiteral("words"));
    QMimeData fine;
    withURLs(fine, {loose});

    struct Case {
        const char* name;
        const QMimeData* mimeData;
        bool isFromThisApplication;
    };
    const Case cases[] = {
        {"one file already lies in the folder", &alreadyThere, false},
        {"the folder onto itself", &folderItself, false},
        {"no file URLs", &noFiles, false},
        {"a tile of the panel", &fine, true},
    };
    std::int64_t sequence = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh number for each case, since a repeated one would stand for the drag already
        // planned.
        DragInfo drag = tile.drag(*c.mimeData, ++sequence);
        drag.hasSourceInThisApplication = c.isFromThisApplication;
        // This false proves nothing alone, as a good drag gets it too before its plan is made. The
        // refusal shows in the checks after the run.
        EXPECT_FALSE(tile.target.acceptsDrag(drag));
        tile.executor.runUntilIdle();
        EXPECT_FALSE(tile.target.acceptsDrag(drag));
        EXPECT_EQ(tile.target.draggingEntered(drag), Qt::IgnoreAction);
        EXPECT_FALSE(tile.target.performDragOperation(drag));
    }
    EXPECT_TRUE(QFile::exists(tile.path(QStringLiteral("loose.txt"))));

    // A tile whose text names a file rather than a folder has nowhere to drop.
    tile.target.setItem(tile.tileFor(QStringLiteral("loose.txt")));
    QMimeData other;
    withURLs(other, {tile.write(QStringLiteral("other.txt"))});
    EXPECT_FALSE(tile.target.acceptsDrag(tile.drag(other, 20)));
    tile.executor.runUntilIdle();
    EXPECT_FALSE(tile.target.acceptsDrag(tile.drag(other, 20)));
}

// The plan in flight belongs to the folder and the drag it was made for.
TEST(FolderTileDropTarget, APlanThatArrivesForAnotherFolderOrAGoneTargetIsDropped)
{
    FolderTile tile;
    // Refused by the first folder, which holds it already; taken by the other.
    QMimeData files;
    withURLs(files, {tile.write(QStringLiteral("Folder/a.txt"))});
    const DragInfo drag = tile.drag(files, 1);
    // Queues a plan for "Folder". The item changes before the plan has run, so it arrives for a
    // folder the tile no longer shows.
    EXPECT_FALSE(tile.target.acceptsDrag(drag));
    tile.target.setItem(tile.tileFor(QStringLiteral("Other")));
    tile.executor.runUntilIdle();
    // False because there is no plan for "Other" yet, not because the drag is refused. This call
    // queues that plan, and the next run delivers it.
    EXPECT_FALSE(tile.target.acceptsDrag(drag));
    tile.executor.runUntilIdle();
    EXPECT_TRUE(tile.target.acceptsDrag(drag));

    // Both plans in flight for the same drag: only the current folder's counts.
    const DragInfo next = tile.drag(files, 2);
    tile.target.setItem(tile.tileFor(QStringLiteral("Folder")));
    EXPECT_FALSE(tile.target.acceptsDrag(next));
    tile.target.setItem(tile.tileFor(QStringLiteral("Other")));
    EXPECT_FALSE(tile.target.acceptsDrag(next));
    tile.executor.runUntilIdle();
    // The plan for "Folder" would have refused, since the file lies there already, so true can
    // only come from the plan for "Other".
    EXPECT_TRUE(tile.target.acceptsDrag(next));

    // The same folder under a new item keeps the plan.
    tile.target.setItem(tile.tileFor(QStringLiteral("Other")));
    // No run comes between setItem and this call, so the answer must rest on the plan made before.
    EXPECT_TRUE(tile.target.acceptsDrag(next));

    auto doomed = std::make_unique<FolderTileDropTarget>(tile.executor);
    doomed->setItem(tile.tileFor(QStringLiteral("Folder")));
    EXPECT_FALSE(doomed->acceptsDrag(tile.drag(files, 3)));
    // The plan is still queued when its target goes. No expectation follows: the run itself is the
    // check that a late plan does not reach for the destroyed target.
    doomed.reset();
    tile.executor.runUntilIdle();
}

TEST(FolderTileDropTarget, ADropAnswersAtOnceMovesWhatItCanAndBeepsOnceForWhatFailed)
{
    FolderTile tile;
    QMimeData files;
    withURLs(files, {tile.write(QStringLiteral("a.txt")), tile.write(QStringLiteral("gone.txt")), tile.write(QStringLiteral("b.txt"))});
    const DragInfo drag = tile.drag(files, 1);
    EXPECT_FALSE(tile.target.acceptsDrag(drag));
    tile.executor.runUntilIdle();
    ASSERT_TRUE(tile.target.acceptsDrag(drag));
    // Removed after the plan was made, so the drop is still accepted and the failure appears only
    // when the files are moved.
    ASSERT_TRUE(QFile::remove(tile.path(QStringLiteral("gone.txt"))));

    tile.reports.clear();
    EXPECT_TRUE(tile.target.performDragOperation(drag));
    EXPECT_EQ(tile.reports, (std::vector<std::optional<Operation>> {std::nullopt}));
    // The drop has returned true, yet the file has not moved: the work waits for the executor, and
    // so does the beep.
    EXPECT_TRUE(QFile::exists(tile.path(QStringLiteral("a.txt"))));
    EXPECT_EQ(tile.beeps, 0);

    LogCaptureSink log;
    {
        const ScopedLogSink scoped(log);
        tile.executor.runUntilIdle();
    }
    // One failure gives one record and one beep. It sits between two good files, so "b.txt" also
    // shows that the rest goes on after it.
    EXPECT_EQ(log.records().size(), 1u);
    EXPECT_EQ(tile.beeps, 1);
    EXPECT_FALSE(QFile::exists(tile.path(QStringLiteral("a.txt"))));
    EXPECT_FALSE(QFile::exists(tile.path(QStringLiteral("b.txt"))));
    EXPECT_TRUE(QFile::exists(tile.path(QStringLiteral("Folder/a.txt"))));
    EXPECT_TRUE(QFile::exists(tile.path(QStringLiteral("Folder/b.txt"))));

    // Copied with Alt held, nothing failing: the target may go before the copy ends, and no beep.
    QMimeData more;
    withURLs(more, {tile.write(QStringLiteral("c.txt"))});
    auto target = std::make_unique<FolderTileDropTarget>(tile.executor, nullptr, [] { return ModifierFlag::option; },
        [&tile] { ++tile.beeps; });
    target->setItem(tile.tileFor(QStringLiteral("Folder")));
    EXPECT_FALSE(target->acceptsDrag(tile.drag(more, 2)));
    tile.executor.runUntilIdle();
    EXPECT_TRUE(target->performDragOperation(tile.drag(more, 2)));
    // Destroyed with the copy still queued; the copy must finish without it.
    target.reset();
    tile.executor.runUntilIdle();
    // Still the one beep from the first drop, so this one added none.
    EXPECT_EQ(tile.beeps, 1);
    // The source is still there beside the new file, which tells a copy from a move.
    EXPECT_TRUE(QFile::exists(tile.path(QStringLiteral("c.txt"))));
    EXPECT_TRUE(QFile::exists(tile.path(QStringLiteral("Folder/c.txt"))));
}
