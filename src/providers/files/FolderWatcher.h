#pragma once

#include "platform/FileWatcher.h"
#include "runtime/Subscription.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace lumenfly {

// Watches one folder and runs the handler on the main thread whenever its entries change, or the
// folder itself is deleted or renamed. Used by the folder row and the plugins row.
class FolderWatcher {
public:
    // The caller checks `source` afterwards: absent means the folder is not watched (missing,
    // not a folder, or not readable) and the handler never runs.
    FolderWatcher(FileWatcher& files, const QUrl& folderURL, std::function<void()> handler);

    // Ends the watch when reset or when the watcher is destroyed. The owner stops watching by
    // resetting it and then dropping the watcher.
    std::optional<Subscription> source;
};

} // namespace lumenfly
