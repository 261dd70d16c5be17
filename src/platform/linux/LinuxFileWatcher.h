#pragma once

#include "platform/FileWatcher.h"

namespace lumenfly {

// Folder watches over QFileSystemWatcher (inotify). Tree watches need a recursive inotify
// watcher with batching, which the search work brings; until then they cannot be made.
// Main thread only.
class LinuxFileWatcher final : public FileWatcher {
public:
    std::optional<Subscription> watchFolder(const QString& path, FolderHandler onChange) override;
    std::optional<Subscription> watchTrees(const QStringList& roots, Seconds latency, TreeHandler onEvents) override;
};

} // namespace lumenfly
