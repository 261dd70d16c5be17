// Shows the panel over a made-up desktop, to drive by hand, or draws it off screen into PNG files
// for each tab placement, so anyone can see the panel without a desktop.

#include "DemoWorld.h"
#include "ToolApplication.h"

#include "panel/OverlayPanelWindow.h"
#if LUMENFLY_WEB_WIDGETS
#include "widgets/WebWidgetEngine.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QSizeF>

#include <optional>

#include <cstdio>
#include <cstring>

using namespace lumenfly;
using namespace lumenfly::demo;

namespace {

// One picture: how the panel is set up before it opens, and what is done once it shows.
struct Shot {
    QString name;
    Preferences::TabsPlacement placement = Preferences::TabsPlacement::top;
    Preferences::PanelStyle style = Preferences::PanelStyle::solid;
    Preferences::PanelSize size = Preferences::PanelSize::medium;
    bool isDark = false;
    // The tab shown, by position.
    int tab = 0;
    QString typed;
    // A display of this size in points, the tab filled to `rows` rows, and the selection moved
    // down to `selectedRow` by the arrow key.
    std::optional<QSizeF> screen;
    int rows = 0;
    int selectedRow = 0;
};

std::vector<Shot> shots()
{
    using Placement = Preferences::TabsPlacement;
    std::vector<Shot> list;
    const auto add = [&list](const QString& name) -> Shot& {
        list.push_back(Shot {});
        list.back().name = name;
        return list.back();
    };
    const std::pair<Placement, const char*> placements[] = {
        {Placement::top, "top"}, {Placement::side, "side"}, {Placement::right, "right"}, {Placement::hidden, "hidden"}};
    for (const auto& [placement, name] : placements) {
        add(QStringLiteral("desktop-%1").arg(QLatin1String(name))).placement = placement;
        Shot& searching = add(QStringLiteral("desktop-%1-search").arg(QLatin1String(name)));
        searching.placement = placement;
        searching.typed = QStringLiteral("te");
    }
    Shot& floating = add(QStringLiteral("desktop-side-floating"));
    floating.placement = Placement::side;
    floating.style = Preferences::PanelStyle::floating;
    add(QStringLiteral("desktop-top-compact")).size = Preferences::PanelSize::compact;
    add(QStringLiteral("desktop-top-dark")).isDark = true;
    add(QStringLiteral("files-top")).tab = 1;
    add(QStringLiteral("tools-top")).tab = 2;
    // Taller than the screen: the rows scroll between the tab bar and the footer.
    Shot& laptop = add(QStringLiteral("short-screen-768"));
    laptop.screen = QSizeF(1366, 768);
    laptop.rows = 8;
    laptop.selectedRow = 5;
    Shot& small = add(QStringLiteral("short-screen-600-side-floating"));
    small.placement = Placement::side;
    small.style = Preferences::PanelStyle::floating;
    small.screen = QSizeF(800, 600);
    small.rows = 30;
    small.selectedRow = 14;
    Shot& dark = add(QStringLiteral("short-screen-600-compact-dark"));
    dark.size = Preferences::PanelSize::compact;
    dark.isDark = true;
    dark.screen = QSizeF(800, 600);
    dark.rows = 30;
    dark.selectedRow = 29;
    return list;
}

void letRealTimePass(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The window with what lies behind it left transparent, at the screen's pixel density.
QImage picture(QWidget& window)
{
    const qreal scale = window.devicePixelRatioF();
    QImage image((QSizeF(window.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int writePictures(const QDir& out)
{
    int failures = 0;
    const QPalette light = QApplication::palette();
    for (const Shot& shot : shots()) {
        QApplication::setPalette(shot.isDark ? tools::darkPalette() : light);
        DemoWorld world;
        Preferences& preferences = world.preferences();
        preferences.tabsPlacement.set(shot.placement);
        preferences.panelStyle.set(shot.style);
        preferences.panelSize.set(shot.size);
        preferences.appearance.set(shot.isDark ? Appearance::dark : Appearance::light);
        if (shot.screen)
            world.setScreenSize(shot.screen->width(), shot.screen->height());
        world.fillActiveTab(shot.rows);
        auto panel = world.open();
        OverlayController& controller = panel->controller();
        if (shot.tab != 0)
            controller.selectTab(controller.tabs().at(shot.tab)->id);
        panel->window().show();
        world.settle();
        // The rows slide in on the tab's change in real time, whatever clock the panel runs on.
        if (shot.tab != 0)
            letRealTimePass(500);
        for (int row = 0; row < shot.selectedRow; ++row)
            controller.handleKeyPress(OverlayController::Key::downArrow, Qt::NoModifier);
        if (shot.selectedRow > 0)
            world.settle();
        if (!shot.typed.isEmpty()) {
            controller.handleTypedText(shot.typed);
            world.settle();
        }
        const QImage image = picture(panel->window());
        panel.reset();
        world.settle();
        if (!tools::writePicture("panel-demo", out, shot.name, image))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}

int runInteractive(QApplication& application)
{
    DemoWorld world(DemoWorld::Time::real);
    world.onLog = [&application](const QString& line) {
        std::printf("panel-demo: %s\n", qPrintable(line));
        std::fflush(stdout);
        if (line == QLatin1String("close"))
            application.quit();
    };
    auto panel = world.open();
    panel->window().show();
    panel->window().activateWindow();
    const int status = application.exec();
    panel.reset();
    world.settle();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    bool drawsPictures = false;
    for (int index = 1; index < argc; ++index)
        if (std::strcmp(argv[index], "--out") == 0 || std::strncmp(argv[index], "--out=", 6) == 0)
            drawsPictures = true;
    // Pictures at twice the point size, as on a sharp screen, and never on a display.
    if (drawsPictures) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
            qputenv("QT_SCALE_FACTOR", "2");
    }
    tools::silenceOffscreenWarnings();
#if LUMENFLY_WEB_WIDGETS
    lumenfly::WebWidgetEngine::useLinkedIn();
#endif
    QApplication application(argc, argv);
    tools::prepareApplication(QStringLiteral("panel-demo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the panel over a made-up desktop, or draws it into PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Draws the pictures into DIR instead of showing the panel."),
        QStringLiteral("DIR"));
    parser.addOption(outOption);
    parser.process(application);
    if (!parser.isSet(outOption))
        return runInteractive(application);
    const auto out = tools::outputFolder("panel-demo", parser.value(outOption));
    if (!out)
        return 1;
    return writePictures(*out);
}
