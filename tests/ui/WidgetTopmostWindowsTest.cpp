/*
 * Checks how an overlay's widget is measured and hosted in a real topmost Qt window.
 * WidgetOverlayContent owns the widget and reports its fitting size; a window made by the factory
 * takes the widget into its host, and hands it back when destroyed, so the same content can go
 * into another window.
 */
#include "platform/ScreenCoordinates.h"
#include "ui/WidgetOverlayContent.h"
#include "ui/WidgetTopmostWindows.h"

#include "support/Printers.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace lumenfly;

namespace {

struct FittingCase {
    const char* name;
    // Builds the widget when its row runs; a unique_ptr stored in the const table could not be
    // moved out.
    std::function<std::unique_ptr<QWidget>()> make;
    SizeF size;
};

TEST(WidgetOverlayContentTest, FittingSizeIsTheHintNeverBelowTheMinimum)
{
    // A plain QWidget has a size hint of -1 by -1, yet the first row expects 0 by 0, and the last
    // takes both sides from the minimum.
    const FittingCase cases[] = {
        {"no hint", [] { return std::make_unique<QWidget>(); }, {0, 0}},
        {"fixed size", [] {
             auto widget = std::make_unique<QWidget>();
             widget->setFixedSize(120, 40);
             return widget;
         }, {120, 40}},
        {"minimum above the hint", [] {
             auto widget = std::make_unique<QWidget>();
             widget->setMinimumSize(30, 20);
             return widget;
         }, {30, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidgetOverlayContent(c.make()).fittingSize(), c.size);
    }
}

TEST(WidgetTopmostWindowsTest, HostsTheContentAboveEverythingAndGivesItBack)
{
    auto label = std::make_unique<QLabel>(QStringLiteral("Pinned"));
    // Watches the label after ownership moves into the content, so the test can tell whether it
    // was destroyed along with a window.
    const QPointer<QWidget> hosted = label.get();
    const auto content = std::make_shared<WidgetOverlayContent>(std::move(label));
    WidgetTopmostWindows factory;

    auto window = factory.create(RectF(10, 20, 100, 50), TopmostWindowConfiguration {}, content);
    auto* host = static_cast<WidgetTopmostWindow&>(*window).hostWindow();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->windowFlags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool));
    EXPECT_TRUE(host->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(hosted->window(), host);

    // The frame is in the application's coordinates, y up from the main screen's bottom.
    const QRect mainScreen = QGuiApplication::primaryScreen()->geometry();
    // QRect::bottom() is the last row inside, hence the + 1. On a screen 800 high at y 0, the top
    // is 799 + 1 - 20 - 50 = 730.
    EXPECT_EQ(host->geometry(), QRect(mainScreen.x() + 10, mainScreen.bottom() + 1 - 20 - 50, 100, 50));
    EXPECT_EQ(window->frame(), RectF(10, 20, 100, 50));

    window->orderFrontRegardless();
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(hosted->isVisible());
    EXPECT_EQ(window->windowNumber(), std::uint32_t(host->winId()));
    window->orderOut();
    EXPECT_FALSE(host->isVisible());

    // A widget still parented to the host would be deleted with it, so it has to be detached
    // first.
    window.reset();
    ASSERT_FALSE(hosted.isNull());
    EXPECT_EQ(hosted->parentWidget(), nullptr);
    EXPECT_EQ(content->widget(), hosted.data());

    // The same content serves the next window.
    auto next = factory.create(RectF(0, 0, 100, 50), TopmostWindowConfiguration {}, content);
    EXPECT_EQ(hosted->window(), static_cast<WidgetTopmostWindow&>(*next).hostWindow());
}

} // namespace
