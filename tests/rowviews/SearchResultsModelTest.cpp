/*
 * Checks how a search hit becomes a row tile and which tile a selection scrolls to. Tiles are
 * built by SearchResultsModel::tileItem from an indexed application, made by hand or read from a
 * real desktop entry through AppIndex. Their ids come from the application's path, and
 * scrollTarget must answer with the same ids.
 */
#include "rowviews/SearchResultsModel.h"

#include "search/AppIndex.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

SearchResult hit(const char* name, const char* path, bool isRunning = false)
{
    return {IndexedApp {std::nullopt, QString::fromUtf8(name), QUrl::fromLocalFile(QString::fromUtf8(path)), isRunning}, SearchMatch {}};
}

} // namespace

TEST(SearchResultsModel, AHitIsItsApplicationsTile)
{
    const RowItem item = SearchResultsModel::tileItem(hit("Text Editor", "/usr/share/applications/org.gnome.TextEditor.desktop", true).app);
    // The id is "search-" followed by the local path, so two applications with the same name still
    // get different tiles.
    EXPECT_EQ(item.id, QStringLiteral("search-/usr/share/applications/org.gnome.TextEditor.desktop"));
    EXPECT_EQ(item.title, QStringLiteral("Text Editor"));
    EXPECT_TRUE(item.isRunning);
    EXPECT_FALSE(item.subtitle || item.iconName || item.preview || item.userData || item.tintColorHex);
    EXPECT_FALSE(item.removable);
    EXPECT_TRUE(item.titleLines.empty());
}

TEST(SearchResultsModel, OnlyASelectionOnAHitScrolls)
{
    const std::vector results {hit("Files", "/apps/files.desktop"), hit("Firefox", "/apps/firefox.desktop")};
    EXPECT_EQ(SearchResultsModel::scrollTarget(results, 1), QStringLiteral("search-/apps/firefox.desktop"));
    EXPECT_EQ(SearchResultsModel::scrollTarget(results, 0), QStringLiteral("search-/apps/files.desktop"));
    EXPECT_EQ(SearchResultsModel::scrollTarget(results, -1), std::nullopt);
    // Two hits end at index 1, so 2 is the first index past the end and gives no target, as -1
    // does.
    EXPECT_EQ(SearchResultsModel::scrollTarget(results, 2), std::nullopt);
    EXPECT_EQ(SearchResultsModel::scrollTarget({}, 0), std::nullopt);
}

// Every keystroke brings new hits: a tile names the icon the index found in the entry, and reads
// nothing itself.
TEST(SearchResultsModel, AHitNamesTheIconOfItsEntry)
{
    QTemporaryDir folder;
    const QString entryPath = folder.filePath(QStringLiteral("editor.desktop"));
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=true\nIcon=accessories-text-editor\n");
    // Closing writes out the buffered text; the scan reads the file by its path and might
    // otherwise find it empty.
    entry.close();
    const auto app = AppIndex::mergeCandidates(AppIndex::scanDesktopEntries({QUrl::fromLocalFile(folder.path())}, QString()), {});
    ASSERT_EQ(app.size(), 1u);
    const RowItem item = SearchResultsModel::tileItem(app.front());
    EXPECT_EQ(item.themeIconName, QStringLiteral("accessories-text-editor"));
    EXPECT_FALSE(item.iconImage);
    EXPECT_EQ(SearchResultsModel::tileItem(hit("Maps", "/apps/maps.desktop").app).themeIconName, QStringLiteral("application-x-executable"))
        << "an entry that names no icon";
}
