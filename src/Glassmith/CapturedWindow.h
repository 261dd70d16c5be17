#pragma once

#include "Glassmith/actions/WindowManipulationError.h"
#include "Glassmith/discovery/AXUIElement.h"
#include "platform/Workspace.h"
#include "runtime/Clock.h"
#include "runtime/Geometry.h"

#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace glassmith {

class ModuleContext;

// The module's record of one top-level window of another application. bounds are in the window
// server's space (origin at the top left of the main display). Identity is the window number:
// values are equal when their number, process and accessibility element are.
struct CapturedWindow {
    CapturedWindow() = default;
    CapturedWindow(std::uint32_t id, std::optional<QString> title, std::optional<QString> ownerBundleID,
        std::int32_t ownerPID, lumenfly::RectF bounds, bool isMinimized, bool isFullscreen, bool isOwnerHidden,
        bool isVisible, std::optional<std::uint32_t> owningDisplayID, std::optional<std::int64_t> desktopSpace,
        lumenfly::WallTime lastInteractionTime, lumenfly::WallTime creationTime, AXUIElement axElement,
        AXUIElement appAxElement, std::optional<AXUIElement> closeButton, std::optional<QString> subrole);

    std::uint32_t id = 0;
    std::optional<QString> title;
    std::optional<QString> ownerBundleID;
    std::int32_t ownerPID = 0;
    lumenfly::RectF bounds;
    bool isMinimized = false;
    bool isFullscreen = false;
    bool isOwnerHidden = false;
    bool isVisible = false;
    std::optional<std::uint32_t> owningDisplayID;
    std::optional<std::int64_t> desktopSpace;
    lumenfly::WallTime lastInteractionTime;
    lumenfly::WallTime creationTime;
    std::optional<QImage> cachedPreview;
    std::optional<lumenfly::WallTime> previewTimestamp;
    AXUIElement axElement;
    AXUIElement appAxElement;
    std::optional<AXUIElement> closeButton;
    std::optional<QString> subrole;

    // Looked up on each call; absent once the process has ended.
    std::optional<lumenfly::RunningApplication> ownerApplication(const lumenfly::Workspace& workspace) const;

    // Actions. Each changes only this value's flags, and only once its accessibility steps are done;
    // every accessibility write but focus's runs on the module's one manipulation queue, in the
    // order asked. The value must outlive the task.
    // Fails when the window would not come forward; a newer focus of any window ends an older one
    // still under way, which fails unless its window came forward already.
    QCoro::Task<ActionResult<>> focus(ModuleContext& context);
    QCoro::Task<ActionResult<>> close(ModuleContext& context) const;
    // The new minimised state.
    QCoro::Task<ActionResult<bool>> toggleMinimize(ModuleContext& context);
    QCoro::Task<ActionResult<>> minimize(ModuleContext& context);
    QCoro::Task<ActionResult<>> restore(ModuleContext& context);
    // The new hidden state of the application.
    QCoro::Task<ActionResult<bool>> toggleApplicationHidden(ModuleContext& context);
    QCoro::Task<ActionResult<>> hideApplication(ModuleContext& context);
    QCoro::Task<ActionResult<>> unhideApplication(ModuleContext& context);
    QCoro::Task<ActionResult<>> toggleFullScreen(ModuleContext& context) const;
    QCoro::Task<ActionResult<>> enterFullScreen(ModuleContext& context) const;
    QCoro::Task<ActionResult<>> exitFullScreen(ModuleContext& context) const;
    void terminateApplication(ModuleContext& context, bool force) const;
    // In the window server's coordinates; bounds stays as it was.
    QCoro::Task<ActionResult<>> move(ModuleContext& context, lumenfly::PointF point) const;
    QCoro::Task<ActionResult<>> resize(ModuleContext& context, lumenfly::SizeF size) const;
    QCoro::Task<ActionResult<>> setFrame(ModuleContext& context, lumenfly::RectF frame) const;

    bool operator==(const CapturedWindow& other) const
    {
        return id == other.id && ownerPID == other.ownerPID && axElement == other.axElement;
    }
};

struct CapturedWindowHash {
    std::size_t operator()(const CapturedWindow& window) const { return std::hash<std::uint32_t>()(window.id); }
};

} // namespace glassmith
