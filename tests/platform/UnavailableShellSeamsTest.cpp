/*
 * Checks global shortcuts where none can be delivered: recordings are stored in and read back from
 * the user defaults, while a refusal text explains why the shortcut does nothing.
 */
#include "platform/UnavailableGlobalShortcuts.h"
#include "platform/sim/SimUserDefaults.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

// Option is the modifier the refusal texts below show as Alt.
const ShortcutName toggle {QStringLiteral("toggleLumenfly"), KeyShortcut {Qt::Key_Tab, ModifierFlag::option}};

} // namespace

TEST(UnavailableGlobalShortcuts, KeepsRecordingsButDeliversNothing)
{
    SimUserDefaults defaults;
    UnavailableGlobalShortcuts shortcuts(defaults);
    auto subscription = shortcuts.onKeyDown(toggle, [] { FAIL() << "no key-down on this system"; });

    EXPECT_EQ(shortcuts.shortcut(toggle), toggle.defaultShortcut);
    shortcuts.setShortcut(toggle, KeyShortcut {Qt::Key_K, ModifierFlag::control | ModifierFlag::option});
    // A second object over the same defaults reads the recording back, so it was stored there and
    // not just held by the first.
    EXPECT_EQ(UnavailableGlobalShortcuts(defaults).shortcut(toggle), (KeyShortcut {Qt::Key_K, ModifierFlag::control | ModifierFlag::option}));
}

// A settings pane shows why the shortcut does nothing, naming it, in the interface language as it
// is when asked; with no shortcut there is no why.
TEST(UnavailableGlobalShortcuts, RefusesEveryShortcutNamingIt)
{
    SimUserDefaults defaults;
    QString language = QStringLiteral("en");
    UnavailableGlobalShortcuts shortcuts(defaults, Localization([&language] { return language; }));
    EXPECT_EQ(shortcuts.refusal(toggle), QStringLiteral("Global shortcuts need an X11 session, so Alt+Tab does nothing here."));
    language = QStringLiteral("de");
    EXPECT_EQ(shortcuts.refusal(toggle), QStringLiteral("Globale Tastenkürzel brauchen eine X11-Sitzung, daher bewirkt Alt+Tab hier nichts."));

    // Clearing leaves no shortcut at all; the default does not come back, or the refusal would
    // name Alt+Tab again.
    shortcuts.setShortcut(toggle, std::nullopt);
    EXPECT_EQ(shortcuts.refusal(toggle), std::nullopt);
}

