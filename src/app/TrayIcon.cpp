#include "app/TrayIcon.h"

#include "runtime/BuildSettings.h"
#include "ui/MenuPresenter.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstdio>
#include <utility>

namespace lumenfly {
namespace {

// The SVG installed into the icon theme, drawn from our own copy where it is not installed.
QIcon drawIcon()
{
    QSvgRenderer picture(QStringLiteral(":/icon/lumenfly.svg"));
    QIcon result;
    for (const int side : {16, 22, 32, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        picture.render(&painter);
        painter.end();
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
    QObject::connect(&icon, &QSystemTrayIcon::messageClicked, &this->menu, [this] {
        // A copy: the click may show another message.
        if (const auto click = onMessageClick)
            click();
    });
    icon.setIcon(applicationIcon());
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
    // By its theme name, a tray host on the bus shows the theme's picture at its own size, and a
    // theme of the user's may give it a look of its own.
    return QIcon::fromTheme(QStringLiteral(LUMENFLY_BUNDLE_ID), drawIcon());
}

bool TrayIcon::canShowMessages() const
{
    return icon.isVisible() && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

void TrayIcon::showMessage(const QString& title, const QString& body, std::function<void()> onClick)
{
    onMessageClick = std::move(onClick);
    icon.showMessage(title, body, QSystemTrayIcon::Warning);
}

void TrayIcon::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fprintf(stderr, "lumenfly: this desktop shows no system tray yet; the icon appears when it does\n");
    icon.show();
}

} // namespace lumenfly
