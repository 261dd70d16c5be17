#include "PluginsProviderWorld.h"

#include "runtime/LogCaptureSink.h"
#include "support/FileModes.h"
#include "support/Refusals.h"
#include "support/WithinBound.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace lumenfly;
using namespace lumenfly::test;

// The cached output of a plugin put there as something else would hold the row's first refresh
// for ever (a FIFO) or without end (a device): it is refused, and the plugin shows no output
// until it runs.
TEST(PluginsProviderFiles, ACachedOutputThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    for (const auto& c : specialFileCases()) {
        SCOPED_TRACE(c.name);
        LogCaptureSink log;
        ScopedLogSink scoped(log);
        PluginsWorld world;
        const QString path = world.plugin(QStringLiteral("p.sh"));
        world.approve(path);
        const QString cache = world.provider->cacheFileURL(path);
        QDir().mkpath(QFileInfo(cache).absolutePath());
        makeSpecialFile(c.kind, cache);
        const auto firstLine = withinBound([&] {
            world.provider->refresh();
            return world.firstLine(path);
        });
        EXPECT_EQ(firstLine, std::nullopt);
        EXPECT_EQ(refusalsOf(log, cache), QStringList {refusedKind(c.kind)});
    }
}

// Something else where the plugins folder should be is refused once, when the row is made: no
// example is written and nothing is listed.
TEST(PluginsProviderFiles, APluginsFolderThatIsNoFolderIsRefused)
{
    for (const auto& c : specialFileCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Plugins"));
        makeSpecialFile(c.kind, folder);
        LogCaptureSink log;
        ScopedLogSink scoped(log);
        const auto tiles = withinBound([&folder] {
            PluginsWorld world(folder, true);
            world.provider->overlayDidShow();
            return world.provider->items().size();
        });
        EXPECT_EQ(tiles, 0u);
        EXPECT_EQ(refusalsOf(log, folder), QStringList {refusedKind(c.kind)});
        EXPECT_TRUE(log.withFormat(QStringLiteral("не создать папку плагинов %{public}s: %{public}s")).empty());
    }
}

// The cache holds what plugins printed: its folder is the user's alone, whatever the umask.
TEST(PluginsProviderFiles, TheCacheFolderIsPrivate)
{
    const ScopedUmask usualUmask(022);
    PluginsWorld world;
    const QString path = world.plugin(QStringLiteral("p.sh"));
    world.approve(path);
    world.provider->overlayDidShow();
    world.finish(0, QStringLiteral("42%"));
    const QString cacheFolder = QFileInfo(world.provider->cacheFileURL(path)).absolutePath();
    ASSERT_TRUE(QFileInfo(cacheFolder).isDir());
    EXPECT_EQ(modeOf(cacheFolder), 0700);
}
