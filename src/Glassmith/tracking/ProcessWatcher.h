#pragma once

#include "Glassmith/ModuleContext.h"
#include "Glassmith/tracking/ProcessEvent.h"
#include "runtime/Subject.h"
#include "runtime/Subscription.h"

#include <optional>
#include <set>
#include <vector>

namespace glassmith {

// Turns the workspace's notifications into process events for regular applications, and repairs
// missed launches and terminations whenever the main loop is about to wait, at most once a second.
// Lives on the main thread; its events are sent there. Observes from creation until destroyed.
class ProcessWatcher {
public:
    static constexpr double reconcileInterval = 1.0;

    explicit ProcessWatcher(ModuleContext& context);
    ~ProcessWatcher();
    ProcessWatcher(const ProcessWatcher&) = delete;
    ProcessWatcher& operator=(const ProcessWatcher&) = delete;

    lumenfly::Subject<ProcessEvent>& events() { return eventSubject; }
    std::optional<lumenfly::RunningApplication> frontmostApplication() const { return front; }

    // Only when not observing.
    void start();
    void stop();

    static std::vector<lumenfly::RunningApplication> runningRegularApplications(const lumenfly::Workspace& workspace);
    std::vector<lumenfly::RunningApplication> runningRegularApplications() const;

    void reconcileIfNeeded();
    void reconcile();

private:
    void beginObserving();
    void handle(const lumenfly::WorkspaceEvent& event);

    ModuleContext& context;
    lumenfly::Subject<ProcessEvent> eventSubject;
    lumenfly::Subscription observation;
    lumenfly::Subscription aboutToBlock;
    bool isObserving = false;
    lumenfly::Seconds lastReconcileTime {0};
    // Every running process, whatever its policy: one quitting while another starts leaves the
    // count as it was, but not the set.
    std::set<std::int32_t> lastSeenPIDs;
    std::set<std::int32_t> knownPIDs;
    std::optional<lumenfly::RunningApplication> front;
};

} // namespace glassmith
