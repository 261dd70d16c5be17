// Draws the row views off screen into PNG files, so anyone can look at them without a desktop.

#include "SettingsSubjects.h"
#include "Sheet.h"
#include "Subjects.h"
#include "ToolApplication.h"
#include "ui/ApplyAppearance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace lumenfly;
using namespace lumenfly::gallery;

namespace {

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
    tools::silenceOffscreenWarnings();
    QApplication application(argc, argv);
    tools::prepareApplication(QStringLiteral("gallery"));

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
    const auto out = tools::outputFolder("gallery", parser.value(outOption));
    if (!out)
        return 1;

    // The application's own looks, style included, so the pictures show what its windows show.
    struct Look {
        const char* name;
        Appearance appearance;
    };
    const Look looks[] = {{"light", Appearance::light}, {"dark", Appearance::dark}};
    const Localization localization;
    int failures = 0;
    std::vector<Subject> all = subjects();
    std::ranges::move(settingsSubjects(), std::back_inserter(all));
    for (const Subject& subject : all) {
        if (parser.isSet(onlyOption) && !subject.name.contains(parser.value(onlyOption)))
            continue;
        for (const Look& look : looks) {
            if (look.appearance == Appearance::dark && !subject.isAlsoDark)
                continue;
            applyAppearance(look.appearance);
            auto sheet = subject.make(localization);
            const QPixmap picture = sheet->picture();
            sheet.reset();
            settle();
            if (!tools::writePicture("gallery", *out, subject.name + QLatin1Char('-') + QLatin1String(look.name), picture.toImage()))
                ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
