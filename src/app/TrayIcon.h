#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

namespace lumenfly {

class Localization;

// The application's only permanent presence on screen: it has no taskbar entry.
class TrayIcon {
public:
    explicit TrayIcon(const Localization& localization);
    void show();

private:
    QMenu menu;
    QSystemTrayIcon icon;
};

} // namespace lumenfly
