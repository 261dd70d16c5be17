#pragma once

#include "runtime/Paths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumenfly {

class XConnection;

// The icon theme the user chose for the desktop, for QIcon::fromTheme. Qt learns it only from a
// desktop's own platform theme; under a bare window manager it knows hicolor alone, which holds
// no icon for any file type.
class DesktopIconTheme {
public:
    // The folders icon themes are installed in, the user's own first: $XDG_DATA_HOME/icons,
    // ~/.icons, then each of $XDG_DATA_DIRS's.
    static QStringList searchPaths(const Paths::Environment& environment);

    // The first installed theme of: the running settings manager's choice (`xsettingsName`), the
    // desktop's settings files (KDE's kdeglobals, GTK's settings.ini; the current desktop's first),
    // Adwaita, Breeze; else hicolor.
    static QString chosenName(
        const QStringList& searchPaths, const Paths::Environment& environment, const std::optional<QString>& xsettingsName);

    // The folders of pictures outside any theme, looked in last: each of $XDG_DATA_DIRS's pixmaps.
    static QStringList unthemedPaths(const Paths::Environment& environment);

    // Gives Qt the search paths and, unless its platform theme already named one, the chosen
    // theme, with hicolor to fall back on, then the unthemed pictures. Main thread, before the
    // first icon is drawn.
    static void use(const Paths::Environment& environment, const std::optional<QString>& xsettingsName);

    // The text setting `name` of an _XSETTINGS_SETTINGS property's bytes; nothing when the
    // bytes do not hold it as text or are not well formed.
    static std::optional<QString> xsettingsText(const QByteArray& settings, const QString& name);
    // Net/IconThemeName of the settings manager of the connection's screen, if one runs. Waits
    // for the server: for the start only.
    static std::optional<QString> xsettingsIconThemeName(const XConnection& connection);
};

} // namespace lumenfly
