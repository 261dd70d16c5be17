#pragma once

#include "platform/ModifierFlags.h"
#include "providers/files/DropFileOperations.h"
#include "runtime/Executor.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

// What happens to files dragged from outside onto a tile that stands for a folder: whether the
// drop is taken, whether the items are moved or copied, and under which names they land. No state;
// everything here may run on any thread, and planning and performing must not run on the main one.
namespace FolderDrop {

enum class Operation { move, copy };

struct Plan {
    // As the tile gave it; symbolic links not resolved.
    QUrl folder;
    // Every dropped URL in drag order; a plan exists only when all of them passed.
    std::vector<QUrl> sources;
    bool sameVolume = false;

    bool operator==(const Plan&) const = default;
};

// What a drag source allows, with the platform's drag-operation bits.
using DragOperations = std::uint64_t;
namespace DragOperation {
inline constexpr DragOperations copy = 0x1;
inline constexpr DragOperations generic = 0x4;
inline constexpr DragOperations move = 0x10;
} // namespace DragOperation

// What a drop target knows of the drag over it.
struct DraggingInfo {
    // Tells one drag from the next, so an answer for an earlier drag is not taken for this one's.
    std::int64_t sequenceNumber = 0;
    DragOperations sourceOperationMask = 0;
    std::vector<QUrl> urls;
    ModifierFlags modifierFlags = 0;
};

// A plan made for one drag; no plan means the drop is refused.
struct DragPlan {
    std::int64_t sequenceNumber = 0;
    std::optional<Plan> plan;

    bool operator==(const DragPlan&) const = default;
};

// The folder a tile's URL text leads to; none for text that is not a file URL or does not lead to
// a folder.
std::optional<QUrl> folderURL(const QString& text);

// None when the drop is refused: no sources, or one that is the folder, holds it, or already lies
// directly in it.
std::optional<Plan> plan(const std::vector<QUrl>& sources, const QUrl& folder);

std::optional<Operation> operation(const Plan& plan, ModifierFlags modifierFlags, DragOperations sourceOperationMask);

// A URL inside the folder at which nothing exists yet: the name itself, else "name 2", "name 3", ...
// before the last extension.
QUrl uniqueDestination(const QString& name, const QUrl& folder);

// Moves or copies each source into the folder under a name of its own, never replacing anything;
// a failure is logged and the rest go on. Returns the sources that failed, in order.
std::vector<QUrl> perform(Operation operation, const std::vector<QUrl>& sources, const QUrl& folder,
    const DropFileOperations& fileOperations = DropFileOperations());

// The folder and the plan for the drag, worked out on the pool.
QCoro::Task<DragPlan> planInBackground(Executor& executor, QString folderText, DraggingInfo drag);

// perform() away from the main thread; when anything failed, beep runs once, on the main queue.
QCoro::Task<std::vector<QUrl>> performInBackground(Executor& executor, Operation operation, std::vector<QUrl> sources,
    QUrl folder, std::function<void()> beep, DropFileOperations fileOperations = DropFileOperations());

} // namespace FolderDrop

} // namespace lumenfly
