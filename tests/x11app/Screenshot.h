#pragma once

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace lumenfly::test {

// Saves the screen, or that part of it, for people to look at. Our shown windows are drawn first:
// the picture is asked for on the connection their drawing went out on, so it shows what they
// look like now, with no wait for a paint to come.
inline void saveScreenshot(const QString& name, const QRect& area = {})
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
    QDir().mkpath(QStringLiteral(LUMENFLY_SCREENSHOTS));
    QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!area.isEmpty())
        screen = screen.copy(area);
    screen.save(QStringLiteral(LUMENFLY_SCREENSHOTS "/") + name);
}

} // namespace lumenfly::test
