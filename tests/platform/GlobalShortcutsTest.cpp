#include "platform/GlobalShortcuts.h"
#include "platform/ShortcutRecordings.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimUserDefaults.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

constexpr auto command = ModifierFlag::command;
constexpr auto option = ModifierFlag::option;
constexpr auto control = ModifierFlag::control;
constexpr auto shift = ModifierFlag::shift;

const ShortcutName toggle {QStringLiteral("toggleLumenfly"), KeyShortcut {Qt::Key_Tab, option}};

} // namespace

// The text names the modifiers as Linux does, in one fixed order, and reads back to the same key.
TEST(KeyShortcutText, RoundTripsWithLinuxNames)
{
    struct Case {
        KeyShortcut shortcut;
        const char* text;
    };
    const Case cases[] = {
        {{Qt::Key_Tab, option}, "Alt+Tab"},
        {{Qt::Key_Space, command | shift}, "Ctrl+Shift+Space"},
        {{Qt::Key_K, shift | control | option | command}, "Ctrl+Alt+Super+Shift+K"},
        {{Qt::Key_K, control | option}, "Alt+Super+K"},
        {{Qt::Key_F5, 0}, "F5"},
        {{Qt::Key_Plus, command}, "Ctrl++"},
    };
    for (const auto& [shortcut, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shortcut.text(), QString::fromUtf8(text));
        EXPECT_EQ(KeyShortcut::fromText(QString::fromUtf8(text)), shortcut);
    }
}

TEST(KeyShortcutText, ReadsOtherSpellingsAndRefusesWhatNamesNoSingleKey)
{
    EXPECT_EQ(KeyShortcut::fromText(QStringLiteral("shift+alt+tab")), (KeyShortcut {Qt::Key_Tab, option | shift}));
    for (const char* bad : {"", "Ctrl+", "Alt+Tab, Ctrl+X", "Meta+K", "Ctrl+NoSuchKey", "Ctrl+Alt"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(KeyShortcut::fromText(QString::fromUtf8(bad)), std::nullopt);
    }
}

// No value: the default. An empty text: cleared by the user. Anything unreadable counts as no value.
TEST(ShortcutRecordings, ReadsAbsentClearedAndRecorded)
{
    struct Case {
        const char* name;
        std::optional<PValue> stored;
        std::optional<KeyShortcut> expected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, KeyShortcut {Qt::Key_Tab, option}},
        {"cleared", PValue(QString()), std::nullopt},
        {"recorded", PValue(QStringLiteral("Ctrl+Shift+Space")), KeyShortcut {Qt::Key_Space, command | shift}},
        {"unreadable text", PValue(QStringLiteral("Ctrl+")), KeyShortcut {Qt::Key_Tab, option}},
        {"not a text", PValue(42), KeyShortcut {Qt::Key_Tab, option}},
    };
    for (const auto& [name, stored, expected] : cases) {
        SCOPED_TRACE(name);
        SimUserDefaults defaults;
        if (stored)
            defaults.set(toggle.identifier, *stored);
        EXPECT_EQ(ShortcutRecordings(defaults).shortcut(toggle), expected);
    }
}

TEST(ShortcutRecordings, KeepsTheChoiceUnderTheIdentifier)
{
    SimUserDefaults defaults;
    ShortcutRecordings recordings(defaults);

    recordings.setShortcut(toggle, KeyShortcut {Qt::Key_Space, command | shift});
    EXPECT_EQ(defaults.string(QStringLiteral("toggleLumenfly")), QStringLiteral("Ctrl+Shift+Space"));

    recordings.setShortcut(toggle, std::nullopt);
    EXPECT_EQ(defaults.string(QStringLiteral("toggleLumenfly")), QString());
    EXPECT_EQ(recordings.shortcut(toggle), std::nullopt);
}

// The default works until the user records another shortcut; then only that one does.
TEST(SimGlobalShortcuts, DeliversTheCurrentShortcutToLiveHandlers)
{
    SimDesktop desktop;
    auto& shortcuts = desktop.shortcuts();
    int fired = 0;
    auto subscription = shortcuts.onKeyDown(toggle, [&] { ++fired; });
    EXPECT_EQ(shortcuts.handlerCount(), 1u);

    shortcuts.press({Qt::Key_Tab, option});
    shortcuts.press({Qt::Key_Tab, option | shift});
    EXPECT_EQ(fired, 1);

    const KeyShortcut recorded {Qt::Key_Space, command | shift};
    shortcuts.setShortcut(toggle, recorded);
    EXPECT_EQ(desktop.defaults().standard().string(toggle.identifier), QStringLiteral("Ctrl+Shift+Space"));
    shortcuts.press({Qt::Key_Tab, option});
    shortcuts.press(recorded);
    EXPECT_EQ(fired, 2);

    subscription.cancel();
    EXPECT_EQ(shortcuts.handlerCount(), 0u);
    shortcuts.press(recorded);
    EXPECT_EQ(fired, 2);
}

// A refusal belongs to the shortcut, not the name: recording another lifts it, and the refused
// shortcut works again once the other program lets it go.
TEST(SimGlobalShortcuts, ARefusedShortcutDeliversNothingAndSaysWhy)
{
    SimDesktop desktop;
    auto& shortcuts = desktop.shortcuts();
    int fired = 0;
    const auto subscription = shortcuts.onKeyDown(toggle, [&] { ++fired; });
    const KeyShortcut taken {Qt::Key_Tab, option};
    const KeyShortcut other {Qt::Key_K, command | option};
    const QString why = QStringLiteral("Another program, often the window manager, already uses Alt+Tab.");

    shortcuts.setRefusal(taken, why);
    shortcuts.press(taken);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(shortcuts.refusal(toggle), why);

    shortcuts.setShortcut(toggle, other);
    EXPECT_EQ(shortcuts.refusal(toggle), std::nullopt);
    shortcuts.press(other);
    EXPECT_EQ(fired, 1);
    shortcuts.setShortcut(toggle, std::nullopt);
    EXPECT_EQ(shortcuts.refusal(toggle), std::nullopt);

    shortcuts.setShortcut(toggle, taken);
    shortcuts.setRefusal(taken, std::nullopt);
    EXPECT_EQ(shortcuts.refusal(toggle), std::nullopt);
    shortcuts.press(taken);
    EXPECT_EQ(fired, 2);
}
