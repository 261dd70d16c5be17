#pragma once

#include "platform/DesktopEntry.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumenfly {

// A desktop entry that the Dock and recents rows show as an application: what a bundle is on
// other systems.
struct ApplicationEntry {
    QString path;
    DesktopEntry entry;

    static bool isDesktopEntryFile(const QUrl& url);
    // Nothing unless the file is a readable entry of Type=Application, not deleted (Hidden),
    // whose Exec line could be started: a tile that cannot launch is worse than none.
    static std::optional<ApplicationEntry> read(const QUrl& url, const QString& languageCode);

    // The entry's name, else its file name without ".desktop".
    QString title() const;
    // From the icon theme, or the file the Icon key names; nothing without a GUI application.
    std::optional<QImage> icon() const;
};

// The icon of the file's type from the icon theme; nothing without a GUI application.
std::optional<QImage> fileTypeIcon(const QString& path);

} // namespace lumenfly
