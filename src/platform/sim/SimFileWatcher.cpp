#include "platform/sim/SimFileWatcher.h"

#include <QDir>

#include <algorithm>
#include <tuple>

namespace lumenfly {

namespace {

bool isAtOrBelow(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace

SimFileWatcher::SimFileWatcher() : state(std::make_shared<State>()) {}

std::optional<Subscription> SimFileWatcher::watchFolder(const QString& path, FolderHandler onChange)
{
    const QString folder = QDir::cleanPath(path);
    if (unwatchable.contains(folder))
        return std::nullopt;
    const auto id = state->nextId++;
    state->folders[id] = {folder, std::make_shared<FolderHandler>(std::move(onChange))};
    return tokenFor(id);
}

std::optional<Subscription> SimFileWatcher::watchTrees(const QStringList& roots, Seconds latency, TreeHandler onEvents)
{
    if (!treesWatchable)
        return std::nullopt;
    const auto id = state->nextId++;
    state->trees[id] = {{roots, latency}, std::make_shared<TreeHandler>(std::move(onEvents))};
    return tokenFor(id);
}

void SimFileWatcher::setWatchable(const QString& folder, bool watchable)
{
    if (watchable)
        unwatchable.erase(QDir::cleanPath(folder));
    else
        unwatchable.insert(QDir::cleanPath(folder));
}

void SimFileWatcher::changeFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    std::vector<std::pair<std::uint64_t, std::shared_ptr<FolderHandler>>> due;
    for (const auto& [id, watch] : state->folders)
        if (watch.path == path)
            due.emplace_back(id, watch.onChange);
    // A handler may end another watch (or its own) before that one's turn.
    for (const auto& [id, handler] : due)
        if (state->folders.contains(id) && *handler)
            (*handler)();
}

void SimFileWatcher::deliverTreeEvents(const std::vector<FileTreeEvent>& events)
{
    std::vector<std::tuple<std::uint64_t, std::shared_ptr<TreeHandler>, std::vector<FileTreeEvent>>> due;
    for (const auto& [id, active] : state->trees) {
        std::vector<FileTreeEvent> batch;
        for (const auto& event : events) {
            const bool covered = std::ranges::any_of(active.watch.roots, [&](const QString& root) { return isAtOrBelow(event.path, root); });
            if (covered)
                batch.push_back(event);
        }
        if (!batch.empty())
            due.emplace_back(id, active.onEvents, std::move(batch));
    }
    for (const auto& [id, handler, batch] : due)
        if (state->trees.contains(id) && *handler)
            (*handler)(batch);
}

bool SimFileWatcher::isWatchingFolder(const QString& folder) const
{
    const QString path = QDir::cleanPath(folder);
    return std::ranges::any_of(state->folders, [&](const auto& entry) { return entry.second.path == path; });
}

std::vector<SimFileWatcher::TreeWatch> SimFileWatcher::treeWatches() const
{
    std::vector<TreeWatch> result;
    for (const auto& [id, active] : state->trees)
        result.push_back(active.watch);
    return result;
}

Subscription SimFileWatcher::tokenFor(std::uint64_t id)
{
    return Subscription([weak = std::weak_ptr<State>(state), id] {
        if (const auto locked = weak.lock()) {
            locked->folders.erase(id);
            locked->trees.erase(id);
        }
    });
}

} // namespace lumenfly
