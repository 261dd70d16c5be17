#include "rowviews/SearchResultsModel.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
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
    EXPECT_EQ(SearchResultsModel::scrollTarget(results, 2), std::nullopt);
    EXPECT_EQ(SearchResultsModel::scrollTarget({}, 0), std::nullopt);
}

// Tiles of one application come and go at every keystroke; a changed entry still shows its new icon,
// an entry that found none included.
TEST(SearchResultsModel, AHitShowsTheIconItsEntryNamesNow)
{
    QTemporaryDir folder;
    const auto writeIcon = [&](const char* name, Qt::GlobalColor colour) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = folder.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(image.save(path));
        return path;
    };
    const QString entryPath = folder.filePath(QStringLiteral("editor.desktop"));
    const auto writeEntry = [&](const QString& icon, const QDateTime& modified) {
        QFile entry(entryPath);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=true\nIcon=" + icon.toUtf8() + "\n");
        // Written out first: a write after the time is set would stamp it with now.
        ASSERT_TRUE(entry.flush());
        entry.setFileTime(modified, QFileDevice::FileModificationTime);
    };
    const auto centreOfIcon = [&] {
        const auto icon = SearchResultsModel::tileItem(IndexedApp {std::nullopt, QStringLiteral("Editor"), QUrl::fromLocalFile(entryPath)}).iconImage;
        return icon ? icon->pixelColor(icon->width() / 2, icon->height() / 2) : QColor();
    };
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-60);
    EXPECT_EQ(centreOfIcon(), QColor()) << "no entry yet";
    writeEntry(folder.filePath(QStringLiteral("missing.png")), earlier.addSecs(-30));
    EXPECT_EQ(centreOfIcon(), QColor()) << "an icon that is nowhere";
    EXPECT_EQ(centreOfIcon(), QColor());
    writeEntry(writeIcon("red.png", Qt::red), earlier);
    EXPECT_EQ(centreOfIcon(), QColor(Qt::red));
    EXPECT_EQ(centreOfIcon(), QColor(Qt::red));
    writeEntry(writeIcon("blue.png", Qt::blue), earlier.addSecs(30));
    EXPECT_EQ(centreOfIcon(), QColor(Qt::blue));
}
