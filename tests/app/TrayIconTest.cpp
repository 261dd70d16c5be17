#include "app/TrayIcon.h"

#include "runtime/BuildSettings.h"
#include "support/IconThemes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

QColor middleOf(const QIcon& icon)
{
    const QImage image = icon.pixmap(32).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Installed, the application's icon is the theme's: a user's theme may restyle it and a tray host
// on the bus gets it by name. From the build folder it is the picture built in.
TEST(TrayIconTest, TheApplicationsIconIsTheInstalledOneElseTheOneBuiltIn)
{
    const KeptIconTheme kept;
    const QTemporaryDir root;
    const QString icons = root.filePath(QStringLiteral("icons"));
    const QDir hicolor(QDir(icons).filePath(QStringLiteral("hicolor")));
    ASSERT_TRUE(hicolor.mkpath(QStringLiteral("scalable/apps")));
    QIcon::setThemeSearchPaths({icons});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    const QIcon builtIn = TrayIcon::applicationIcon();
    ASSERT_FALSE(builtIn.isNull());
    const QColor builtInColor = middleOf(builtIn);

    QFile index(hicolor.filePath(QStringLiteral("index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    index.close();
    QFile svg(hicolor.filePath(QStringLiteral("scalable/apps/" LUMENFLY_BUNDLE_ID ".svg")));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="#00ff00"/></svg>)");
    svg.close();
    // The theme is read anew once its folders change.
    QIcon::setThemeSearchPaths({icons});

    const QIcon installed = TrayIcon::applicationIcon();
    EXPECT_EQ(installed.name(), QStringLiteral(LUMENFLY_BUNDLE_ID));
    EXPECT_EQ(middleOf(installed), QColor(0, 255, 0));
    EXPECT_NE(builtInColor, QColor(0, 255, 0));
}

} // namespace
