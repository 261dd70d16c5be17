#include "app/TrayIcon.h"

#include "ui/MenuPresenter.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <utility>

namespace lumenfly {
namespace {

QIcon drawIcon()
{
    QIcon result;
    for (const int side : {16, 22, 32, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2b, 0x2d, 0x42));
        painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);
        QRadialGradient glow(QPointF(side * 0.5, side * 0.5), side * 0.42);
        glow.setColorAt(0, QColor(0xff, 0xf3, 0x8a));
        glow.setColorAt(0.45, QColor(0xf5, 0xc5, 0x18));
        glow.setColorAt(1, Qt::transparent);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(side * 0.5, side * 0.5), side * 0.42, side * 0.42);
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace

TrayIcon::TrayIcon(std::function<Menu()> menu, Localization localization)
    : makeMenu(std::move(menu))
    , localization(std::move(localization))
{
    refill();
    QObject::connect(&this->menu, &QMenu::aboutToShow, &this->menu, [this] { refill(); });
    // A left click opens the same menu as the context click does, where the pointer is.
    QObject::connect(&icon, &QSystemTrayIcon::activated, &this->menu, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            this->menu.popup(QCursor::pos());
    });
    icon.setIcon(drawIcon());
    icon.setContextMenu(&this->menu);
}

void TrayIcon::refill()
{
    // The language may have changed since the last time.
    const QString title = localization.localizedString(QStringLiteral("Lumenfly"));
    icon.setToolTip(title);
    menu.setTitle(title);
    menu.clear();
    if (makeMenu)
        MenuPresenter::fill(menu, makeMenu());
}

QIcon TrayIcon::applicationIcon()
{
    return drawIcon();
}

void TrayIcon::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fprintf(stderr, "lumenfly: this desktop shows no system tray yet; the icon appears when it does\n");
    icon.show();
}

} // namespace lumenfly
