#pragma once

#include "runtime/Clock.h"
#include "runtime/Subscription.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

struct FileTreeEvent {
    // The folder in which something changed.
    QString path;
    // Events were lost or coalesced below this path: only a full rescan is safe.
    bool mustRescan = false;

    bool operator==(const FileTreeEvent&) const = default;
};

// Change notifications of the file system. Callbacks run on the main thread; cancelling or
// dropping the returned token stops them.
class FileWatcher {
public:
    using FolderHandler = std::function<void()>;
    using TreeHandler = std::function<void(const std::vector<FileTreeEvent>& events)>;

    virtual ~FileWatcher() = default;

    // Calls onChange whenever the folder's entries change (added, removed, renamed, the folder
    // itself deleted or renamed). Nothing when the folder cannot be watched: missing or unreadable.
    [[nodiscard]] virtual std::optional<Subscription> watchFolder(const QString& path, FolderHandler onChange) = 0;
    // Reports changes anywhere below the roots (and to the roots themselves), gathered for
    // `latency` into one batch. Nothing when the trees cannot be watched.
    [[nodiscard]] virtual std::optional<Subscription> watchTrees(const QStringList& roots, Seconds latency, TreeHandler onEvents) = 0;
};

} // namespace lumenfly
