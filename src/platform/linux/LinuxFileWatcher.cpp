#include "platform/linux/LinuxFileWatcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace lumenfly {

namespace {

constexpr std::uint32_t treeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// One inotify instance over every folder of some trees. Changes are reported by the folder they
// happened in and gathered for the latency into one batch, as a stream of folder events would.
class InotifyTreeWatch final : public QObject {
public:
    InotifyTreeWatch(QStringList roots, Seconds latency, FileWatcher::TreeHandler onEvents)
        : roots(std::move(roots)), onEvents(std::move(onEvents))
    {
        batchTimer.setSingleShot(true);
        batchTimer.setInterval(std::chrono::milliseconds(std::max<long long>(0, std::llround(latency.count() * 1000))));
        connect(&batchTimer, &QTimer::timeout, this, &InotifyTreeWatch::deliver);
    }

    ~InotifyTreeWatch() override
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    bool start()
    {
        descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (descriptor < 0)
            return false;
        bool isWatchingAny = false;
        for (const auto& root : roots)
            isWatchingAny = watchTree(QDir::cleanPath(root)) || isWatchingAny;
        if (!isWatchingAny)
            return false;
        notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &InotifyTreeWatch::readEvents);
        return true;
    }

    // The token may be dropped by the handler itself, while this is delivering.
    void stop()
    {
        onEvents = nullptr;
        batchTimer.stop();
        if (notifier)
            notifier->setEnabled(false);
        deleteLater();
    }

private:
    bool watchTree(const QString& folder)
    {
        const int watch = inotify_add_watch(descriptor, QFile::encodeName(folder).constData(), treeEvents);
        if (watch < 0)
            return false;
        folders[watch] = folder;
        // Linked folders are left alone: they may lead out of the tree or round in a circle.
        QDirIterator inner(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        while (inner.hasNext())
            watchTree(inner.next());
        return true;
    }

    void forgetTree(const QString& folder)
    {
        const QString below = folder + u'/';
        for (auto entry = folders.begin(); entry != folders.end();) {
            if (entry->second == folder || entry->second.startsWith(below)) {
                inotify_rm_watch(descriptor, entry->first);
                entry = folders.erase(entry);
            } else {
                ++entry;
            }
        }
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const auto length = ::read(descriptor, buffer, sizeof buffer);
            if (length <= 0)
                return;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                handle(*event);
            }
        }
    }

    void handle(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            // Folders made while events were lost have no watch yet.
            for (const auto& root : roots) {
                watchTree(QDir::cleanPath(root));
                report(QDir::cleanPath(root), true);
            }
            return;
        }
        const auto folder = folders.find(event.wd);
        if (folder == folders.end())
            return;
        const QString path = folder->second;
        if (event.mask & IN_IGNORED) {
            folders.erase(folder);
            return;
        }
        if (event.len > 0 && (event.mask & IN_ISDIR)) {
            const QString child = QDir(path).filePath(QFile::decodeName(event.name));
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                watchTree(child);
            else if (event.mask & IN_MOVED_FROM)
                forgetTree(child);
        }
        report(path, false);
    }

    void report(const QString& path, bool mustRescan)
    {
        const auto same = std::ranges::find(pending, path, &FileTreeEvent::path);
        if (same != pending.end())
            same->mustRescan = same->mustRescan || mustRescan;
        else
            pending.push_back({path, mustRescan});
        if (!batchTimer.isActive())
            batchTimer.start();
    }

    void deliver()
    {
        const auto batch = std::exchange(pending, {});
        if (const auto handler = onEvents; handler && !batch.empty())
            handler(batch);
    }

    QStringList roots;
    FileWatcher::TreeHandler onEvents;
    int descriptor = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer batchTimer;
    std::map<int, QString> folders;
    std::vector<FileTreeEvent> pending;
};

} // namespace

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

std::optional<Subscription> LinuxFileWatcher::watchTrees(const QStringList& roots, Seconds latency, TreeHandler onEvents)
{
    auto* watch = new InotifyTreeWatch(roots, latency, std::move(onEvents));
    if (!watch->start()) {
        delete watch;
        return std::nullopt;
    }
    return Subscription([watch = QPointer<InotifyTreeWatch>(watch)] {
        if (watch)
            watch->stop();
    });
}

} // namespace lumenfly
