#include "platform/linux/LinuxFileWatcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

namespace lumenfly {

std::optional<Subscription> LinuxFileWatcher::watchFolder(const QString& path, FolderHandler onChange)
{
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    // One watcher per watch: the token owns it, and dropping it ends the watch.
    auto* watcher = new QFileSystemWatcher;
    if (!watcher->addPath(path)) {
        delete watcher;
        return std::nullopt;
    }
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, [handler = std::move(onChange)](const QString&) {
        if (handler)
            handler();
    });
    return Subscription([watcher] {
        // The token may be dropped by the handler itself, while the watcher is signalling.
        QObject::disconnect(watcher, nullptr, nullptr, nullptr);
        watcher->deleteLater();
    });
}

std::optional<Subscription> LinuxFileWatcher::watchTrees(const QStringList&, Seconds, TreeHandler)
{
    return std::nullopt;
}

} // namespace lumenfly
