#pragma once

#include "runtime/CancellationToken.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class Executor;

// Icons of the desktop's icon theme and pictures named by their path, found and decoded on a
// queue of their own: the first icon of a theme reads the theme's index files, far too long for
// the main thread, and every icon is a file to read and decode. The main thread only keeps what
// came back, so a tile shown again gets its icon at once.
class ThemeIconReader {
public:
    // Where icons are looked for, as Qt was told at start.
    struct Setup {
        QStringList searchPaths;
        QString themeName;
        // Looked in after the theme and what it inherits, before hicolor.
        QString fallbackThemeName;
        // Pictures outside any theme, looked in last.
        QStringList unthemedPaths;

        // Qt's icon settings of the moment; main thread.
        static Setup ofApplication();
    };
    // The whole file, or nothing when it cannot be read; called on the reader's queue only.
    using ReadFile = std::function<std::optional<QByteArray>(const QString& path)>;

    // The pixels an icon is decoded at, at most, as the tiles draw it.
    static constexpr int iconSize = 64;

    // `read` defaults to regular files only, as icon folders are the user's.
    ThemeIconReader(Executor& executor, Setup setup, ReadFile read = {});
    ~ThemeIconReader();
    ThemeIconReader(const ThemeIconReader&) = delete;
    ThemeIconReader& operator=(const ThemeIconReader&) = delete;

    // What an earlier load gave for `name` (an icon's name or a picture's absolute path): the
    // picture, or a known miss inside; nothing when it was not loaded yet. Main thread.
    std::optional<std::optional<QImage>> cached(const QString& name) const;
    // The picture of `name`, found and decoded on the reader's queue; it resumes on the caller's
    // queue. Nothing when neither the theme nor the path gives one, or when `token` was cancelled
    // before the work began. Awaited from the main thread.
    QCoro::Task<std::optional<QImage>> load(QString name, CancellationToken token);

    // The icon's file as the icon theme rules find it: the theme, what it inherits, the fallback
    // theme and hicolor, each in the folder closest to `size`, then the unthemed folders; then the
    // same with the name's last dash-separated part dropped, down to its first. Any thread.
    static std::optional<QString> findFile(const Setup& setup, const QString& name, int size, const ReadFile& read);
    // The file decoded and fitted within `size`; any thread.
    static std::optional<QImage> decode(const QString& path, int size, const ReadFile& read);

private:
    struct Worker;

    Executor& executor;
    std::shared_ptr<Worker> worker;
    QHash<QString, std::optional<QImage>> loaded;
};

} // namespace lumenfly
