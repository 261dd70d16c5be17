/*
 * Checks which icon is chosen for a file or an application by giving each theme icon its own solid
 * colour, so the colour of the result tells where it came from. The test writes a theme called
 * Fancy that inherits from hicolor, creates files of several types, and compares colours; "none"
 * stands for no icon.
 */
#include "providers/files/FileIcon.h"

#include "support/IconThemes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

TEST(FileIconTest, DrawsTheIconTheThemeHasForTheFilesType)
{
    const KeptIconTheme kept;
    const QTemporaryDir root;
    const QString icons = root.filePath(QStringLiteral("icons"));
    // Fancy has only a generic icon for images and nothing for archives, which sets up the
    // fallback for Holiday.png and the missing icon for backup.zip. some-app exists only in
    // hicolor.
    writeIconTheme(icons, QStringLiteral("Fancy"), QStringLiteral("hicolor"),
        {{QStringLiteral("places"), QStringLiteral("inode-directory"), Qt::red},
            {QStringLiteral("mimetypes"), QStringLiteral("text-plain"), Qt::green},
            {QStringLiteral("mimetypes"), QStringLiteral("image-x-generic"), Qt::yellow}});
    writeIconTheme(icons, QStringLiteral("hicolor"), {}, {{QStringLiteral("apps"), QStringLiteral("some-app"), Qt::blue}});
    // Both settings are global to QIcon and must come before the cases table, whose initialisers
    // already look the icons up.
    QIcon::setThemeSearchPaths({icons});
    QIcon::setThemeName(QStringLiteral("Fancy"));

    const QDir files(root.filePath(QStringLiteral("files")));
    ASSERT_TRUE(files.mkpath(QStringLiteral("Projects")));
    ASSERT_TRUE(files.mkpath(QStringLiteral("looks-like.zip")));
    // The files stay empty, so their type has to come from the name and not from the contents.
    for (const char* name : {"notes.txt", "Holiday.png", "backup.zip"}) {
        QFile file(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    ASSERT_TRUE(picture.save(files.filePath(QStringLiteral("own-icon.png"))));

    struct Case {
        const char* name;
        std::optional<QImage> icon;
        QColor color;
    };
    const Case cases[] = {
        {"a folder", fileIcon(files.filePath(QStringLiteral("Projects"))), Qt::red},
        {"a folder whatever its name says", fileIcon(files.filePath(QStringLiteral("looks-like.zip"))), Qt::red},
        {"a text file", fileIcon(files.filePath(QStringLiteral("notes.txt"))), Qt::green},
        {"a picture, by its generic type", fileIcon(files.filePath(QStringLiteral("Holiday.png"))), Qt::yellow},
        {"an application from the inherited theme", desktopEntryIcon(QStringLiteral("some-app")), Qt::blue},
        {"an application's picture by its path", desktopEntryIcon(files.filePath(QStringLiteral("own-icon.png"))), Qt::magenta},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.icon), QColor(c.color).name());
    }
    // No icon of the theme: the caller draws its own symbol.
    EXPECT_EQ(shown(fileIcon(files.filePath(QStringLiteral("backup.zip")))), QStringLiteral("none"));
    EXPECT_EQ(shown(desktopEntryIcon(QStringLiteral("no-such-app"))), QStringLiteral("none"));
}

} // namespace
