#include "ui/ApplyAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QThread>

#include <optional>

namespace lumenfly {

namespace {

struct PlatformLook {
    QString styleName;
    QPalette palette;
};

// Taken before our first change; QApplication deletes a replaced style, so the style is kept by name.
std::optional<PlatformLook> platformLook;

QPalette darkPalette()
{
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(235, 235, 235);
    const QColor dimmedText(128, 128, 132);
    const QColor highlight(42, 130, 218);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmedText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Light, window.lighter(150));
    palette.setColor(QPalette::Midlight, window.lighter(125));
    palette.setColor(QPalette::Mid, window.darker(125));
    palette.setColor(QPalette::Dark, window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Link, highlight.lighter(130));
    palette.setColor(QPalette::LinkVisited, highlight.lighter(110));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmedText);
    return palette;
}

} // namespace

void applyAppearance(Appearance appearance)
{
    Q_ASSERT(qobject_cast<QApplication*>(QCoreApplication::instance()));
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!platformLook)
        platformLook = PlatformLook {QApplication::style()->name(), QApplication::palette()};

    switch (appearance) {
    case Appearance::automatic:
        QApplication::setStyle(platformLook->styleName);
        // A palette nobody had set goes back unset, so later theme changes still reach the app.
        QApplication::setPalette(platformLook->palette);
        return;
    case Appearance::dark:
    case Appearance::light: {
        const auto* fusion = QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(appearance == Appearance::dark ? darkPalette() : fusion->standardPalette());
        return;
    }
    }
}

} // namespace lumenfly
