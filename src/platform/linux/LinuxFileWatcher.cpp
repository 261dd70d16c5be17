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
#include <set>

namespace lumenfly {

namespace {

constexpr std::uint32_t treeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// Added to whatever the folder is already watched for: it may also be a folder of another tree.
constexpr std::uint32_t ancestorEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// The closest folder above the path that exists; "/" at worst.
QString nearestExistingAncestor(const QString& path)
{
    QString folder = QFileInfo(path).path();
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).path();
        if (above == folder)
            break;
        folder = above;
    }
    return folder;
}

// One inotify instance over every folder of some trees. Changes are reported by the folder they
// happened in and gathered for the latency into one batch, as a stream of folder events would.
// A root that is missing (often the user's folders before a first install) is waited for at its
// nearest existing ancestor.
class InotifyTreeWatch final : public QObject {
public:
    InotifyTreeWatch(const QStringList& roots, Seconds latency, FileWatcher::TreeHandler onEvents)
        : onEvents(std::move(onEvents))
    {
        for (const auto& root : roots)
            this->roots << QDir::cleanPath(root);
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
        for (const auto& root : roots) {
            if (!watchTree(root))
                missing.insert(root);
        }
        settleMissingRoots();
        if (folders.empty() && ancestors.empty())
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
                ancestors.erase(entry->first);
                entry = folders.erase(entry);
            } else {
                ++entry;
            }
        }
    }

    // Takes up the missing roots that exist now and moves each other one's watch to its nearest
    // existing ancestor. Looking again after each new watch catches a folder made in between.
    void settleMissingRoots()
    {
        std::set<QString> waitingAt;
        for (auto root = missing.begin(); root != missing.end();) {
            QString watched;
            bool isTaken = false;
            for (;;) {
                if (QFileInfo(*root).isDir() && watchTree(*root)) {
                    isTaken = true;
                    break;
                }
                const QString ancestor = nearestExistingAncestor(*root);
                if (ancestor == watched)
                    break;
                const int watch = inotify_add_watch(descriptor, QFile::encodeName(ancestor).constData(), ancestorEvents);
                if (watch >= 0)
                    ancestors[watch] = ancestor;
                watched = ancestor;
            }
            if (isTaken) {
                report(*root, true);
                root = missing.erase(root);
            } else {
                waitingAt.insert(watched);
                ++root;
            }
        }
        for (auto entry = ancestors.begin(); entry != ancestors.end();) {
            if (waitingAt.contains(entry->second)) {
                ++entry;
                continue;
            }
            // A folder of a tree keeps its watch; the events added for waiting are among its own.
            if (!folders.contains(entry->first))
                inotify_rm_watch(descriptor, entry->first);
            entry = ancestors.erase(entry);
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
            if (!missing.empty() || !ancestors.empty())
                settleMissingRoots();
        }
    }

    void handle(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            // Folders made while events were lost have no watch yet, and a root may have gone.
            for (const auto& root : roots) {
                if (!missing.contains(root) && !watchTree(root)) {
                    forgetTree(root);
                    missing.insert(root);
                }
                report(root, true);
            }
            return;
        }
        if (event.mask & IN_IGNORED)
            ancestors.erase(event.wd);
        const auto folder = folders.find(event.wd);
        if (folder == folders.end())
            return;
        const QString path = folder->second;
        if (event.mask & IN_IGNORED) {
            folders.erase(folder);
            return;
        }
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && roots.contains(path)) {
            // Its parent is not watched, so nothing else tells that what was in it is gone.
            forgetTree(path);
            missing.insert(path);
            report(path, true);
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
    std::set<QString> missing;
    // Watches on folders above missing roots, for new entries only.
    std::map<int, QString> ancestors;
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
