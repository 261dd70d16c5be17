#pragma once

#include "model/Menu.h"
#include "platform/GlobalShortcuts.h"
#include "runtime/Localization.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumenfly {

class PermissionsService;

// The tray icon's menu. It keeps no state: the tray asks for a new one each time it opens, so
// the permission warnings and the shortcut shown beside "menubar.show" are always current.
// Main thread only.
struct MenuBarMenu {
    // Written to by the two privacy-settings entries, hence not const.
    PermissionsService& permissions;
    std::function<void()> onShow, onResetPosition, onQuit;
    // The callers bring the application to the front first.
    std::function<void()> onAbout, onSettings, onCheckForUpdates;
    // The workspace shows the page, and tells `done` whether a browser showed it.
    std::function<void(const QUrl&, std::function<void(bool isShown)> done)> openWebPage;
    // No browser showed the page: the user is told where it is.
    std::function<void(const QUrl&)> onPageNotShown;
    // The panel shortcut that works now, only shown; nothing when it is cleared or refused. The
    // only key the menu names: the others would work only in a window of ours with the keyboard.
    std::optional<KeyShortcut> showShortcut;
    // The maker's web site (LUMENFLY_WEBSITE by default).
    QString siteAddress;
    Localization localization;
    // Without the system's settings pages the privacy entries would lead nowhere, so only the
    // warnings show.
    bool canOpenSystemSettings = false;

    Menu menu() const;
};

} // namespace lumenfly
