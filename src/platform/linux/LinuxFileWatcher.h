#pragma once

#include "platform/FileWatcher.h"

namespace lumenfly {

// Folder watches over QFileSystemWatcher; tree watches over inotify, one watch per folder of the
// tree, with new folders joining as they appear. A tree root that does not exist, or stops
// existing, is watched for again; when it appears it is reported as needing a rescan. Main
// thread only.
class LinuxFileWatcher final : public FileWatcher {
public:
    std::optional<Subscription> watchFolder(const QString& path, FolderHandler onChange) override;
    std::optional<Subscription> watchTrees(const QStringList& roots, Seconds latency, TreeHandler onEvents) override;
};

} // namespace lumenfly
