// Draws the row views off screen into PNG files, so anyone can look at them without a desktop.

#include "Sheet.h"
#include "Subjects.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>

using namespace lumenfly;
using namespace lumenfly::gallery;

namespace {

// The offscreen platform says so for every popup it shows; the pictures are right regardless.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

// Without a desktop session Qt knows no icon theme, so file icons would be missing; take the
// theme folders and the theme a plain GNOME session would.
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

bool asksForPlatform(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index)
        if (std::strcmp(argv[index], "-platform") == 0 || std::strncmp(argv[index], "-platform=", 10) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Pictures at twice the point size, as on a sharp screen. The off-screen screen is made large
    // so that a long menu opens in one column, as it would on a real display.
    QTemporaryDir screenFolder;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !asksForPlatform(argc, argv) && screenFolder.isValid()) {
        const QString path = screenFolder.filePath(QStringLiteral("screen.json"));
        QFile screen(path);
        if (screen.open(QIODevice::WriteOnly)) {
            screen.write(R"({"screens": [{"name": "gallery", "x": 0, "y": 0, "width": 6000, "height": 6000, "logicalDpi": 96, "dpr": 2}]})");
            screen.close();
        }
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + QFile::encodeName(path));
    } else if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        qputenv("QT_SCALE_FACTOR", "2");
    }
    qInstallMessageHandler(quietHandler);
    QApplication application(argc, argv);
    chooseIconTheme();
    QApplication::setApplicationName(QStringLiteral("gallery"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Draws the row views into PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("The folder the pictures are written to."),
        QStringLiteral("DIR"));
    const QCommandLineOption onlyOption(QStringLiteral("only"), QStringLiteral("Draws only the subjects whose name contains TEXT."),
        QStringLiteral("TEXT"));
    parser.addOption(outOption);
    parser.addOption(onlyOption);
    parser.process(application);
    if (!parser.isSet(outOption)) {
        std::fprintf(stderr, "gallery: --out DIR is required\n");
        return 2;
    }
    const QDir out(parser.value(outOption));
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "gallery: cannot make %s\n", qPrintable(out.absolutePath()));
        return 1;
    }

    struct Look {
        const char* name;
        QPalette palette;
        bool isDark;
    };
    const Look looks[] = {{"light", lightPalette(), false}, {"dark", darkPalette(), true}};
    const Localization localization;
    int failures = 0;
    for (const Subject& subject : subjects()) {
        if (parser.isSet(onlyOption) && !subject.name.contains(parser.value(onlyOption)))
            continue;
        for (const Look& look : looks) {
            if (look.isDark && !subject.isAlsoDark)
                continue;
            QApplication::setPalette(look.palette);
            auto sheet = subject.make(localization);
            const QPixmap picture = sheet->picture();
            sheet.reset();
            settle();
            const QString path = out.filePath(subject.name + QLatin1Char('-') + QLatin1String(look.name) + QStringLiteral(".png"));
            if (!picture.save(path)) {
                std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
                ++failures;
                continue;
            }
            std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
        }
    }
    return failures == 0 ? 0 : 1;
}
