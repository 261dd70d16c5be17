#include "rowviews/KeyboardCatcher.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace lumenfly {
namespace {

constexpr Qt::KeyboardModifiers passedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isTextField(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* comboBox = qobject_cast<const QComboBox*>(widget);
    return comboBox && comboBox->isEditable();
}

// The web view's focus sits on an inner widget of the engine, so its ancestors are searched; by
// class name, so that this library need not link the engine.
bool isInsideWebView(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->inherits("QWebEngineView"))
            return true;
    }
    return false;
}

// What the key types with Alt taken away. On X11 text() may carry what the layout's Alt level
// composes, while key() is the key's own character: upper-case for letters, the shifted symbol
// for the others. So letters are lower-cased unless Shift is held, as Shift still counts.
QString textIgnoringAlt(const QKeyEvent& event)
{
    const int key = event.key();
    if (key <= 0 || key >= Qt::Key_Escape)
        return {};
    const char32_t character = char32_t(key);
    const QString text = QString::fromUcs4(&character, 1);
    return event.modifiers().testFlag(Qt::ShiftModifier) ? text : text.toLower();
}

} // namespace

KeyboardCatcher::KeyboardCatcher(OnKey onKey, OnText onText) : onKey(std::move(onKey)), onText(std::move(onText)) {}

void KeyboardCatcher::setCallbacks(OnKey newOnKey, OnText newOnText)
{
    onKey = std::move(newOnKey);
    onText = std::move(newOnText);
}

std::optional<KeyboardCatcher::Key> KeyboardCatcher::keyEquivalent(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Key::returnKey;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return Key::tab;
    case Qt::Key_Space:
        return Key::space;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return Key::deleteKey;
    case Qt::Key_Escape:
        return Key::escape;
    case Qt::Key_Left:
        return Key::leftArrow;
    case Qt::Key_Right:
        return Key::rightArrow;
    case Qt::Key_Down:
        return Key::downArrow;
    case Qt::Key_Up:
        return Key::upArrow;
    default:
        break;
    }
    if (event.key() >= Qt::Key_1 && event.key() <= Qt::Key_9 && event.modifiers().testFlag(Qt::ControlModifier))
        return Key(int(Key::digit1) + event.key() - Qt::Key_1);
    return std::nullopt;
}

KeyboardCatcher::Modifiers KeyboardCatcher::modifiers(const QKeyEvent& event)
{
    return event.modifiers() & passedModifiers;
}

std::optional<QString> KeyboardCatcher::typedText(const QKeyEvent& event, const QWidget* focusWidget) const
{
    if (!onText)
        return std::nullopt;
    // Ctrl and Meta chords belong to shortcuts.
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return std::nullopt;
    if (isTextField(focusWidget) || isInsideWebView(focusWidget))
        return std::nullopt;
    const QString text = event.modifiers().testFlag(Qt::AltModifier) ? textIgnoringAlt(event) : event.text();
    if (text.isEmpty() || hasNonTextCharacters(text))
        return std::nullopt;
    return text;
}

// The private-use range U+F700 to U+F8FF is where some systems put function and cursor keys.
bool KeyboardCatcher::hasNonTextCharacters(const QString& text)
{
    for (const char32_t scalar : text.toUcs4()) {
        if (scalar >= 0xF700 && scalar <= 0xF8FF)
            return true;
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

bool KeyboardCatcher::handleKey(const QKeyEvent& event, const QWidget* focusWidget)
{
    // Held Space or Escape would otherwise open and close things in a flicker.
    if (event.isAutoRepeat() && (event.key() == Qt::Key_Space || event.key() == Qt::Key_Escape))
        return true;
    // The callbacks are copied first: one may rebuild the view that owns this catcher.
    if (const std::optional<Key> key = keyEquivalent(event)) {
        if (const OnKey callback = onKey)
            callback(*key, modifiers(event));
        return true;
    }
    if (const std::optional<QString> text = typedText(event, focusWidget)) {
        const OnText callback = onText;
        callback(*text);
        return true;
    }
    return false;
}

} // namespace lumenfly
