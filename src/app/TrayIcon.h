#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

namespace lumenfly {

// The application's only permanent presence on screen: it has no taskbar entry.
class TrayIcon {
public:
    TrayIcon();
    void show();

private:
    QMenu menu;
    QSystemTrayIcon icon;
};

} // namespace lumenfly
