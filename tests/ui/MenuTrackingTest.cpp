#include "ui/MenuTracking.h"

#include <gtest/gtest.h>

#include <QMenu>

using namespace lumenfly;

TEST(MenuTracking, LastsFromTheFirstMenuOpeningUntilTheLastOneCloses)
{
    observeMenuTracking();
    observeMenuTracking();
    EXPECT_FALSE(isMenuTracking());

    QMenu menu;
    QMenu* submenu = menu.addMenu(QStringLiteral("More"));
    submenu->addAction(QStringLiteral("Inner"));
    menu.popup(QPoint(10, 10));
    EXPECT_TRUE(isMenuTracking());

    submenu->popup(QPoint(60, 10));
    submenu->hide();
    EXPECT_TRUE(isMenuTracking()) << "closing a submenu leaves its menu open";

    menu.hide();
    EXPECT_FALSE(isMenuTracking());

    auto* deleted = new QMenu;
    deleted->popup(QPoint(10, 10));
    EXPECT_TRUE(isMenuTracking());
    delete deleted;
    EXPECT_FALSE(isMenuTracking()) << "a menu deleted while open ends the tracking too";
}
