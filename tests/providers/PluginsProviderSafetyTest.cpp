#include "PluginsProviderWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

QString titleOf(const PluginsProvider& provider, const QString& file)
{
    for (const RowItem& item : provider.items()) {
        if (item.userData == file)
            return item.title;
    }
    return QStringLiteral("<no tile>");
}

} // namespace

// An approved plugin that others could change runs not at all: its tile says why, and asking to
// approve it again would not help.
TEST(PluginsProviderSafetyTest, APluginOthersCanChangeNeitherRunsNorAsksToBeApproved)
{
    PluginsWorld world;
    const QString safe = world.plugin(QStringLiteral("safe.5s.sh"));
    const QString open = world.plugin(QStringLiteral("open.5s.sh"), "echo open");
    world.approve(safe);
    world.approve(open);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);

    world.provider->overlayDidShow();

    EXPECT_EQ(world.runner.files(), QStringList {QStringLiteral("safe.5s.sh")});
    EXPECT_EQ(titleOf(*world.provider, open), QStringLiteral("open — others can change this file"));
    EXPECT_EQ(world.provider->state(open)->refusal, PluginFileProblem::fileWritableByOthers);
    world.provider->runPlugin(open);
    RowItem tile;
    tile.userData = open;
    world.provider->activate(tile);
    EXPECT_EQ(world.runner.count(), 1u);
    EXPECT_TRUE(world.alerts.asked.isEmpty());

    // Mended, it runs again.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0700), 0);
    world.provider->refresh();
    world.provider->runPlugin(open);
    EXPECT_EQ(world.runner.files(), (QStringList {QStringLiteral("safe.5s.sh"), QStringLiteral("open.5s.sh")}));
    EXPECT_FALSE(world.provider->state(open)->refusal.has_value());

    // A folder others may write refuses every plugin in it.
    ASSERT_EQ(::chmod(QFile::encodeName(world.folder.path()).constData(), 0777), 0);
    world.provider->refresh();
    EXPECT_EQ(titleOf(*world.provider, safe), QStringLiteral("safe — others can change its folder"));
    ASSERT_EQ(::chmod(QFile::encodeName(world.folder.path()).constData(), 0700), 0);
}
