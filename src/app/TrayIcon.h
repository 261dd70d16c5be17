#pragma once

#include "model/Menu.h"
#include "runtime/Localization.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>

namespace lumenfly {

// The application's only permanent presence on screen: it has no taskbar entry. Its menu is built
// anew from `menu` each time it is about to show, so what it says is current. Main thread only.
class TrayIcon {
public:
    TrayIcon(std::function<Menu()> menu, Localization localization);
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void show();
    // Whether the tray can show a message beside the icon now: a tray host is there and takes them.
    bool canShowMessages() const;
    // A message beside the icon; a click on it runs `onClick`, which the next message replaces.
    void showMessage(const QString& title, const QString& body, std::function<void()> onClick);

    // The application's icon as the icon theme has it once installed, else the one built in; the
    // tray's and the windows'.
    static QIcon applicationIcon();

private:
    void refill();

    std::function<Menu()> makeMenu;
    Localization localization;
    QMenu menu;
    QSystemTrayIcon icon;
    std::function<void()> onMessageClick;
};

} // namespace lumenfly
