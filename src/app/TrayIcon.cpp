#include "app/TrayIcon.h"

#include "runtime/Localization.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

namespace lumenfly {
namespace {

QIcon makeIcon()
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

TrayIcon::TrayIcon(const Localization& localization)
{
    menu.addAction(localization.localizedString(QStringLiteral("menubar.quit")), qApp, &QCoreApplication::quit);
    icon.setIcon(makeIcon());
    icon.setToolTip(QStringLiteral("Lumenfly"));
    icon.setContextMenu(&menu);
}

void TrayIcon::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fprintf(stderr, "lumenfly: this desktop shows no system tray yet; the icon appears when it does\n");
    icon.show();
}

} // namespace lumenfly
