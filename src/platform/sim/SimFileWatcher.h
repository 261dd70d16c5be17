#pragma once

#include "platform/FileWatcher.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace lumenfly {

// Watches that only fire when a test says something changed; nothing touches the disk.
class SimFileWatcher final : public FileWatcher {
public:
    struct TreeWatch {
        QStringList roots;
        Seconds latency;
    };

    SimFileWatcher();

    std::optional<Subscription> watchFolder(const QString& path, FolderHandler onChange) override;
    std::optional<Subscription> watchTrees(const QStringList& roots, Seconds latency, TreeHandler onEvents) override;

    // Folders that cannot be watched, as a missing one cannot; every other path can.
    void setWatchable(const QString& folder, bool watchable);
    void setTreesWatchable(bool watchable) { treesWatchable = watchable; }

    // Runs the handlers of the watches on that folder.
    void changeFolder(const QString& folder);
    // Hands each tree watch, as one batch, the events at or below one of its roots.
    void deliverTreeEvents(const std::vector<FileTreeEvent>& events);

    bool isWatchingFolder(const QString& folder) const;
    std::vector<TreeWatch> treeWatches() const;

private:
    struct FolderWatch {
        QString path;
        std::shared_ptr<FolderHandler> onChange;
    };
    struct ActiveTreeWatch {
        TreeWatch watch;
        std::shared_ptr<TreeHandler> onEvents;
    };
    struct State {
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, FolderWatch> folders;
        std::map<std::uint64_t, ActiveTreeWatch> trees;
    };

    Subscription tokenFor(std::uint64_t id);

    std::shared_ptr<State> state;
    std::set<QString> unwatchable;
    bool treesWatchable = true;
};

} // namespace lumenfly
