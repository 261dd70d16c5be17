#include "ui/MenuPresenter.h"

#include "ui/MenuTracking.h"
#include "ui/Symbols.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <memory>

using namespace lumenfly;

namespace {

MenuItem entry(const QString& title, const QString& identifier = {})
{
    MenuItem item;
    item.title = title;
    item.identifier = identifier;
    return item;
}

void press(QWidget* widget, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void settleDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Pixels of `area` in `color`, give or take the edges of antialiased glyphs.
int pixelsNear(const QImage& image, const QRect& area, const QColor& color)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) + std::abs(pixel.blue() - color.blue()) < 30)
                ++count;
        }
    }
    return count;
}

} // namespace

TEST(MenuPresenter, RendersEntriesSectionsAndSubmenusAsActions)
{
    Menu deeper;
    deeper.items.push_back(entry(QStringLiteral("Deepest"), QStringLiteral("deepest")));
    MenuItem inner = entry(QStringLiteral("Inner"), QStringLiteral("inner"));
    inner.submenu = deeper;
    MenuItem more = entry(QStringLiteral("More"), QStringLiteral("more"));
    more.submenu = Menu {{inner}};

    Menu menu;
    menu.items.push_back(MenuItem::sectionHeader(QStringLiteral("Kind"), QStringLiteral("row.menu.type")));
    MenuItem current = entry(QStringLiteral("Apps"), QStringLiteral("row.menu.type.applications"));
    current.isChecked = true;
    menu.items.push_back(current);
    menu.items.push_back(entry(QStringLiteral("Windows"), QStringLiteral("row.menu.type.windows")));
    menu.items.push_back(MenuItem::separator());
    MenuItem clear = entry(QStringLiteral("Clear"));
    clear.isDestructive = true;
    menu.items.push_back(clear);
    MenuItem info = entry(QStringLiteral("Info"));
    info.isEnabled = false;
    menu.items.push_back(info);
    menu.items.push_back(more);

    const auto shown = MenuPresenter::build(menu);
    struct Expected {
        const char* objectName;
        const char* text;
        bool isSeparator;
        bool isChecked;
        bool isEnabled;
        bool isDestructive;
    };
    const Expected expected[] = {
        {"row.menu.type", "Kind", true, false, true, false},
        {"row.menu.type.applications", "Apps", false, true, true, false},
        {"row.menu.type.windows", "Windows", false, false, true, false},
        {"", "", true, false, true, false},
        {"", "Clear", false, false, true, true},
        {"", "Info", false, false, false, false},
        {"more", "More", false, false, true, false},
    };
    const QList<QAction*> actions = shown->actions();
    ASSERT_EQ(actions.size(), std::ssize(expected));
    for (qsizetype index = 0; index < actions.size(); ++index) {
        const Expected& want = expected[index];
        const QAction* action = actions[index];
        SCOPED_TRACE(want.text);
        EXPECT_EQ(action->objectName(), QLatin1String(want.objectName));
        EXPECT_EQ(action->text(), QLatin1String(want.text));
        EXPECT_EQ(action->isSeparator(), want.isSeparator);
        // An entry that is not checked shows no check box either.
        EXPECT_EQ(action->isCheckable(), want.isChecked);
        EXPECT_EQ(action->isChecked(), want.isChecked);
        EXPECT_EQ(action->isEnabled(), want.isEnabled);
        EXPECT_EQ(action->property(MenuPresenter::destructiveProperty).toBool(), want.isDestructive);
    }

    QMenu* second = actions.back()->menu();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->actions().size(), 1);
    EXPECT_EQ(second->actions().front()->objectName(), u"inner");
    QMenu* third = second->actions().front()->menu();
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(third->actions().size(), 1);
    EXPECT_EQ(third->actions().front()->objectName(), u"deepest");
    EXPECT_EQ(third->style(), shown->style()) << "submenus are painted like their menu";
}

