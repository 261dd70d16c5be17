#pragma once

#include "model/PluginAllowlist.h"
#include "plugins/PluginOutput.h"
#include "runtime/Clock.h"
#include "runtime/TaskGroup.h"
#include "widgets/WidgetPluginBridge.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class Executor;
class PluginRunner;

// The one bridge of the process through which widget pages read plugin output. A plugin is
// found by name in the plugins rows' folders, runs only while its contents are approved, and is
// answered from the cache file it shares with the plugins rows while that is younger than the
// plugin's interval. One run per plugin file at a time: requests that arrive meanwhile get that
// run's answer, and every subscriber hears every run's output.
// Main thread only; the disk is read and written on the executor's blocking pool.
class SystemWidgetPluginBridge final : public WidgetPluginBridge {
public:
    // Longer than any file name the system allows, so such a name matches nothing.
    static constexpr qsizetype maximumNameLength = 255;

    // `runner` and `executor` outlive the bridge. `pluginsFolders` lists the folders in search
    // order (a leading "~" is the home folder); both providers are asked afresh at every use.
    SystemWidgetPluginBridge(std::function<QStringList()> pluginsFolders, std::function<PluginAllowlist()> allowlist,
        QString cacheDirectory, const PluginRunner& runner, Seconds timeout, Executor& executor);
    ~SystemWidgetPluginBridge() override;
    SystemWidgetPluginBridge(const SystemWidgetPluginBridge&) = delete;
    SystemWidgetPluginBridge& operator=(const SystemWidgetPluginBridge&) = delete;

    // Answers notAllowed to requests still waiting when the bridge goes.
    QCoro::Task<WidgetPluginResult> pluginOutput(QString name) override;
    std::shared_ptr<WidgetPluginRefreshToken> addRefreshListener(WidgetPluginRefreshListener listener) override;

    // The executable regular file directly in `folder` (not hidden, links in its path resolved)
    // named exactly `name`, else the first whose base name is `name`. Reads the disk.
    static std::optional<QString> findPlugin(const QString& name, const QString& folder);
    // The file a plugins row keeps the same plugin's output in.
    static QString cacheFileURL(const QString& cacheDirectory, const QString& pluginFile);

    // Subscribers not yet pruned, their tokens alive or not.
    std::size_t listenerCount() const { return listeners.size(); }
    std::size_t runsInFlight() const { return inflight.size(); }

private:
    struct Listener {
        std::weak_ptr<WidgetPluginRefreshToken> token;
        WidgetPluginRefreshListener callback;
    };
    struct SharedRun;

    std::shared_ptr<SharedRun> startRun(const QString& file, const QString& name);
    void pruneListeners();
    void notifyRefresh(const QString& name, const PluginOutput& output);

    std::function<QStringList()> pluginsFolders;
    std::function<PluginAllowlist()> allowlist;
    const QString cacheDirectory;
    const PluginRunner& runner;
    const Seconds timeout;
    Executor& executor;
    std::vector<Listener> listeners;
    // By resolved plugin file path.
    QHash<QString, std::shared_ptr<SharedRun>> inflight;
    // Requests waiting on the disk check it when they are back on the main thread.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Last: ends first, so no run outlives what it touches.
    TaskGroup runs;
};

} // namespace lumenfly
