#pragma once

#include "platform/DesktopEntry.h"
#include "runtime/Clock.h"
#include "runtime/Subscription.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lumenfly {

class FileWatcher;

// A desktop entry that the rows show as an application: what a bundle is on other systems.
struct ApplicationEntry {
    QString path;
    DesktopEntry entry;

    static bool isDesktopEntryFile(const QUrl& url);
    // Nothing unless the file, links followed, is a readable entry of Type=Application, not
    // deleted (Hidden), whose Exec line could be started: a tile that cannot launch is worse than
    // none. `path` stays as the URL gives it.
    static std::optional<ApplicationEntry> read(const QUrl& url, const QString& languageCode);

    // The entry's name, else its file name without ".desktop".
    QString title() const;
    // From the icon theme, or the file the Icon key names; nothing without a GUI application.
    std::optional<QImage> ownIcon() const;
    // The entry's own icon, else the theme's generic one for applications.
    std::optional<QImage> icon() const;
};

// An application's own icon, else the icon of the file's type.
std::optional<QImage> fileOrApplicationIcon(const QUrl& url);
// The icon a running application's entry (its bundle URL) names; nothing without one, or when the
// theme lacks it, so that the picture its windows give can stand in.
std::optional<QImage> applicationIcon(const std::optional<QUrl>& bundleURL);

// An entry's icon is drawn once and again only when the entry changes, which its modification
// time tells. While this watch lasts, the icons of entries below `folders` are kept without asking
// the disk until `files` reports a change below the folder holding them. Main thread; nothing when
// the folders cannot be watched.
inline constexpr Seconds applicationIconWatchLatency {0.2};
[[nodiscard]] std::optional<Subscription> keepApplicationIconsWhileUnchanged(FileWatcher& files, const QStringList& folders);

} // namespace lumenfly
