/*
 * These tests run the shell with its real settings window or its real onboarding wizard and work
 * them through their Qt widgets. One opens settings from the menu and then from the panel,
 * expecting a single window whose edits reach storage at once. The other starts without the
 * accessibility grant and walks the wizard to its end, checking at each stage whether the
 * coordinator has started. Both choose the real windows on ShellWorld before calling launch,
 * because the composition root is built from those choices.
 */
#include "ShellWorld.h"

#include "model/ConfigurationStore.h"
#include "panel/OverlayController.h"
#include "panel/OverlayView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/OnboardingCoordinator.h"
#include "settings/SettingsScene.h"
#include "shell/AppDelegate.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OnboardingWindowPresenter.h"
#include "settings/LocalizedTitleWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Hidden windows do not count, so a closed settings window is not mistaken for a second one.
// Windows with a parent are skipped because findChildren already reaches them through that parent,
// and their scenes would be counted twice.
std::vector<SettingsScene*> shownSettings()
{
    std::vector<SettingsScene*> found;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parentWidget() && window->isVisible())
            for (SettingsScene* scene : window->findChildren<SettingsScene*>())
                if (scene->isVisible())
                    found.push_back(scene);
    return found;
}

// The key is the button's object name. A disabled button ignores click without a word, hence the
// check first. A failed assertion leaves only this function, and the calling test goes on.
void click(QWidget& window, const char* key)
{
    auto* button = window.findChild<QAbstractButton*>(QString::fromUtf8(key));
    ASSERT_NE(button, nullptr) << key;
    ASSERT_TRUE(button->isEnabled()) << key;
    button->click();
}

} // namespace

TEST(SettingsWindowTest, TheMenuAndThePanelOpenOneSettingsWindowWhoseEditsAreSavedAtOnce)
{
    ShellWorld world;
    world.hasSettingsWindow = true;
    QStringList calls;
    world.onStorageCall = [&](const QString& call) { calls << call; };
    world.launch();
    world.settle();

    const Menu menu = world.root->scene().menu();
    const auto settings = std::ranges::find(menu.items, QStringLiteral("menubar.settings"), &MenuItem::identifier);
    ASSERT_NE(settings, menu.items.end());
    ASSERT_TRUE(settings->isEnabled);
    // Running the handler directly does what choosing the item would do, without showing a menu.
    settings->handler();
    world.settle();
    ASSERT_EQ(shownSettings().size(), 1u);

    auto* general = shownSettings().front()->findChild<GeneralSettingsView*>();
    ASSERT_NE(general, nullptr);
    // Launching has already loaded the configuration, so the list is emptied to leave only what
    // the toggle causes. The comparison then demands exactly one save, made during the click,
    // since nothing settles in between.
    calls.clear();
    general->typeToSearchToggle()->click();
    EXPECT_TRUE(world.preferences().typeToSearch.get());
    EXPECT_EQ(calls, QStringList {QStringLiteral("configuration.save")});

    // The panel's own settings button brings up the same window, not a second one.
    world.root->coordinator().toggle();
    world.settle();
    OverlayView* panel = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* view = window->isVisible() ? window->findChild<OverlayView*>() : nullptr)
            panel = view;
    ASSERT_NE(panel, nullptr);
    panel->controller().openSettingsWindow();
    world.settle();
    EXPECT_EQ(shownSettings().size(), 1u);
}

TEST(SettingsWindowTest, TheWizardShownForMissingAccessibilityStartsTheApplicationOnceFinished)
{
    ShellWorld world;
    world.desktop.windows().setTrusted(false);
    world.makeOnboarding = [](const ShellEnvironment& environment) { return std::make_unique<OnboardingWindowPresenter>(environment); };
    world.launch();
    world.settle();

    // The cast holds because the factory above made this very type. The composition root owns the
    // presenter, so the reference is good for as long as the root lives.
    auto& presenter = static_cast<OnboardingWindowPresenter&>(*world.realOnboarding);
    ASSERT_NE(presenter.window(), nullptr);
    EXPECT_TRUE(presenter.window()->isVisible());
    EXPECT_FALSE(world.root->delegate().coordinator()->isStarted());

    click(*presenter.window(), "onboarding.welcome.start");
    EXPECT_EQ(presenter.coordinator()->step.get(), OnboardingCoordinator::Step::accessibility);
    // The grant reaches the wizard through the permissions' poll; the page then moves on by itself.
    world.desktop.windows().setTrusted(true);
    world.settle(2);
    ASSERT_EQ(presenter.coordinator()->step.get(), OnboardingCoordinator::Step::screenRecording);
    EXPECT_FALSE(world.root->delegate().coordinator()->isStarted());

    // Screen Recording is granted and the recent documents readable: this page finishes.
    click(*presenter.window(), "onboarding.finish");
    // Finishing starts the coordinator and drops the window within the click, while didStart is
    // checked only after settling.
    EXPECT_TRUE(world.root->delegate().coordinator()->isStarted());
    EXPECT_TRUE(world.preferences().hasCompletedOnboarding.get());
    EXPECT_EQ(presenter.window(), nullptr);
    world.settle();
    EXPECT_TRUE(world.root->delegate().didStart());
}
