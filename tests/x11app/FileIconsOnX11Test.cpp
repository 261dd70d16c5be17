/*
 * Puts a folder, a text file and a PDF into one folder row of the served application and checks
 * that the three tiles carry three different pictures. The icon theme in use is first compared
 * with the one DesktopIconTheme picks from the same environment. The row goes in through the
 * store, a registry reload follows, and the tiles are polled from the registry's first provider.
 * At the end the panel is opened for a screenshot.
 */
#include "OpenPanel.h"
#include "Screenshot.h"
#include "ServedApplication.h"

#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "platform/linux/DesktopIconTheme.h"
#include "shell/AppDelegate.h"
#include "support/FixtureFiles.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

using FileIconsOnX11 = ServedApplicationTest;

// Under a window manager alone Qt knows only hicolor, which holds no icon of any file type: every
// file and folder showed the same symbol although the machine has a theme installed.
TEST_F(FileIconsOnX11, AFolderRowShowsTheIconThemesPicturesOfItsFiles)
{
    const auto environment = Paths::processEnvironment();
    const QString expected = DesktopIconTheme::chosenName(DesktopIconTheme::searchPaths(environment), environment, std::nullopt);
    // With no theme but hicolor there would be no pictures to tell apart, and the comparisons
    // below could only fail.
    if (expected == QStringLiteral("hicolor"))
        GTEST_SKIP() << "no icon theme is installed on this machine";
    EXPECT_EQ(QIcon::themeName(), expected);

    const QDir folder(X11Session::current().home->filePath(QStringLiteral("home/Icons")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral("Projects")));
    writeFile(folder.filePath(QStringLiteral("notes.txt")), "Nothing to see here.\n");
    writeFile(folder.filePath(QStringLiteral("Plan.pdf")), "%PDF-1.4\n");
    auto row = std::make_shared<TabRow>(TabRowType::folder);
    row->folderPath = std::optional(folder.path());
    ConfigurationStore& store = *application->scene().delegate().store();
    store.activeTab()->rows = {row};
    store.save();
    coordinator()->registry().reload();

    std::vector<RowItem> tiles;
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto& providers = coordinator()->registry().providers();
            // Taking front() of an empty list is undefined, so no providers counts as no tiles
            // yet. The wait ends at three: Projects, notes.txt and Plan.pdf.
            tiles = providers.empty() ? std::vector<RowItem> {} : providers.front()->items();
            return tiles.size() == 3;
        },
        10s));
    QList<QImage> pictures;
    for (const RowItem& tile : tiles) {
        SCOPED_TRACE(tile.title.toStdString());
        // Leaves the test when a picture is missing, so that indexes 0 to 2 below exist.
        ASSERT_TRUE(tile.iconImage.has_value());
        EXPECT_FALSE(tile.iconImage->isNull());
        pictures.append(*tile.iconImage);
    }
    // One picture for each type, not one for all.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);

    // For people to look at.
    coordinator()->toggle();
    ASSERT_TRUE(spinUntil(
        [] {
            OverlayView* view = openPanelView();
            const auto tiles = view ? view->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^row\\.0\\.tile\\."))) : QList<QWidget*> {};
            QWidget* tile = tiles.isEmpty() ? nullptr : tiles.front();
            // A tile can exist before its window is on the screen; the screenshot needs an exposed
            // one.
            return tile && tile->isVisible() && tile->window()->windowHandle() && tile->window()->windowHandle()->isExposed();
        },
        10s));
    saveScreenshot(QStringLiteral("file-icons-on-x11.png"));
    coordinator()->hide();
}

} // namespace

} // namespace lumenfly::test
