#pragma once

#include "model/RowProvider.h"
#include "platform/Workspace.h"
#include "runtime/CancellationToken.h"
#include "runtime/Observable.h"
#include "runtime/Observation.h"
#include "runtime/TaskGroup.h"
#include "services/AccessibilityClient.h"
#include "services/WindowInfo.h"
#include "services/WorkspaceClient.h"

#include <QHash>

#include <cstdint>
#include <memory>
#include <optional>

namespace lumenfly {

class AXBruteForceService;
class WindowActivation;

// The windows row: one tile per open window of every application, minimised ones included, in
// the order the window listing gives. A refresh returns at once and the tiles follow when the
// listing arrives; a newer refresh drops what an older one would still bring. It follows no window
// events by itself. Nothing is reported. Main thread only.
class AppWindowsProvider final : public RowProvider {
public:
    using Lookup = QHash<QString, WindowInfo>;

    // Every row gets `workspace`; no operation here uses it. The windows' applications are looked up
    // in `applications`.
    AppWindowsProvider(WorkspaceClient& workspace, AccessibilityClient& accessibility, const Workspace& applications,
        WindowActivation& activation, const AXBruteForceService& bruteForce);
    ~AppWindowsProvider() override;
    AppWindowsProvider(const AppWindowsProvider&) = delete;
    AppWindowsProvider& operator=(const AppWindowsProvider&) = delete;

    TabRowType id() const override { return TabRowType::windows; }
    void refresh() override;
    void activate(const RowItem& item) override;
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::closeWindow}; }
    void perform(RowAction action, const RowItem& item) override;

    // Tile id to the window behind it, refilled by every listing that is applied.
    const Lookup& lookup() const { return windows.get(); }
    [[nodiscard]] Subscription observeLookup(std::function<void(const Lookup&)> onChange) { return windows.observe(std::move(onChange)); }
    // Whether a listing is on its way.
    bool isRefreshing() const { return listing != nullptr; }

    // What the row's tiles draw their live thumbnails from.
    std::optional<WindowInfo> windowInfoForItemID(const QString& itemID) const;
    // What the preview service resolves a window number through: the first such window shown.
    std::optional<WindowInfo> windowInfoForWindowID(std::uint32_t windowID) const;

    static QString itemID(const WindowInfo& window);

private:
    void apply(const std::vector<WindowInfo>& list);
    void closeWindow(const WindowInfo& window);

    WorkspaceClient& workspace;
    AccessibilityClient& accessibility;
    const Workspace& applications;
    WindowActivation& activation;
    const AXBruteForceService& bruteForce;
    Observable<Lookup> windows {Lookup {}, neverEqual};
    // Cancels the listing in flight; absent when none is.
    std::shared_ptr<CancellationSource> listing;
    TaskGroup tasks;
};

} // namespace lumenfly
