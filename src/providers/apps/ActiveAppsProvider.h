#pragma once

#include "model/RowProvider.h"
#include "runtime/Clock.h"
#include "services/WorkspaceClient.h"

#include <QCollator>

#include <cstdint>
#include <functional>
#include <optional>

namespace lumenfly {

// The running applications row: one tile per application that shows in the Dock, the most
// recently activated first, the others by name. The processes that share a bundle identifier are
// one application, shown by the first the workspace lists, as recent as the most recent of them;
// the workspace acts on all of them through that one. It lists only when refreshed and follows no
// launches or terminations by itself. Nothing is reported. Main thread only.
class ActiveAppsProvider final : public RowProvider {
public:
    // When the process last became the active application; nothing when it has not since start-up.
    using RecencyProvider = std::function<std::optional<WallTime>(std::int32_t pid)>;

    ActiveAppsProvider(WorkspaceClient& workspace, RecencyProvider recencyProvider);

    TabRowType id() const override { return TabRowType::applications; }
    void refresh() override;
    void activate(const RowItem& item) override;
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::openInFinder, RowAction::quitApp}; }
    void perform(RowAction action, const RowItem& item) override;

    static RowItem makeItem(const RunningAppInfo& app);
    // The tile's process: a decimal 32-bit number with an optional sign and nothing else.
    static std::optional<std::int32_t> processID(const RowItem& item);

private:
    WorkspaceClient& workspace;
    RecencyProvider recencyProvider;
    QCollator collator;
};

} // namespace lumenfly
