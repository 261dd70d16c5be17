#include "services/DockReader.h"

#include "platform/sim/SimPinnedApplications.h"
#include "runtime/Localization.h"

#include "support/FixtureFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

QByteArray application(const QByteArray& keys)
{
    return "[Desktop Entry]\nType=Application\nExec=true\n" + keys + "\n";
}

// The user's applications folder and the system's, with GNOME Shell's favourites in the simulated
// desktop settings.
class PinnedDock {
public:
    PinnedDock()
    {
        writeFile(system("org.gnome.Nautilus.desktop"), application("Name=Files\nName[de]=Dateien"));
        writeFile(system("kde4/konsole.desktop"), application("Name=Konsole"));
        writeFile(system("org.example.Editor.desktop"), application("Name=Their Editor"));
        writeFile(user("org.example.Editor.desktop"), application("Name=My Editor"));
        writeFile(system("org.example.Unnamed.desktop"), application(""));
        writeFile(system("org.example.Removed.desktop"), application("Name=Removed\nHidden=true"));
        writeFile(system("org.example.Broken.desktop"), "[Something Else]\nName=Broken\n");
    }

    QString user(const QString& file) const { return QDir(folder.path()).filePath(QStringLiteral("user/applications/") + file); }
    QString system(const QString& file) const { return QDir(folder.path()).filePath(QStringLiteral("system/applications/") + file); }
    DockEntry entry(const QString& label, const QString& path) const { return DockEntry {label, QUrl::fromLocalFile(path)}; }

    DockReader reader(const QString& language = QStringLiteral("en")) const
    {
        return DockReader(pinned,
            DesktopApplications({QDir(folder.path()).filePath(QStringLiteral("user/applications")),
                QDir(folder.path()).filePath(QStringLiteral("system/applications"))}),
            Localization([language] { return language; }));
    }

    QTemporaryDir folder;
    SimPinnedApplications pinned;
};

TEST(DockReaderDesktopTest, PinnedApplicationsAreTheDocksApplicationsInTheirOrder)
{
    PinnedDock dock;
    dock.pinned.stored = PValue::Array {"org.example.Editor.desktop", "no-such-app.desktop", "kde4-konsole.desktop",
        "org.gnome.Nautilus.desktop", "org.example.Removed.desktop", "org.example.Broken.desktop", "org.example.Unnamed.desktop"};

    const std::vector<DockEntry> expected {
        dock.entry("My Editor", dock.user("org.example.Editor.desktop")),
        dock.entry("Konsole", dock.system("kde4/konsole.desktop")),
        dock.entry("Files", dock.system("org.gnome.Nautilus.desktop")),
        dock.entry("org.example.Unnamed", dock.system("org.example.Unnamed.desktop")),
    };
    EXPECT_EQ(dock.reader().entries(DockReader::persistentApps), expected);
    EXPECT_EQ(dock.reader(QStringLiteral("de")).entries(DockReader::persistentApps)[2].label, QStringLiteral("Dateien"));
    EXPECT_EQ(dock.reader().entries(DockReader::persistentOthers), std::vector<DockEntry> {}) << "the desktop pins no files";
}

TEST(DockReaderDesktopTest, AnythingButAListOfTextsLeavesTheDockEmpty)
{
    struct SettingCase {
        const char* name;
        std::optional<PValue> stored;
    };
    const SettingCase cases[] = {
        {"no schema or key", std::nullopt},
        {"empty list", PValue::Array {}},
        {"a text", PValue("org.gnome.Nautilus.desktop")},
        {"a number", PValue(3)},
        {"null", PValue()},
        {"a list with a number in it", PValue::Array {"org.gnome.Nautilus.desktop", 3}},
        {"only unknown ids", PValue::Array {"org.example.Gone.desktop", "not-an-id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PinnedDock dock;
        dock.pinned.stored = c.stored;
        EXPECT_EQ(dock.reader().entries(DockReader::persistentApps), std::vector<DockEntry> {});
    }
}

} // namespace
