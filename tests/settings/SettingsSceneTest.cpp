/*
 * Checks the settings window as a whole: which tab it opens on, how that choice is stored, when a
 * storage banner appears and what a language change does to an open window. The world supplies the
 * fake defaults and the configuration load state, and a scene built from its context reads both.
 * Tabs are identified by object name, which does not change with the language, while labels and
 * banner text are compared with the world's own translations.
 */
#include "settings/SettingsScene.h"

#include "ui/LocalizedRoot.h"

#include "settings/SettingsWorld.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

using Load = SettingsWorldOptions::Load;

QString shownPane(const SettingsScene& scene)
{
    return scene.tabs()->currentWidget()->objectName();
}

// Reads the defaults directly instead of asking the scene, so it also works after the window is
// gone. It gives nullopt while nothing is stored.
std::optional<QString> storedPane(SettingsWorld& world)
{
    return world.desktop.defaults().standard().string(SettingsScene::selectedTabKey);
}

// Selects a tab by its tag, not its position. A tag that matches no tab leaves the selection as it
// was.
void choosePane(SettingsScene& scene, const char* tag)
{
    for (int index = 0; index < scene.tabs()->count(); ++index)
        if (scene.tabs()->widget(index)->objectName() == QLatin1String(tag))
            scene.tabs()->setCurrentIndex(index);
}

QStringList tabLabels(const SettingsScene& scene)
{
    QStringList labels;
    for (int index = 0; index < scene.tabs()->count(); ++index)
        labels << scene.tabs()->tabText(index);
    return labels;
}

// Looks the labels up on every call, so the result follows the world's current language. The order
// is the expected tab order.
QStringList expectedTabLabels(const SettingsWorld& world)
{
    return {world.text("settings.tab.general"), world.text("settings.tab.appearance"), world.text("settings.tab.permissions"),
        world.text("settings.tab.clipboard")};
}

// Call this only when the scene has a banner, since the pointer is used unchecked.
QString bannerText(const SettingsScene& scene)
{
    return scene.banner()->findChild<QLabel*>(QStringLiteral("storageBannerText"))->text();
}

} // namespace

TEST(SettingsSceneTest, TheChosenPaneIsRememberedForTheNextWindow)
{
    SettingsWorld world;
    {
        SettingsScene scene(world.context, world.callbacks);
        EXPECT_EQ(shownPane(scene), QStringLiteral("general"));
        EXPECT_EQ(storedPane(world), std::nullopt) << "building writes nothing";
        EXPECT_EQ(tabLabels(scene), expectedTabLabels(world));

        choosePane(scene, "permissions");
        EXPECT_EQ(storedPane(world), QStringLiteral("permissions"));
    }
    // Closing the window keeps the choice.
    EXPECT_EQ(storedPane(world), QStringLiteral("permissions"));
    // The first scene was destroyed with its scope, so this one can learn of the choice only
    // through the world they share.
    SettingsScene again(world.context, world.callbacks);
    EXPECT_EQ(shownPane(again), QStringLiteral("permissions"));
    EXPECT_EQ(storedPane(world), QStringLiteral("permissions"));
}

TEST(SettingsSceneTest, AStoredTagNamingNoPaneShowsTheGeneralPaneAndStaysStored)
{
    SettingsWorld world;
    // A tag that matches none of the tabs, stored before the scene is built.
    world.desktop.defaults().standard().set(SettingsScene::selectedTabKey, PValue(QStringLiteral("advanced")));
    {
        SettingsScene scene(world.context, world.callbacks);
        EXPECT_EQ(shownPane(scene), QStringLiteral("general"));
        // Falling back to the general pane must not overwrite the stored tag, neither while the
        // window is open nor, as checked below, after it closes.
        EXPECT_EQ(storedPane(world), QStringLiteral("advanced"));
    }
    EXPECT_EQ(storedPane(world), QStringLiteral("advanced"));
}

TEST(SettingsSceneTest, ABannerSaysWhyTheConfigurationCannotBeSaved)
{
    struct BannerCase {
        const char* name;
        Load load;
        // Null means that no banner is expected for this load state.
        const char* textKey;
    };
    const BannerCase cases[] = {
        {"saving allowed", Load::tabs, nullptr},
        {"fresh installation", Load::missing, nullptr},
        {"corrupt file", Load::unreadable, "settings.storage.corrupt"},
        {"newer schema", Load::futureSchema, "settings.storage.futureSchema"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWorld world({.load = c.load});
        SettingsScene scene(world.context, world.callbacks);
        if (!c.textKey) {
            EXPECT_EQ(scene.banner(), nullptr);
            continue;
        }
        ASSERT_NE(scene.banner(), nullptr);
        EXPECT_EQ(bannerText(scene), world.text(c.textKey));
        // The banner leaves the choice of the starting pane alone.
        EXPECT_EQ(shownPane(scene), QStringLiteral("general"));
    }
}

TEST(SettingsSceneTest, AnOpenWindowFollowsTheInterfaceLanguage)
{
    // This load state produces a banner, so its translation can be checked along with the tab
    // labels.
    SettingsWorld world({.load = Load::futureSchema});
    LocalizedRoot root(world.notifications, world.localization, [&] { return new SettingsScene(world.context, world.callbacks); });
    // Asks the root for its content each time instead of keeping a pointer, because a scene held
    // from before the language change may have been replaced and deleted.
    const auto scene = [&] { return static_cast<SettingsScene*>(root.content()); };
    choosePane(*scene(), "clipboard");
    const QStringList english = tabLabels(*scene());
    const QString englishBanner = bannerText(*scene());

    world.switchLanguage(AppLanguage::de);
    // Deferred deletions normally wait for the event loop, which does not run here, so they are
    // carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(root.languageCode(), QStringLiteral("de"));
    EXPECT_EQ(tabLabels(*scene()), expectedTabLabels(world));
    // The check above takes both sides from the current language and would pass even if nothing
    // had changed. Comparing with the saved English labels proves that the text really switched.
    EXPECT_NE(tabLabels(*scene()), english);
    EXPECT_EQ(bannerText(*scene()), world.text("settings.storage.futureSchema"));
    EXPECT_NE(bannerText(*scene()), englishBanner);
    // The pane chosen before the switch must still be showing, and not the general pane a fresh
    // window starts with.
    EXPECT_EQ(shownPane(*scene()), QStringLiteral("clipboard"));
    EXPECT_EQ(storedPane(world), QStringLiteral("clipboard"));
}
