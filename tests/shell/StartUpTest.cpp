#include "ShellWorld.h"

#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/TabRow.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/LogSink.h"
#include "shell/AppDelegate.h"
#include "shell/LumenflyCoordinator.h"

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

const QUrl moreLink(QStringLiteral("lumenfly://plugins/more"));
const QUrl folderLink(QStringLiteral("lumenfly://plugins/folder"));

// A plugins row, so that links have somewhere to go and show in the workspace's openings.
void withPluginsRow(ShellWorld& world, const QString& folder)
{
    world.configure = [folder](ConfigurationLoadResult::Loaded& loaded) {
        auto plugins = std::make_shared<TabRow>(TabRowType::plugins);
        plugins->folderPath = std::optional(folder);
        auto rows = loaded.tabs.front()->rows.get();
        rows.push_back(plugins);
        loaded.tabs.front()->rows.set(rows);
        loaded.preferences->hasCompletedOnboarding.set(true);
    };
}

std::vector<QUrl> openedLinks(ShellWorld& world)
{
    return world.desktop.workspace().openedURLs();
}

TEST(StartUp, WithAccessibilityTheCoordinatorStartsAtOnceAndLinksAreHandledAsTheyCome)
{
    ShellWorld world;
    const QString folder = world.home.path(QStringLiteral("plugins"));
    withPluginsRow(world, folder);
    world.configure = [inner = world.configure](ConfigurationLoadResult::Loaded& loaded) {
        inner(loaded);
        loaded.preferences->hasCompletedOnboarding.set(false);
    };
    world.launch();
    world.settle();

    AppDelegate& delegate = world.scene->delegate();
    EXPECT_TRUE(world.onboarding.log.isEmpty());
    EXPECT_TRUE(world.preferences().hasCompletedOnboarding.get());
    EXPECT_GE(world.storage->saves, 1);
    ASSERT_NE(delegate.coordinator(), nullptr);
    EXPECT_TRUE(delegate.coordinator()->isStarted());
    EXPECT_TRUE(delegate.didStart());
    EXPECT_EQ(world.desktop.application().activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(world.desktop.updater().startCount(), 1);

    delegate.openURLs({moreLink, folderLink});
    const auto opened = openedLinks(world);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("xbarapp.com"));
    EXPECT_EQ(opened[1].toLocalFile(), folder);
}

TEST(StartUp, WithoutAccessibilityTheWizardComesFirstAndLinksWaitForItInOrder)
{
    ShellWorld world;
    const QString folder = world.home.path(QStringLiteral("plugins"));
    withPluginsRow(world, folder);
    world.desktop.windows().setTrusted(false);
    world.launch();
    world.settle();

    AppDelegate& delegate = world.scene->delegate();
    // Shown even though an earlier run completed onboarding: only the permission decides.
    EXPECT_EQ(world.onboarding.log, QStringList {QStringLiteral("show")});
    ASSERT_NE(delegate.coordinator(), nullptr);
    EXPECT_FALSE(delegate.coordinator()->isStarted());
    const int savesBefore = world.storage->saves;

    delegate.openURLs({moreLink});
    delegate.openURLs({folderLink});
    EXPECT_TRUE(openedLinks(world).empty());
    EXPECT_EQ(delegate.pendingOpenURLs().size(), 2);

    // Coming back to the application brings the wizard forward again.
    world.desktop.application().setActive(false);
    world.desktop.application().setActive(true);
    EXPECT_EQ(world.onboarding.log.last(), QStringLiteral("front"));

    world.desktop.windows().setTrusted(true);
    world.onboarding.complete();
    EXPECT_EQ(world.onboarding.log.last(), QStringLiteral("close"));
    EXPECT_TRUE(delegate.coordinator()->isStarted());
    EXPECT_TRUE(delegate.didStart());
    EXPECT_GT(world.storage->saves, savesBefore);
    EXPECT_TRUE(delegate.pendingOpenURLs().isEmpty());
    const auto opened = openedLinks(world);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("xbarapp.com"));
    EXPECT_EQ(opened[1].toLocalFile(), folder);

    // A second completion starts nothing twice and hands no link again.
    world.onboarding.complete();
    EXPECT_EQ(openedLinks(world).size(), 2u);
    EXPECT_EQ(world.desktop.shortcuts().handlerCount(), 1u);
}

TEST(StartUp, DrainingBeforeThereIsACoordinatorKeepsTheLinksAndSaysSo)
{
    ShellWorld world;
    LogCaptureSink sink;
    ScopedLogSink installed(sink);
    const ShellEnvironment environment = world.environment();
    AppDelegate delegate(environment,
        AppDelegate::Launch {.bootstrapModelContainer = {}, .makeConfigurationStorage = {}, .onboarding = world.onboarding,
            .showUpdatesManagedByInstaller = {}});

    delegate.openURLs({moreLink});
    delegate.drainPendingURLs();

    EXPECT_TRUE(sink.contains(QStringLiteral("coordinator"), LogType::error, QStringLiteral("drainPendingURLs без координатора")));
    EXPECT_FALSE(delegate.didStart());
    EXPECT_EQ(delegate.pendingOpenURLs(), QList<QUrl> {moreLink});
}

} // namespace
} // namespace lumenfly::test
