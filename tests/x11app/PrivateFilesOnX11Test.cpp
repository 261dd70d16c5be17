/*
 * Builds an installation with group- and world-readable files in a temporary folder, starts the
 * application on it, and checks the modes left on disk. The same Paths object places the fixture
 * and is handed to the application, so both work on the same files. The modes are read once the
 * coordinator reports that it has started.
 */
#include "X11Session.h"

#include "app/LumenflyApplication.h"
#include "clipboard/ClipboardEntry.h"
#include "clipboard/ModelContext.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "support/EventLoop.h"
#include "support/FileModes.h"
#include "support/FixtureFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

} // namespace

// An installation written under the usual umask, its history readable by every user, is shut to
// others when the application starts, before it reads any of it.
TEST(PrivateFilesOnX11, AnOlderInstallationIsShutToOthersAtStart)
{
    if (!X11Session::current().server)
        GTEST_SKIP() << "no Xvfb and openbox on this machine";
    // Under 022 a file created with 0666 ends up 0644 and a folder created with 0777 ends up 0755,
    // the modes asserted below.
    const ScopedUmask usualUmask(022);
    QTemporaryDir root;
    const Paths paths([base = root.path()](const char* name) -> std::optional<QString> {
        if (qstrcmp(name, "XDG_DATA_HOME") == 0)
            return base + QStringLiteral("/data");
        if (qstrcmp(name, "XDG_CACHE_HOME") == 0)
            return base + QStringLiteral("/cache");
        // Other variables keep their real values; the display, for one, must stay reachable.
        return Paths::processEnvironment()(name);
    });
    const QString data = paths.applicationSupportFolder();
    const QString caches = paths.applicationCachesFolder();
    const QString store = QDir(data).filePath(QStringLiteral("Database.store"));
    writeFile(QDir(data).filePath(QStringLiteral("configuration.json")), R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"clipboard"}]}]})");
    writeFile(QDir(caches).filePath(QStringLiteral("Plugins/cpu.5s.sh.txt")), "42%");
    {
        auto older = ModelContext::open(store);
        ASSERT_TRUE(older);
        (*older)->insert(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, std::nullopt, QStringLiteral("a password"), WallTime {}));
        ASSERT_TRUE((*older)->save());
    }
    // Without these two checks the test could pass on files that were private from the beginning.
    ASSERT_EQ(modeOf(store), 0644) << "the fixture shows the fault";
    ASSERT_EQ(modeOf(data), 0755);

    auto application = std::make_unique<LumenflyApplication>(paths);
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* coordinator = application->scene().delegate().coordinator();
            return coordinator && coordinator->isStarted();
        },
        20s));

    // Asked for by name, since the walk below judges just the files it finds.
    EXPECT_EQ(modeOf(store + QStringLiteral("-wal")), 0600);
    for (const QString& folder : {data, caches}) {
        for (const auto& [path, mode] : modesBelow(folder)) {
            SCOPED_TRACE(path.toStdString());
            // Folders keep the execute bit because their owner can't enter them without it.
            EXPECT_EQ(mode, QFileInfo(path).isDir() ? 0700 : 0600);
        }
    }
    application.reset();
}

} // namespace lumenfly::test
