#pragma once

#include <Qt>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace lumenfly {

// The panel's key presses turned into what its view code acts on: navigation keys with the
// modifiers held, and plain typed text. Keys meant for a text field or a web view are left to
// them. The decisions live here, apart from the widget, so they can be checked one event at a time.
// Main thread only.
class KeyboardCatcher {
public:
    enum class Key {
        returnKey,
        tab,
        space,
        deleteKey,
        escape,
        leftArrow,
        rightArrow,
        downArrow,
        upArrow,
        // Ctrl with a digit; digit0 does not exist on purpose, the 0 key is never taken.
        digit1,
        digit2,
        digit3,
        digit4,
        digit5,
        digit6,
        digit7,
        digit8,
        digit9,
    };
    // Shift, Ctrl (Command), Alt (Option) and Meta (Control) only.
    using Modifiers = Qt::KeyboardModifiers;
    using OnKey = std::function<void(Key, Modifiers)>;
    using OnText = std::function<void(const QString&)>;

    explicit KeyboardCatcher(OnKey onKey = {}, OnText onText = {});

    // Both at once, so closures capturing fresh view state take effect together.
    void setCallbacks(OnKey onKey, OnText onText);

    static std::optional<Key> keyEquivalent(const QKeyEvent& event);
    static Modifiers modifiers(const QKeyEvent& event);
    // `focusWidget` is what holds the focus in the catcher's window, if anything.
    std::optional<QString> typedText(const QKeyEvent& event, const QWidget* focusWidget) const;
    static bool hasNonTextCharacters(const QString& text);

    // Hands the event to a callback when it is a key or text; returns whether it is consumed.
    bool handleKey(const QKeyEvent& event, const QWidget* focusWidget);

private:
    OnKey onKey;
    OnText onText;
};

} // namespace lumenfly
