/*
 * Checks how a row's folder is named and when a folder counts as empty, on real folders in a
 * temporary root. The naming test passes a base name, a parent folder and the paths other rows
 * hold, then compares the URL that comes back. The emptiness test builds one folder for each
 * situation and asks about it by path.
 */
#include "providers/RowFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace lumenfly;

namespace {

// Keeps the last path component, so the tilde checks do not depend on how the parent folder is
// spelled.
QString folderOf(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

} // namespace

TEST(RowFolders, TheFirstNameNoOtherRowUses)
{
    QTemporaryDir root;
    const QString rows = root.filePath(QStringLiteral("Lumenfly 7"));
    ASSERT_TRUE(QDir().mkpath(rows + QStringLiteral("/Plugins")));
    ASSERT_TRUE(QFile::link(rows, root.filePath(QStringLiteral("link"))));
    const QString plugins = rows + QStringLiteral("/Plugins");
    const QString home = QDir::homePath();

    struct Case {
        const char* name;
        QStringList occupied;
        const char* expected;
    };
    // Only the paths in `occupied` take a name; what exists on disk does not. With "Plugins" and
    // "Plugins 2" held the answer is "Plugins 3", while "Plugins 2" alone leaves "Plugins" free.
    const Case cases[] = {
        {"no other row: the base name, though the folder exists", {}, "Plugins"},
        {"the second row", {plugins}, "Plugins 2"},
        {"the third row", {plugins, rows + QStringLiteral("/Plugins 2")}, "Plugins 3"},
        {"a gap is filled", {rows + QStringLiteral("/Plugins 2")}, "Plugins"},
        {"written in lower case", {plugins.toLower()}, "Plugins 2"},
        {"through a link", {root.filePath(QStringLiteral("link/Plugins"))}, "Plugins 2"},
        {"with a trailing slash and dots", {rows + QStringLiteral("/./Plugins/")}, "Plugins 2"},
        {"elsewhere", {root.filePath(QStringLiteral("Plugins"))}, "Plugins"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = uniqueRowFolderURL(QStringLiteral("Plugins"), rows, c.occupied);
        EXPECT_EQ(url.toLocalFile(), QDir(rows).filePath(QString::fromUtf8(c.expected)));
    }
    // A tilde is the home folder.
    if (rows.startsWith(home + u'/')) {
        // With home /home/u, the path /home/u/tmp/Plugins becomes ~/tmp/Plugins.
        const QString tilde = u'~' + plugins.mid(home.size());
        EXPECT_EQ(folderOf(uniqueRowFolderURL(QStringLiteral("Plugins"), rows, {tilde})), QStringLiteral("Plugins 2"));
    } else {
        const QString tildeHome = QStringLiteral("~/Plugins");
        EXPECT_EQ(folderOf(uniqueRowFolderURL(QStringLiteral("Plugins"), home, {tildeHome})), QStringLiteral("Plugins 2"));
    }
}

TEST(RowFolders, EmptyMeansNothingVisibleInside)
{
    QTemporaryDir root;
    const QString onlyHidden = root.filePath(QStringLiteral("hidden"));
    const QString withFile = root.filePath(QStringLiteral("full"));
    const QString locked = root.filePath(QStringLiteral("locked"));
    for (const QString& path : {onlyHidden, withFile, locked})
        ASSERT_TRUE(QDir().mkpath(path));
    QFile(onlyHidden + QStringLiteral("/.DS_Store")).open(QIODevice::WriteOnly);
    QFile(withFile + QStringLiteral("/a.sh")).open(QIODevice::WriteOnly);
    // With no permissions left, the folder exists but an ordinary user cannot list it.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));

    EXPECT_TRUE(isEmptyDirectory(root.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(isEmptyDirectory(onlyHidden));
    EXPECT_FALSE(isEmptyDirectory(withFile));
    EXPECT_FALSE(isEmptyDirectory(withFile + QStringLiteral("/a.sh"))) << "a file is no empty folder";
    // Root can list a folder whatever its mode, so the check would fail there.
    if (::geteuid() != 0)
        EXPECT_FALSE(isEmptyDirectory(locked)) << "a folder that cannot be listed is not empty";
    // Gives the owner access again, so that the temporary root can be removed at the end.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
