#include "platform/UnavailableGlobalShortcuts.h"
#include "platform/UnavailableLoginItem.h"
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

TEST(UnavailableLoginItem, IsNeverFoundAndRefusesChangesWithAReason)
{
    UnavailableLoginItem item;
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
    for (const auto& answer : {item.registerItem(), item.unregisterItem()}) {
        ASSERT_FALSE(answer.has_value());
        EXPECT_TRUE(answer.error().contains(QStringLiteral("login items")));
    }
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
}

