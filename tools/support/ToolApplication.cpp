/*
 * Gives the picture tools a common Qt set-up and a common way to deliver their files. The message
 * filter, icon theme and style are settings of the whole process, while the palette is only
 * returned for the caller to apply. The output helpers print their own reason on failure, so a
 * caller can simply stop when one returns nothing or false.
 */
#include "ToolApplication.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QStyleFactory>

#include <cstdio>

namespace lumenfly::tools {

namespace {

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only messages that begin with this text are dropped; the rest go to stderr in Qt's usual
    // message format.
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

// Without a desktop session Qt knows no icon theme, so file icons would be missing; take the
// theme folders and the theme a plain GNOME session would.
void chooseIconTheme()
{
    // Qt's own search paths stay in front, and a data folder's icons are appended only when the
    // folder exists and is not listed yet.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (const QString icons = folder + QStringLiteral("/icons"); QFileInfo(icons).isDir() && !paths.contains(icons))
            paths.append(icons);
    QIcon::setThemeSearchPaths(paths);
    // hicolor is the fallback every icon theme inherits from, so having it as the current theme
    // counts as having none chosen.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor"))
        return;
    for (const QString& folder : paths) {
        // The first folder that holds the theme's index settles it; with none found, the theme
        // stays as it was.
        if (QFileInfo::exists(folder + QStringLiteral("/Adwaita/index.theme"))) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
            QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
            return;
        }
    }
}

} // namespace

void silenceOffscreenWarnings()
{
    qInstallMessageHandler(quietHandler);
}

void prepareApplication(const QString& name)
{
    chooseIconTheme();
    QApplication::setApplicationName(name);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

QPalette darkPalette()
{
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor disabled(0x7a, 0x7a, 0x80);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x21));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ToolTipText, text);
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
    // setColor() without a group sets the role for all groups, so these disabled colours have to
    // come after the general ones or they would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

std::optional<QDir> outputFolder(const char* tool, const QString& path)
{
    const QDir out(path);
    // mkpath() makes missing parents too and also succeeds when the folder is already there.
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "%s: cannot make %s\n", tool, qPrintable(out.absolutePath()));
        return std::nullopt;
    }
    return out;
}

bool writePicture(const char* tool, const QDir& out, const QString& name, const QImage& image)
{
    // save() picks the image format from the file's suffix.
    const QString path = out.filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace lumenfly::tools
