#include "ui/ApplyAppearance.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>

#include <gtest/gtest.h>

using namespace lumenfly;

TEST(Appearance, AutomaticGivesThePlatformItsOwnLookBack)
{
    // A platform look unlike both of ours, so restoring it cannot pass by accident.
    ASSERT_NE(QApplication::setStyle(QStringLiteral("Windows")), nullptr);
    QPalette platformPalette = QApplication::style()->standardPalette();
    platformPalette.setColor(QPalette::Window, QColor(0, 128, 128));
    QApplication::setPalette(platformPalette);
    const auto platformStyle = QApplication::style()->name();
    const auto expectedPalette = QApplication::palette();

    applyAppearance(Appearance::dark);
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);

    applyAppearance(Appearance::light);
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 150);

    // Only the look from before our first change is the platform's own.
    applyAppearance(Appearance::dark);
    applyAppearance(Appearance::automatic);
    EXPECT_EQ(QApplication::style()->name(), platformStyle);
    EXPECT_EQ(QApplication::palette(), expectedPalette);
}
