/*
 * Drives HotkeyService through a fake set of global shortcuts, where a key press is simulated by
 * calling press() with an identifier. The service registers once, and each press then runs from
 * the fake's subscriber list into the service, which writes a log line and calls onToggle if one
 * is set. The log sink has to be in place before the first press, because the counts include that
 * one.
 */
#include "shell/HotkeyService.h"
#include "shell/PanelShortcut.h"

#include "runtime/LogCaptureSink.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include <map>

namespace lumenfly {
namespace {

class FakeShortcuts final : public GlobalShortcuts {
public:
    Subscription onKeyDown(const ShortcutName& name, std::function<void()> handler) override
    {
        // The map creates the list on first use, so pressing an identifier nobody subscribed to
        // finds an empty list rather than failing.
        return handlers[name.identifier].add([handler = std::move(handler)] { handler(); });
    }
    std::optional<KeyShortcut> shortcut(const ShortcutName& name) const override { return name.defaultShortcut; }
    void setShortcut(const ShortcutName&, std::optional<KeyShortcut>) override { }
    std::optional<QString> refusal(const ShortcutName&) const override { return std::nullopt; }
    void setSuspended(bool) override {}

    void press(const QString& identifier) { handlers[identifier].notify(); }

private:
    std::map<QString, SubscriberList<>> handlers;
};

TEST(HotkeyServiceTest, TheShortcutIsAltTabUnlessRecorded)
{
    EXPECT_EQ(toggleLumenfly().identifier, "toggleLumenfly");
    EXPECT_EQ(toggleLumenfly().defaultShortcut, (KeyShortcut {.key = Qt::Key_Tab, .modifierFlags = ModifierFlag::option}));
    // Equal addresses show that the calls hand back one shared object, not a fresh copy.
    EXPECT_EQ(&toggleLumenfly(), &toggleLumenfly());
}

TEST(HotkeyServiceTest, EachKeyDownLogsAndTogglesWhileTheServiceLives)
{
    LogCaptureSink logs;
    ScopedLogSink scopedSink(logs);
    FakeShortcuts shortcuts;
    int toggles = 0;
    {
        HotkeyService service;
        service.registerKeyDown(shortcuts);
        // onToggle is still unset here: the press must be logged all the same and must not call
        // the empty function.
        shortcuts.press("toggleLumenfly");
        EXPECT_EQ(logs.withFormat("toggleLumenfly fired").size(), 1u);
        EXPECT_TRUE(logs.contains("hotkey", LogType::info, "toggleLumenfly fired"));

        service.onToggle = [&] { ++toggles; };
        shortcuts.press("toggleLumenfly");
        shortcuts.press("toggleLumenfly");
        EXPECT_EQ(toggles, 2);
    }
    // The subscription has to end with the service. This fourth press changes nothing: toggles
    // stays at 2 and the log at 3 lines, one for each earlier press.
    shortcuts.press("toggleLumenfly");
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(logs.withFormat("toggleLumenfly fired").size(), 3u);
}

} // namespace
} // namespace lumenfly
