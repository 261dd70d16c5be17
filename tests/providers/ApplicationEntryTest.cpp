/*
 * Runs one scenario over four placements of a desktop entry in a temporary folder. The entry first
 * names a red icon and is then rewritten to name a blue one, so the colour drawn tells which
 * version the icon came from. The icon is asked for before the rewrite, after it, and once more
 * after the watcher has reported the folder. The watch is set up before the first drawing.
 */
#include "providers/ApplicationEntry.h"

#include "platform/sim/SimFileWatcher.h"
#include "support/FixtureFiles.h"
#include "support/IconThemes.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Every opening draws the rows' application icons: an entry below the watched applications folders
// is not read again (not even its time) until the watch tells of a change below its folder; an
// entry elsewhere, or a link whose target may change where nothing watches, is drawn again once its
// time changes.
TEST(ApplicationEntryTest, AnIconIsDrawnAgainOnlyOnceItsEntryIsKnownToHaveChanged)
{
    struct IconCase {
        const char* name;
        bool isBelowWatchedFolder;
        bool isLink;
    };
    const IconCase cases[] = {
        {"below a watched folder", true, false},
        {"in a subfolder of a watched folder", true, false},
        {"elsewhere", false, false},
        {"a link below a watched folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QTemporaryDir root;
        const QString applications = root.filePath(QStringLiteral("applications"));
        const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
        // The case's name picks the subfolder: a name not starting with "in a subfolder" falls
        // back to the flag and tests the applications folder itself.
        const QString folder = QString::fromUtf8(c.name).startsWith(QStringLiteral("in a subfolder"))
            ? applications + QStringLiteral("/vendor")
            : (c.isBelowWatchedFolder ? applications : elsewhere);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        // It returns a path, so it has to use EXPECT: ASSERT needs a function returning void.
        const auto iconFile = [&](const char* name, Qt::GlobalColor colour) {
            QImage icon(32, 32, QImage::Format_ARGB32);
            icon.fill(colour);
            const QString path = root.filePath(QString::fromUtf8(name));
            EXPECT_TRUE(icon.save(path));
            return path;
        };
        const QString red = iconFile("red.png", Qt::red);
        const QString blue = iconFile("blue.png", Qt::blue);
        const QString written = c.isLink ? elsewhere + QStringLiteral("/target.desktop") : folder + QStringLiteral("/editor.desktop");
        const QString entry = folder + QStringLiteral("/editor.desktop");
        // The modification time is set by hand, as two quick writes could otherwise carry the same
        // one. For a link this rewrites the target and leaves the link itself alone.
        const auto writeEntry = [&](const QString& icon, const QDateTime& modified) {
            writeFile(written, QStringLiteral("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nIcon=%1\n").arg(icon).toUtf8());
            QFile file(written);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        const QDateTime then = QDateTime::currentDateTime().addSecs(-60);
        writeEntry(red, then);
        if (c.isLink) {
            ASSERT_TRUE(QFile::link(written, entry));
        }
        SimFileWatcher files;
        const auto watch = keepApplicationIconsWhileUnchanged(files, {applications});
        ASSERT_TRUE(watch);

        const QUrl url = QUrl::fromLocalFile(entry);
        EXPECT_EQ(shown(applicationIcon(url)), QColor(Qt::red).name());
        writeEntry(blue, then.addSecs(30));
        // A link below the watched folder gives true && !true, so blue is expected at once, as it
        // is elsewhere.
        const bool isVouchedFor = c.isBelowWatchedFolder && !c.isLink;
        EXPECT_EQ(shown(applicationIcon(url)), QColor(isVouchedFor ? Qt::red : Qt::blue).name())
            << "drawn again before any change was reported: " << !isVouchedFor;
        files.deliverTreeEvents({{QFileInfo(written).absolutePath(), false}});
        EXPECT_EQ(shown(applicationIcon(url)), QColor(Qt::blue).name());
    }
}

} // namespace
