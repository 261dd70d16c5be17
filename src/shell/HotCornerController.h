#pragma once

#include "model/HotCorner.h"
#include "runtime/Executor.h"
#include "runtime/Geometry.h"
#include "shell/HotCornerGate.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class HotCornerMonitorInstalling;
class Screens;

// Opens the panel when the pointer rests 250 ms in the chosen screen corner. Main thread only.
class HotCornerController {
public:
    // The pointer and the screens come from `screens` until the closures below are replaced.
    HotCornerController(HotCornerMonitorInstalling& installer, Executor& executor, const Screens& screens);
    ~HotCornerController();
    HotCornerController(const HotCornerController&) = delete;
    HotCornerController& operator=(const HotCornerController&) = delete;

    // Applying the corner already applied retries an installation that failed.
    void apply(HotCorner corner);
    // One pointer sample: what the installed monitor calls.
    void handlePointerSample();
    // Starts the 250 ms wait of a dwell; cancelling the answer ends it.
    WorkItem dwell(int token);
    void fireIfStillInCorner(int token);

    HotCorner applied() const { return appliedCorner; }
    bool isInstalled() const { return token.has_value(); }

    std::function<void()> onOpen;
    std::function<std::vector<RectF>()> screens;
    std::function<PointF()> mouseLocation;
    // Always false until the coordinator answers whether it holds a panel window.
    std::function<bool()> panelVisible;

private:
    void cancelDwell();

    HotCornerMonitorInstalling& installer;
    Executor& executor;
    std::optional<std::any> token;
    HotCornerGate cornerGate;
    std::optional<WorkItem> dwellTask;
    HotCorner appliedCorner = HotCorner::off;
    // What the monitor and the dwell hold weakly; released first.
    std::shared_ptr<int> lifetime = std::make_shared<int>();
};

} // namespace lumenfly
