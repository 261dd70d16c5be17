/*
 * Sends synthetic key and mouse events to a shortcut recorder widget and checks what it stores,
 * what its field shows and when it stops recording. RecorderWorld joins the widget to a simulated
 * shortcut facility over simulated defaults, so a recorded combination can be read back from the
 * facility, from the defaults and from the field's text. One table test calls the static
 * translation from key event to shortcut without building a widget. The last test watches the
 * facility itself, which has to be suspended during a recording and working again once it ends.
 */
#include "settings/ShortcutRecorder.h"

#include "platform/sim/SimGlobalShortcuts.h"
#include "platform/sim/SimUserDefaults.h"
#include "runtime/Localization.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

using namespace lumenfly;

namespace {

// What a user's typing delivers to the widget with the keyboard focus.
void keyClick(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // sendEvent dispatches synchronously and takes no ownership, so the events can live on the
    // stack and the recorder has already reacted when this returns.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

// A button counts a click when the release lands inside it, hence the centre for both events.
void mouseClick(QWidget* widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // On a release the button is named as the cause but is no longer among the held ones, so the
    // held set is empty here and not for the press.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The names follow the keyboard's keys, the flags the application's own model: Qt's Control
// modifier is recorded as command and Qt's Meta as control. Mixing the two up swaps Ctrl and Super
// in the expected values.
constexpr ModifierFlags ctrl = ModifierFlag::command;
constexpr ModifierFlags alt = ModifierFlag::option;
constexpr ModifierFlags super = ModifierFlag::control;
constexpr ModifierFlags shift = ModifierFlag::shift;

// The recorder in a window of its own, beside a line edit that Tab would move the focus to.
class RecorderWorld {
public:
    RecorderWorld()
    {
        // Adding the recorder to the window's layout makes the window its parent and owner, so the
        // raw pointer below is for access and not for deletion.
        auto* layout = new QVBoxLayout(&window);
        recorder = new ShortcutRecorder(shortcuts, name, localization);
        layout->addWidget(recorder);
        layout->addWidget(new QLineEdit);
        window.show();
        window.activateWindow();
    }

    QString text(const char* key) const { return localization.localizedString(QString::fromUtf8(key)); }
    // Empty once the shortcut is cleared; before anything is recorded it is the default given with
    // the name.
    std::optional<KeyShortcut> stored() const { return shortcuts.shortcut(name); }
    QPushButton* field() const { return recorder->field(); }
    void startByClicking() const { mouseClick(field()); }

    SimUserDefaults defaults;
    SimGlobalShortcuts shortcuts {defaults};
    // Alt+Tab is the default, which is why the field shows it in a new world whose defaults are
    // empty.
    const ShortcutName name {QStringLiteral("toggleLumenfly"), KeyShortcut {Qt::Key_Tab, alt}};
    const Localization localization {[] { return QStringLiteral("en"); }};
    // Declared after the shortcuts, the name and the localization, so the window and the recorder
    // in it are destroyed before the objects the recorder was built from.
    QWidget window;
    ShortcutRecorder* recorder = nullptr;
};

} // namespace

TEST(ShortcutRecorderTest, RecordsTheNextCombinationWithAModifierIntoTheShortcuts)
{
    RecorderWorld world;
    EXPECT_EQ(world.field()->text(), QStringLiteral("Alt+Tab"));
    EXPECT_FALSE(world.recorder->refusalLabel()->isVisibleTo(&world.window));

    world.startByClicking();
    ASSERT_TRUE(world.recorder->isRecording());
    EXPECT_EQ(world.field()->text(), world.text("settings.general.hotkey.recording"));

    // Keys that make no global shortcut leave it recording and the shortcut as it was.
    keyClick(world.field(), Qt::Key_K);
    // Shift by itself is not enough of a modifier, and the press of Control arrives as a key of
    // its own that must not be taken for the key of the combination.
    keyClick(world.field(), Qt::Key_K, Qt::ShiftModifier);
    keyClick(world.field(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(world.recorder->isRecording());
    EXPECT_EQ(world.stored(), (KeyShortcut {Qt::Key_Tab, alt}));

    keyClick(world.field(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(world.recorder->isRecording());
    EXPECT_EQ(world.stored(), (KeyShortcut {Qt::Key_K, ctrl | alt}));
    EXPECT_EQ(world.field()->text(), QStringLiteral("Ctrl+Alt+K"));
    // Kept where the facility keeps it, under the shortcut's name.
    EXPECT_EQ(world.defaults.string(QStringLiteral("toggleLumenfly")), QStringLiteral("Ctrl+Alt+K"));
}

TEST(ShortcutRecorderTest, EscapeCancelsAndTabIsRecordedNotFollowed)
{
    RecorderWorld world;
    world.field()->setFocus();
    // Space on the focused field starts recording without the mouse. Escape then ends it and
    // leaves the stored Alt+Tab alone.
    keyClick(world.field(), Qt::Key_Space);
    ASSERT_TRUE(world.recorder->isRecording());
    keyClick(world.field(), Qt::Key_Escape);
    EXPECT_FALSE(world.recorder->isRecording());
    EXPECT_EQ(world.stored(), (KeyShortcut {Qt::Key_Tab, alt}));
    EXPECT_EQ(world.field()->text(), QStringLiteral("Alt+Tab"));

    keyClick(world.field(), Qt::Key_Return);
    ASSERT_TRUE(world.recorder->isRecording());
    // Qt reports Shift+Tab as Key_Backtab. The recorder has to store it as Tab with Shift, or the
    // shortcut would name a key that differs from the one shown.
    keyClick(world.field(), Qt::Key_Backtab, Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_EQ(world.stored(), (KeyShortcut {Qt::Key_Tab, super | shift}));
    EXPECT_EQ(world.field()->text(), QStringLiteral("Super+Shift+Tab"));
    // Had the key also been used for navigation, the focus would now be on the line edit.
    EXPECT_EQ(world.window.focusWidget(), world.field());
}

TEST(ShortcutRecorderTest, WhatAKeyPressRecords)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<KeyShortcut> recorded;
    };
    // A combination needs a key that is not itself a modifier, plus at least one modifier other
    // than Shift: F5 with Ctrl and Shift is recorded with both flags, while F5 with Shift gives
    // nothing.
    const Case cases[] = {
        {"Ctrl+Alt+K", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, KeyShortcut {Qt::Key_K, ctrl | alt}},
        {"Super+Space", Qt::Key_Space, Qt::MetaModifier, KeyShortcut {Qt::Key_Space, super}},
        {"Ctrl+Shift+F5", Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, KeyShortcut {Qt::Key_F5, ctrl | shift}},
        {"no modifier", Qt::Key_F5, Qt::NoModifier, std::nullopt},
        {"Shift alone", Qt::Key_F5, Qt::ShiftModifier, std::nullopt},
        {"a modifier key alone", Qt::Key_Alt, Qt::AltModifier, std::nullopt},
        {"Super key alone", Qt::Key_Super_L, Qt::MetaModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(ShortcutRecorder::shortcutOf(press), c.recorded);
    }
}

TEST(ShortcutRecorderTest, ShowsWhyTheSystemRefusesTheRecordedShortcutAndClears)
{
    RecorderWorld world;
    const KeyShortcut held {Qt::Key_K, ctrl | alt};
    const QString sentence = QStringLiteral("Another program holds this shortcut.");
    // The refusal is tied to this one combination, so Ctrl+Alt+J further down is accepted by the
    // same facility.
    world.shortcuts.setRefusal(held, sentence);

    world.startByClicking();
    keyClick(world.field(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    QLabel* refusal = world.recorder->refusalLabel();
    EXPECT_TRUE(refusal->isVisibleTo(&world.window));
    // The system's own sentence is inserted into the localized one, so the user reads the reason
    // and not just that it failed.
    EXPECT_EQ(refusal->text(), world.localization.localizedString(QStringLiteral("settings.general.hotkey.refused"), sentence));

    // Recording an accepted combination has to take the old refusal away, or it would seem to
    // concern the new shortcut.
    world.startByClicking();
    keyClick(world.field(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(refusal->isVisibleTo(&world.window));

    mouseClick(world.recorder->clearButton());
    // Clearing is stored as no shortcut at all; it does not fall back to the name's default
    // Alt+Tab.
    EXPECT_EQ(world.stored(), std::nullopt);
    EXPECT_EQ(world.field()->text(), world.text("settings.general.hotkey.none"));
    EXPECT_FALSE(world.recorder->clearButton()->isEnabled());
}

// The shortcuts in force would take their own keys before the recorder heard them: they rest while
// it records, whichever way the recording ends.
TEST(ShortcutRecorderTest, TheShortcutsRestWhileRecording)
{
    // The three endings are a recorded combination, a cancelled one and the recorder's destruction
    // in the middle of recording.
    const std::function<void(RecorderWorld&)> endings[] = {
        [](RecorderWorld& world) { keyClick(world.field(), Qt::Key_Tab, Qt::AltModifier); },
        [](RecorderWorld& world) { keyClick(world.field(), Qt::Key_Escape); },
        [](RecorderWorld& world) {
            // Deleting the child takes it out of its window, so the window does not delete it
            // again when the world ends.
            delete world.recorder;
            world.recorder = nullptr;
        },
    };
    for (const auto& end : endings) {
        RecorderWorld world;
        int fired = 0;
        // Declared after the world and the counter, so the subscription ends before the facility
        // and the integer its handler refers to.
        const Subscription listening = world.shortcuts.onKeyDown(world.name, [&] { ++fired; });
        world.startByClicking();
        EXPECT_TRUE(world.shortcuts.isSuspended());
        world.shortcuts.press(KeyShortcut {Qt::Key_Tab, alt});
        EXPECT_EQ(fired, 0);

        end(world);
        EXPECT_FALSE(world.shortcuts.isSuspended());
        // The first ending records Alt+Tab anew and the others leave it as it was, so the same
        // press has to fire after each: the counter goes from 0 to 1.
        world.shortcuts.press(KeyShortcut {Qt::Key_Tab, alt});
        EXPECT_EQ(fired, 1);
    }
}
