// Shows the panel over a made-up desktop, to drive by hand, or draws it off screen into PNG files
// for each tab placement, so anyone can see the panel without a desktop.

#include "DemoWorld.h"

#include "panel/OverlayPanelWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>

using namespace lumenfly;
using namespace lumenfly::demo;

namespace {

// The offscreen platform says so for every popup it shows; the pictures are right regardless.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

// Without a desktop session Qt knows no icon theme, so file icons would be missing.
void chooseIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (const QString icons = folder + QStringLiteral("/icons"); QFileInfo(icons).isDir() && !paths.contains(icons))
            paths.append(icons);
    QIcon::setThemeSearchPaths(paths);
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor"))
        return;
    for (const QString& folder : paths) {
        if (QFileInfo::exists(folder + QStringLiteral("/Adwaita/index.theme"))) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
            QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
            return;
        }
    }
}

QPalette darkPalette()
{
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor text(0xe8, 0xe8, 0xea);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x21));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    palette.setColor(QPalette::Midlight, QColor(0x3f, 0x3f, 0x43));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x0a, 0x84, 0xff));
    return palette;
}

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
        QApplication::setPalette(shot.isDark ? darkPalette() : light);
        DemoWorld world;
        Preferences& preferences = world.preferences();
        preferences.tabsPlacement.set(shot.placement);
        preferences.panelStyle.set(shot.style);
        preferences.panelSize.set(shot.size);
        preferences.appearance.set(shot.isDark ? Appearance::dark : Appearance::light);
        auto panel = world.open();
        OverlayController& controller = panel->controller();
        if (shot.tab != 0)
            controller.selectTab(controller.tabs().at(shot.tab)->id);
        panel->window().show();
        world.settle();
        // The rows slide in on the tab's change in real time, whatever clock the panel runs on.
        if (shot.tab != 0)
            letRealTimePass(500);
        if (!shot.typed.isEmpty()) {
            controller.handleTypedText(shot.typed);
            world.settle();
        }
        const QImage image = picture(panel->window());
        panel.reset();
        world.settle();
        const QString path = out.filePath(shot.name + QStringLiteral(".png"));
        if (!image.save(path)) {
            std::fprintf(stderr, "panel-demo: cannot write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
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
    qInstallMessageHandler(quietHandler);
    QApplication application(argc, argv);
    chooseIconTheme();
    QApplication::setApplicationName(QStringLiteral("panel-demo"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the panel over a made-up desktop, or draws it into PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Draws the pictures into DIR instead of showing the panel."),
        QStringLiteral("DIR"));
    parser.addOption(outOption);
    parser.process(application);
    if (!parser.isSet(outOption))
        return runInteractive(application);
    const QDir out(parser.value(outOption));
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "panel-demo: cannot make %s\n", qPrintable(out.absolutePath()));
        return 1;
    }
    return writePictures(out);
}
