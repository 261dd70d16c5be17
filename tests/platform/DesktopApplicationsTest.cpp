#include "platform/DesktopApplications.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace lumenfly;

namespace {

void writeEntry(const QString& path, const QByteArray& name)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/usr/bin/" + name.toLower() + " %U\n");
}

// Two applications folders, the user's first, holding ids both directly and through sub-folders.
class ApplicationsFolders {
public:
    ApplicationsFolders()
    {
        writeEntry(user("org.example.Mine.desktop"), "Mine");
        writeEntry(system("org.example.Mine.desktop"), "Theirs");
        writeEntry(system("org.gnome.Nautilus.desktop"), "Files");
        writeEntry(system("kde4/konsole.desktop"), "Konsole");
        writeEntry(system("vendor/tools/editor-pro.desktop"), "Editor");
        writeEntry(system("vendor-tools/other.desktop"), "Other");
        writeEntry(user("notes.txt"), "Notes");
    }

    QString user(const QString& file) const { return QDir(folder.path()).filePath(QStringLiteral("user/") + file); }
    QString system(const QString& file) const { return QDir(folder.path()).filePath(QStringLiteral("system/") + file); }

    QTemporaryDir folder;
    DesktopApplications applications {{user({}), system({})}};
};

TEST(DesktopApplicationsTest, IdsMapToTheirFilesTheEarlierFolderFirst)
{
    ApplicationsFolders folders;
    struct IdCase {
        const char* id;
        std::optional<QString> path;
    };
    const IdCase cases[] = {
        {"org.example.Mine.desktop", folders.user("org.example.Mine.desktop")},
        {"org.gnome.Nautilus.desktop", folders.system("org.gnome.Nautilus.desktop")},
        {"kde4-konsole.desktop", folders.system("kde4/konsole.desktop")},
        {"vendor-tools-editor-pro.desktop", folders.system("vendor/tools/editor-pro.desktop")},
        {"vendor-tools-other.desktop", folders.system("vendor-tools/other.desktop")},
        {"konsole.desktop", std::nullopt},
        {"kde4/konsole.desktop", std::nullopt},
        {"org.gnome.Nautilus", std::nullopt},
        {"notes.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(folders.applications.pathOf(QString::fromUtf8(c.id)), c.path);
    }
    const auto found = folders.applications.find(QStringLiteral("kde4-konsole.desktop"), QStringLiteral("en"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entry.name, QStringLiteral("Konsole"));
    EXPECT_EQ(found->entry.exec, QStringLiteral("/usr/bin/konsole %U"));
}

TEST(DesktopApplicationsTest, AllListsEachIdOnce)
{
    ApplicationsFolders folders;
    std::map<QString, QString> names;
    for (const auto& application : folders.applications.all(QStringLiteral("en"))) {
        EXPECT_EQ(folders.applications.pathOf(application.id), application.path);
        EXPECT_TRUE(names.emplace(application.id, application.entry.name).second) << application.id.toStdString();
    }
    const std::map<QString, QString> expected {
        {"org.example.Mine.desktop", "Mine"},
        {"org.gnome.Nautilus.desktop", "Files"},
        {"kde4-konsole.desktop", "Konsole"},
        {"vendor-tools-editor-pro.desktop", "Editor"},
        {"vendor-tools-other.desktop", "Other"},
    };
    EXPECT_EQ(names, expected);
}

} // namespace
