#include "platform/UnavailableGlobalShortcuts.h"
#include "platform/sim/SimUserDefaults.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

const ShortcutName toggle {QStringLiteral("toggleLumenfly"), KeyShortcut {Qt::Key_Tab, ModifierFlag::option}};

} // namespace

TEST(UnavailableGlobalShortcuts, KeepsRecordingsButDeliversNothing)
{
    SimUserDefaults defaults;
    UnavailableGlobalShortcuts shortcuts(defaults);
    auto subscription = shortcuts.onKeyDown(toggle, [] { FAIL() << "no key-down on this system"; });

    EXPECT_EQ(shortcuts.shortcut(toggle), toggle.defaultShortcut);
    shortcuts.setShortcut(toggle, KeyShortcut {Qt::Key_K, ModifierFlag::control | ModifierFlag::option});
    EXPECT_EQ(UnavailableGlobalShortcuts(defaults).shortcut(toggle), (KeyShortcut {Qt::Key_K, ModifierFlag::control | ModifierFlag::option}));
}

// A settings pane shows why the shortcut does nothing, naming it; with no shortcut there is no why.
TEST(UnavailableGlobalShortcuts, RefusesEveryShortcutNamingIt)
{
    SimUserDefaults defaults;
    UnavailableGlobalShortcuts shortcuts(defaults);
    const auto refusal = shortcuts.refusal(toggle);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(QStringLiteral("Alt+Tab"))) << refusal->toStdString();

    shortcuts.setShortcut(toggle, std::nullopt);
    EXPECT_EQ(shortcuts.refusal(toggle), std::nullopt);
}

