#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lumenfly::test {

// One picture of a theme: `folder` is its context's folder ("mimetypes", "places", "apps").
struct ThemeIcon {
    QString folder;
    QString name;
    QColor color;
};

// The colour at an icon's middle, which tells the one-colour pictures below apart; "none" for none.
inline QString shown(const std::optional<QImage>& image)
{
    if (!image)
        return QStringLiteral("none");
    return image->pixelColor(image->width() / 2, image->height() / 2).name();
}

// An icon theme as desktops install them, in `iconsFolder`: index.theme and 64-pixel pictures of
// one colour each, so a test sees which theme and which name an icon came from.
inline void writeIconTheme(const QString& iconsFolder, const QString& theme, const QString& inherits, const std::vector<ThemeIcon>& icons)
{
    const QDir root(QDir(iconsFolder).filePath(theme));
    QStringList folders;
    for (const auto& icon : icons) {
        const QString folder = QStringLiteral("64x64/") + icon.folder;
        if (!folders.contains(folder))
            folders.append(folder);
        ASSERT_TRUE(root.mkpath(folder));
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(icon.color);
        ASSERT_TRUE(picture.save(root.filePath(folder + u'/' + icon.name + QStringLiteral(".png"))));
    }
    ASSERT_TRUE(root.mkpath(QStringLiteral(".")));
    QString index = QStringLiteral("[Icon Theme]\nName=%1\n").arg(theme);
    if (!inherits.isEmpty())
        index += QStringLiteral("Inherits=%1\n").arg(inherits);
    index += QStringLiteral("Directories=%1\n").arg(folders.join(u','));
    for (const QString& folder : folders)
        index += QStringLiteral("\n[%1]\nSize=64\nType=Fixed\n").arg(folder);
    QFile file(root.filePath(QStringLiteral("index.theme")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(index.toUtf8());
}

// Qt's icon theme is the process's: a test that changes it gives the next test the one it found.
class KeptIconTheme {
public:
    KeptIconTheme() = default;
    KeptIconTheme(const KeptIconTheme&) = delete;
    KeptIconTheme& operator=(const KeptIconTheme&) = delete;
    ~KeptIconTheme()
    {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setFallbackSearchPaths(unthemed);
        QIcon::setFallbackThemeName(fallback);
        QIcon::setThemeName(name);
    }

private:
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QStringList unthemed = QIcon::fallbackSearchPaths();
    const QString fallback = QIcon::fallbackThemeName();
    const QString name = QIcon::themeName();
};

} // namespace lumenfly::test