TEST(MenuPresenter, ChoosingRunsTheHandlerOnceAndClosingWithoutAChoiceRunsNothing)
{
    observeMenuTracking();
    int firstRuns = 0;
    int secondRuns = 0;
    Menu menu;
    MenuItem first = entry(QStringLiteral("First"));
    first.handler = [&] { ++firstRuns; };
    MenuItem second = entry(QStringLiteral("Second"));
    second.handler = [&] {
        EXPECT_FALSE(isMenuTracking()) << "the menu is closed before its choice is carried out";
        ++secondRuns;
    };
    menu.items = {first, MenuItem::separator(), second};

    QPointer<QMenu> shown = MenuPresenter::popUp(menu, QPoint(20, 20));
    ASSERT_TRUE(shown && shown->isVisible());
    press(shown, Qt::Key_Down);
    press(shown, Qt::Key_Down);
    press(shown, Qt::Key_Return);
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
    settleDeletions();
    EXPECT_TRUE(shown.isNull()) << "a closed menu goes away";
    EXPECT_EQ(secondRuns, 1);

    shown = MenuPresenter::popUp(menu, QPoint(20, 20));
    press(shown, Qt::Key_Down);
    press(shown, Qt::Key_Escape);
    settleDeletions();
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
}

TEST(MenuPresenter, PaintsDestructiveAndColouredTitlesKeepingTheEntry)
{
    int removals = 0;
    Menu menu;
    menu.items.push_back(entry(QStringLiteral("Keep it")));
    MenuItem remove = entry(QStringLiteral("Remove it"), QStringLiteral("remove"));
    remove.isDestructive = true;
    remove.isChecked = true;
    remove.handler = [&] { ++removals; };
    menu.items.push_back(remove);
    MenuItem coloured = entry(QStringLiteral("Coloured"));
    coloured.titleColor = QColor(0, 0, 255);
    menu.items.push_back(coloured);

    const auto shown = MenuPresenter::build(menu);
    shown->popup(QPoint(10, 10));
    const QImage picture = shown->grab().toImage();
    const QList<QAction*> actions = shown->actions();
    const QColor red = MenuPresenter::destructiveColor(shown->palette());
    const QColor blue(0, 0, 255);
    EXPECT_EQ(pixelsNear(picture, shown->actionGeometry(actions[0]), red), 0);
    EXPECT_GT(pixelsNear(picture, shown->actionGeometry(actions[1]), red), 0);
    EXPECT_EQ(pixelsNear(picture, shown->actionGeometry(actions[1]), blue), 0);
    EXPECT_GT(pixelsNear(picture, shown->actionGeometry(actions[2]), blue), 0);

    EXPECT_TRUE(actions[1]->isChecked()) << "red takes nothing from the entry";
    EXPECT_EQ(actions[1]->objectName(), u"remove");
    actions[1]->trigger();
    EXPECT_EQ(removals, 1);
    shown->hide();
}

TEST(MenuPresenter, ShowsSectionTitles)
{
    Menu menu;
    menu.items.push_back(MenuItem::sectionHeader(QStringLiteral("Size"), QStringLiteral("row.menu.size")));
    menu.items.push_back(entry(QStringLiteral("Small")));
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(entry(QStringLiteral("Large")));

    const auto shown = MenuPresenter::build(menu);
    shown->popup(QPoint(10, 10));
    const QImage picture = shown->grab().toImage();
    const QList<QAction*> actions = shown->actions();
    const QColor background = picture.pixelColor(shown->actionGeometry(actions[1]).topRight() - QPoint(2, -1));
    const auto inkIn = [&](const QRect& area) {
        return area.height() * area.width() - pixelsNear(picture, area, background);
    };
    const QRect title = shown->actionGeometry(actions[0]);
    const QRect plain = shown->actionGeometry(actions[2]);
    EXPECT_GT(title.height(), plain.height()) << "a section header has room for its title";
    EXPECT_GT(inkIn(title), 2 * inkIn(plain)) << "and draws more than a separator's line";
    shown->hide();
}

