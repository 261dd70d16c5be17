/*
 * Starts a folder watch for local URLs and leaves `source` empty for any other URL.
 */
#include "providers/files/FolderWatcher.h"

namespace lumenfly {

FolderWatcher::FolderWatcher(FileWatcher& files, const QUrl& folderURL, std::function<void()> handler)
{
    if (!folderURL.isLocalFile())
        return;
    source = files.watchFolder(folderURL.toLocalFile(), std::move(handler));
}

} // namespace lumenfly
