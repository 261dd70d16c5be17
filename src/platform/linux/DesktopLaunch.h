#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumenfly {

// Starts a desktop entry the way the desktop does, through GIO: its Exec line's field codes,
// a terminal when it asks for one, D-Bus activation and startup notification. No shell of ours.
class DesktopLaunch {
public:
    // The error's description, or nothing once the entry has started.
    static std::optional<QString> launch(const QString& entryPath, const QList<QUrl>& urls = {});
};

} // namespace lumenfly
