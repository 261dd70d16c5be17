#include "platform/sim/SimWorkspace.h"
#include "services/RunningAppsService.h"

#include "support/FixtureFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

TEST(RunningAppsServiceTest, AnApplicationKnownByItsDesktopFileIdIsItsEntry)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString entry = QDir(folder.path()).filePath(QStringLiteral("org.example.Notes.desktop"));
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n");
    SimWorkspace workspace;
    RunningAppsService service(workspace, {folder.path()});
    const QUrl own = QUrl::fromLocalFile(QStringLiteral("/opt/editor/editor.desktop"));
    struct Case {
        const char* name;
        SimWorkspace::LaunchSpec spec;
        std::optional<QUrl> bundleURL;
    };
    const Case cases[] = {
        {"named by its id, without a bundle", {QStringLiteral("org.example.Notes.desktop"), QStringLiteral("Notes")}, QUrl::fromLocalFile(entry)},
        {"a bundle of its own", {QStringLiteral("org.example.Notes.desktop"), QStringLiteral("Notes"), own}, own},
        {"an id no folder holds", {QStringLiteral("org.example.Gone.desktop"), QStringLiteral("Gone")}, std::nullopt},
        {"a class, no id", {QStringLiteral("XTerm"), QStringLiteral("XTerm")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pid = workspace.launch(c.spec);
        const auto running = service.runningApps();
        const auto found = std::ranges::find(running, pid, &RunningAppInfo::pid);
        ASSERT_NE(found, running.end());
        EXPECT_EQ(found->bundleURL, c.bundleURL);
    }
}
