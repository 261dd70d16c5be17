/*
 * Runs the whole application inside the test process on an X display and reads the permission
 * marks and their note from the real settings widgets. It waits for the coordinator to start,
 * opens the settings through the menu entry's own handler, then picks the pane by a mark it holds.
 * What depends on the event loop is polled with spinUntil under a time limit. Expected texts come
 * from Localization, so the session's language doesn't matter.
 */
#include "X11Session.h"
#include "Screenshot.h"

#include "app/LumenflyApplication.h"
#include "model/Menu.h"
#include "runtime/Localization.h"
#include "settings/SettingsScene.h"
#include "shell/ApplicationScene.h"
#include "shell/AppDelegate.h"
#include "shell/LumenflyCoordinator.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Gives null until a visible window holding a SettingsScene is exposed, so a caller can poll it.
// The window handle is checked first because a widget has none before its native window is made.
SettingsScene* openSettingsScene()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            if (auto* scene = window->findChild<SettingsScene*>(); scene && window->windowHandle() && window->windowHandle()->isExposed())
                return scene;
    return nullptr;
}

} // namespace

// On an X server the permissions pane shows what the running application really has: every mark
// granted, as the note under them says.
TEST(PermissionsOnX11, ThePaneShowsEveryPermissionGrantedAsItsNoteSays)
{
    if (!X11Session::current().server)
        GTEST_SKIP() << "no Xvfb and openbox on this machine";
    auto application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* coordinator = application->scene().delegate().coordinator();
            return coordinator && coordinator->isStarted();
        },
        20s));

    // Kept in a local because entry points into its items until the handler has run.
    const Menu menu = application->scene().menu();
    const auto entry = std::ranges::find(menu.items, QStringLiteral("menubar.settings"), &MenuItem::identifier);
    ASSERT_NE(entry, menu.items.end());
    entry->handler();
    SettingsScene* scene = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (scene = openSettingsScene()) != nullptr; }, 10s));
    QWidget* pane = nullptr;
    // Found by content, so the order of the tabs doesn't matter; with no match pane stays null and
    // the assertion below ends the test.
    for (int index = 0; index < scene->tabs()->count(); ++index)
        if (scene->tabs()->widget(index)->findChild<QWidget*>(QStringLiteral("screenRecordingMark")))
            pane = scene->tabs()->widget(index);
    ASSERT_NE(pane, nullptr);
    scene->tabs()->setCurrentWidget(pane);

    // On X11 the pane is in the session's language; the marks are the same in every language.
    const QString granted = Localization().localizedString(QStringLiteral("settings.permissions.granted"));
    for (const char* name : {"accessibilityMark", "screenRecordingMark", "fullDiskAccessMark"}) {
        SCOPED_TRACE(name);
        auto* mark = pane->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(mark, nullptr);
        // Polled, so a text set a few event loop turns later still counts.
        EXPECT_TRUE(spinUntil([&] { return mark->text() == granted; }, 5s)) << mark->text().toStdString();
    }

    auto* note = pane->findChild<QLabel*>(QStringLiteral("permissionsNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), Localization().localizedString(QStringLiteral("settings.permissions.note")));

    // For people to look at.
    saveScreenshot(QStringLiteral("permissions-on-x11.png"));
    application.reset();
}

} // namespace lumenfly::test