TEST(MenuPresenter, PicksTheSymbolElseThePictureAndTintsTemplatePictures)
{
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(Symbols::exists(QStringLiteral("trash")));
    ASSERT_FALSE(Symbols::exists(QStringLiteral("no.such.symbol")));

    struct IconCase {
        const char* name;
        std::optional<QString> iconName;
        bool hasImage;
        bool isTemplateImage;
        bool hasIcon;
        bool isRed;
    };
    const IconCase cases[] = {
        {"symbol", QStringLiteral("trash"), false, false, true, false},
        {"symbol before picture", QStringLiteral("trash"), true, false, true, false},
        {"missing symbol falls back to the picture", QStringLiteral("no.such.symbol"), true, false, true, true},
        {"picture", std::nullopt, true, false, true, true},
        {"template picture", std::nullopt, true, true, true, false},
        {"missing symbol alone", QStringLiteral("no.such.symbol"), false, false, false, false},
    };
    Menu menu;
    for (const IconCase& c : cases) {
        MenuItem item = entry(QString::fromLatin1(c.name));
        item.iconName = c.iconName;
        if (c.hasImage)
            item.image = red;
        item.isTemplateImage = c.isTemplateImage;
        menu.items.push_back(item);
    }
    const auto shown = MenuPresenter::build(menu);
    const QColor text = shown->palette().color(QPalette::WindowText);
    for (qsizetype index = 0; index < std::ssize(cases); ++index) {
        const IconCase& c = cases[index];
        SCOPED_TRACE(c.name);
        const QIcon icon = shown->actions()[index]->icon();
        EXPECT_EQ(!icon.isNull(), c.hasIcon);
        if (!c.hasIcon || c.iconName)
            continue;
        const QColor centre = icon.pixmap(16).toImage().pixelColor(8, 8);
        EXPECT_EQ(centre, c.isRed ? QColor(Qt::red) : text);
    }
}

// A menu taller than its screen scrolls within the screen, in one column, rather than split into
// columns that run off the screen's side.
TEST(MenuPresenter, AMenuTallerThanTheScreenStaysOnItInOneColumn)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Menu menu;
    for (int index = 0; index < 80; ++index)
        menu.items.push_back(entry(QStringLiteral("Entry %1").arg(index)));
    QPointer<QMenu> shown = MenuPresenter::popUp(menu, screen.topLeft() + QPoint(10, 10));
    ASSERT_TRUE(shown);
    ASSERT_GT(shown->actions().size() * shown->actionGeometry(shown->actions().front()).height(), screen.height())
        << "the menu must be taller than the screen to show anything";

    EXPECT_TRUE(screen.contains(shown->geometry())) << "menu at " << shown->geometry().x() << "," << shown->geometry().y() << " "
                                                    << shown->width() << "x" << shown->height();
    const int column = shown->actionGeometry(shown->actions().front()).x();
    for (QAction* action : shown->actions())
        EXPECT_EQ(shown->actionGeometry(action).x(), column) << action->text().toStdString();
    shown->close();
    settleDeletions();
}

TEST(MenuPresenter, ShowsFromAnAnchorOnlyWhileItIsOnScreen)
{
    Menu menu;
    menu.items.push_back(entry(QStringLiteral("Only")));

    EXPECT_EQ(MenuPresenter::showFromAnchor(menu, nullptr), nullptr);
    QPointer<QWidget> gone = new QWidget;
    delete gone.data();
    EXPECT_EQ(MenuPresenter::showFromAnchor(menu, gone), nullptr);
    QWidget unshown;
    EXPECT_EQ(MenuPresenter::showFromAnchor(menu, &unshown), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(MenuPresenter, ShowsUnderTheAnchorAfterActivatingItsWindow)
{
    auto panel = std::make_unique<QWidget>();
    panel->setGeometry(100, 100, 300, 200);
    auto* chip = new QWidget(panel.get());
    chip->setGeometry(20, 30, 80, 24);
    panel->show();
    QWidget other;
    other.setGeometry(450, 100, 100, 100);
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QGuiApplication::focusWindow(), other.windowHandle());

    std::vector<QWindow*> focused;
    const auto connection = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, [&](QWindow* window) { focused.push_back(window); });
    Menu menu;
    MenuItem close = entry(QStringLiteral("Close"));
    // The choice may tear down whatever showed the menu.
    close.handler = [&] { panel.reset(); };
    menu.items.push_back(close);

    QPointer<QMenu> shown = MenuPresenter::showFromAnchor(menu, chip);
    ASSERT_TRUE(shown && shown->isVisible());
    EXPECT_EQ(shown->pos(), chip->mapToGlobal(QPoint(0, chip->height() + 4)));
    QCoreApplication::processEvents();
    QObject::disconnect(connection);
    ASSERT_FALSE(focused.empty());
    EXPECT_EQ(focused.front(), panel->windowHandle()) << "the anchor's window comes first, then the menu";

    press(shown, Qt::Key_Down);
    press(shown, Qt::Key_Return);
    EXPECT_EQ(panel, nullptr);
    settleDeletions();
    EXPECT_TRUE(shown.isNull());
}
