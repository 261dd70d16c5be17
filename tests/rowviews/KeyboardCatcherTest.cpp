/*
 * Checks which key presses are turned into callbacks and which are left for other widgets. The
 * first tests call the catcher directly with a made-up event and a focus widget; the later ones
 * put a KeyboardCatcherView in a window and send events through QApplication, so that interception
 * on the way to other widgets is exercised too. Delivered collects what the callbacks receive and
 * KeyRecorder what gets past them, and a press should normally show up in just one of the two.
 */
#include "rowviews/KeyboardCatcher.h"
#include "rowviews/KeyboardCatcherView.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <optional>
#include <vector>

// Stands in for the web engine's view, which the catcher recognises by class name only.
class QWebEngineView : public QWidget {
    Q_OBJECT
};

using namespace lumenfly;
using Key = KeyboardCatcher::Key;

namespace {

// The callbacks capture this object's address, so it must stay in place and outlive the catcher
// that holds them. The tests declare it before the catcher or the window for that reason.
struct Delivered {
    std::vector<std::pair<Key, KeyboardCatcher::Modifiers>> keys;
    std::vector<QString> texts;

    KeyboardCatcher::OnKey onKey()
    {
        return [this](Key key, KeyboardCatcher::Modifiers modifiers) { keys.emplace_back(key, modifiers); };
    }
    KeyboardCatcher::OnText onText()
    {
        return [this](const QString& text) { texts.push_back(text); };
    }
};

QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}, bool isRepeat = false)
{
    // Returned as a temporary so that the event is built directly in the caller's variable, with
    // no copy of a QKeyEvent needed.
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text, isRepeat);
}

// Records what gets past the catcher.
class KeyRecorder final : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<int> keys;

protected:
    // Leaves the event accepted, so a recorded press does not travel on to the parent widget and
    // get counted elsewhere.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

} // namespace

TEST(KeyboardCatcher, MapsNavigationKeysAndTypedTextAndPassesTheRestOn)
{
    const auto none = Qt::NoModifier;
    // An empty expectedKey together with an empty expectedText means the press must be passed on.
    // No case expects both a key and a text.
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers held;
        QString text;
        std::optional<Key> expectedKey;
        // What the callback should receive, which can differ from what was held: the keypad flag
        // is dropped, so Ctrl with keypad 9 arrives as Ctrl alone.
        KeyboardCatcher::Modifiers expectedModifiers;
        std::optional<QString> expectedText;
    };
    // Return, Tab and Escape carry control characters as text yet must arrive as keys. Digits 1 to
    // 9 are keys with Ctrl and text without it; 0 is never a key. With Alt held, the composed
    // character is replaced by the key's own: 0xBE on the 3 key delivers "3", and Shift decides
    // between "A" and "a". An accented letter typed without Alt is kept. One unsuitable character
    // rejects the whole text, as with "a" followed by 0xF704.
    const Case cases[] = {
        {"Return", Qt::Key_Return, none, "\r", Key::returnKey, none, {}},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", Key::returnKey, none, {}},
        {"Tab", Qt::Key_Tab, none, "\t", Key::tab, none, {}},
        {"Shift-Tab", Qt::Key_Backtab, Qt::ShiftModifier, {}, Key::tab, Qt::ShiftModifier, {}},
        {"Space", Qt::Key_Space, none, " ", Key::space, none, {}},
        {"Backspace", Qt::Key_Backspace, none, "\b", Key::deleteKey, none, {}},
        {"Delete", Qt::Key_Delete, none, "\x7f", Key::deleteKey, none, {}},
        {"Escape", Qt::Key_Escape, none, "\x1b", Key::escape, none, {}},
        {"Super-Left", Qt::Key_Left, Qt::MetaModifier, {}, Key::leftArrow, Qt::MetaModifier, {}},
        {"Right", Qt::Key_Right, none, {}, Key::rightArrow, none, {}},
        {"Alt-Shift-Down", Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier, {}, Key::downArrow,
            Qt::AltModifier | Qt::ShiftModifier, {}},
        {"keypad Up", Qt::Key_Up, Qt::KeypadModifier, {}, Key::upArrow, none, {}},
        {"Ctrl-3", Qt::Key_3, Qt::ControlModifier, "3", Key::digit3, Qt::ControlModifier, {}},
        {"Ctrl-1", Qt::Key_1, Qt::ControlModifier, "1", Key::digit1, Qt::ControlModifier, {}},
        {"Ctrl-9 on the keypad", Qt::Key_9, Qt::ControlModifier | Qt::KeypadModifier, "9", Key::digit9,
            Qt::ControlModifier, {}},
        {"Ctrl-0", Qt::Key_0, Qt::ControlModifier, "0", {}, none, {}},
        {"Ctrl-A", Qt::Key_A, Qt::ControlModifier, "\x01", {}, none, {}},
        {"Super-A", Qt::Key_A, Qt::MetaModifier, "a", {}, none, {}},
        {"3", Qt::Key_3, none, "3", {}, none, "3"},
        {"0", Qt::Key_0, none, "0", {}, none, "0"},
        {"a", Qt::Key_A, none, "a", {}, none, "a"},
        {"Shift-A", Qt::Key_A, Qt::ShiftModifier, "A", {}, none, "A"},
        {"Alt-3 composing a fraction", Qt::Key_3, Qt::AltModifier, QString(QChar(0xBE)), {}, none, "3"},
        {"Alt-E composing an accent", Qt::Key_E, Qt::AltModifier, QString(QChar(0xE9)), {}, none, "e"},
        {"Alt-Shift-A", Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier, QString(QChar(0xC5)), {}, none, "A"},
        {"Alt-F1", Qt::Key_F1, Qt::AltModifier, {}, {}, none, {}},
        {"e acute", Qt::Key_Eacute, none, QString(QChar(0xE9)), {}, none, QString(QChar(0xE9))},
        {"emoji", 0, none, QString::fromUtf8("\xF0\x9F\x98\x80"), {}, none, QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"Home", Qt::Key_Home, none, {}, {}, none, {}},
        {"End", Qt::Key_End, none, {}, {}, none, {}},
        {"Page Up", Qt::Key_PageUp, none, {}, {}, none, {}},
        {"Page Down", Qt::Key_PageDown, none, {}, {}, none, {}},
        {"F1", Qt::Key_F1, none, {}, {}, none, {}},
        {"F12", Qt::Key_F12, none, {}, {}, none, {}},
        {"bell character", 0, none, "\x07", {}, none, {}},
        {"function-key private use", 0, none, QString("a") + QChar(0xF704), {}, none, {}},
        {"zero-width space", 0, none, QString(QChar(0x200B)), {}, none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh collector and catcher for each case keep the counts below from including earlier
        // presses.
        Delivered delivered;
        KeyboardCatcher catcher(delivered.onKey(), delivered.onText());
        const QKeyEvent event = press(c.key, c.held, c.text);
        // The return value says whether the press was consumed, so it must be true exactly when
        // something was delivered.
        EXPECT_EQ(catcher.handleKey(event, nullptr), c.expectedKey || c.expectedText);
        if (c.expectedKey) {
            // Asserted rather than expected, because the next lines index the first element.
            ASSERT_EQ(delivered.keys.size(), 1u);
            EXPECT_EQ(delivered.keys[0].first, *c.expectedKey);
            EXPECT_EQ(delivered.keys[0].second, c.expectedModifiers);
        } else {
            EXPECT_TRUE(delivered.keys.empty());
        }
        if (c.expectedText)
            EXPECT_EQ(delivered.texts, std::vector<QString> {*c.expectedText});
        else
            EXPECT_TRUE(delivered.texts.empty());
    }
}

TEST(KeyboardCatcher, TextFieldsAndWebViewsKeepTheirTypingButNotTheNavigationKeys)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editableCombo = new QComboBox;
    editableCombo->setEditable(true);
    QWebEngineView* webView = new QWebEngineView;
    // Only its parent ties this plain widget to the web view, so the check has to look at the
    // ancestors of the focused widget, not just at the widget itself.
    auto* insideWebView = new QWidget(webView);
    struct Case {
        const char* name;
        QWidget* focus;
        bool isTextTaken;
    };
    // The last column is true where typed text may be taken. A combo box counts as a text field
    // only when it is editable.
    const Case cases[] = {
        {"nothing focused", nullptr, true},
        {"line edit", new QLineEdit, false},
        {"text edit", new QTextEdit, false},
        {"plain text edit", new QPlainTextEdit, false},
        {"spin box", new QSpinBox, false},
        {"editable combo box", editableCombo, false},
        {"combo box", new QComboBox, true},
        {"button", new QPushButton, true},
        {"web view", webView, false},
        {"widget inside a web view", insideWebView, false},
    };
    for (const Case& c : cases) {
        // Adding the inner widget to the layout would reparent it to the window and take it out of
        // the web view, which would empty its case of meaning.
        if (c.focus && c.focus != insideWebView)
            layout->addWidget(c.focus);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Delivered delivered;
        KeyboardCatcher catcher(delivered.onKey(), delivered.onText());
        const QKeyEvent typed = press(Qt::Key_X, Qt::NoModifier, "x");
        // Asks only for the text that would be taken and delivers nothing, so the single key
        // counted below comes from the arrow.
        EXPECT_EQ(catcher.typedText(typed, c.focus).has_value(), c.isTextTaken);
        const QKeyEvent arrow = press(Qt::Key_Left);
        // Navigation keys are consumed whatever has the focus, including the text fields.
        EXPECT_TRUE(catcher.handleKey(arrow, c.focus));
        EXPECT_EQ(delivered.keys.size(), 1u);
    }
}

TEST(KeyboardCatcher, HeldSpaceOrEscapeDeliversOnlyTheFirstPress)
{
    struct Case {
        int key;
        QString text;
        size_t keysDelivered;
    };
    // One press and two repeats are sent. Space and Escape deliver 1 key, whereas an arrow
    // delivers all 3 so that holding it keeps moving.
    const Case cases[] = {{Qt::Key_Space, " ", 1}, {Qt::Key_Escape, "\x1b", 1}, {Qt::Key_Down, {}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Delivered delivered;
        KeyboardCatcher catcher(delivered.onKey(), delivered.onText());
        const QKeyEvent first = press(c.key, Qt::NoModifier, c.text);
        const QKeyEvent repeat = press(c.key, Qt::NoModifier, c.text, true);
        EXPECT_TRUE(catcher.handleKey(first, nullptr));
        EXPECT_TRUE(catcher.handleKey(repeat, nullptr)) << "a swallowed repeat is still consumed";
        EXPECT_TRUE(catcher.handleKey(repeat, nullptr));
        EXPECT_EQ(delivered.keys.size(), c.keysDelivered);
    }
}

TEST(KeyboardCatcher, WithoutATextCallbackTypedKeysPassOn)
{
    Delivered delivered;
    QWidget window;
    auto* recorder = new KeyRecorder(&window);
    // The empty second callback means there is nobody to give typed text to, so the press must not
    // be swallowed.
    auto* catcherView = new KeyboardCatcherView(delivered.onKey(), {}, &window);
    window.show();
    QKeyEvent typed = press(Qt::Key_A, Qt::NoModifier, "a");
    // Sent to the recorder, not to the catcher: the view has to notice keys on their way to other
    // widgets.
    QApplication::sendEvent(recorder, &typed);
    EXPECT_EQ(recorder->keys, std::vector<int> {Qt::Key_A});

    // Callbacks can be replaced while the view is in use. The recorder's count then stays at 1,
    // which shows that the second press was consumed.
    catcherView->setCallbacks(delivered.onKey(), delivered.onText());
    QApplication::sendEvent(recorder, &typed);
    EXPECT_EQ(recorder->keys.size(), 1u);
    EXPECT_EQ(delivered.texts, std::vector<QString> {"a"});
}

TEST(KeyboardCatcherView, TakesTheFocusOnceShownAndLetsFocusedFieldsKeepTheirText)
{
    Delivered delivered;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    auto* catcherView = new KeyboardCatcherView(delivered.onKey(), delivered.onText());
    layout->addWidget(catcherView);
    // Mouse events pass through the view to whatever lies beneath it.
    EXPECT_TRUE(catcherView->testAttribute(Qt::WA_TransparentForMouseEvents));
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_NE(window.focusWidget(), catcherView) << "focus waits for the next turn of the loop";
    // Runs the queued focus request; without this turn of the event loop the view would not have
    // the focus yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.focusWidget(), catcherView);

    QKeyEvent typedToCatcher = press(Qt::Key_B, Qt::NoModifier, "b");
    QApplication::sendEvent(catcherView, &typedToCatcher);
    EXPECT_EQ(delivered.texts, std::vector<QString> {"b"});

    // Takes the focus away from the catcher, so that the next press is typing in a field and has
    // to stay there.
    field->setFocus();
    QKeyEvent typed = press(Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(field, &typed);
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(delivered.texts.size(), 1u);

    QKeyEvent left = press(Qt::Key_Left);
    QApplication::sendEvent(field, &left);
    // After typing "a" the cursor is at 1; a Left that got through would have moved it to 0.
    EXPECT_EQ(field->cursorPosition(), 1) << "the arrow never reached the field";
    ASSERT_EQ(delivered.keys.size(), 1u);
    EXPECT_EQ(delivered.keys[0].first, Key::leftArrow);
}

TEST(KeyboardCatcherView, StandsAsideWhileAMenuIsOpen)
{
    Delivered delivered;
    QWidget window;
    auto* recorder = new KeyRecorder(&window);
    // Gives Tab another widget to move to, so the focus check further down can fail if Tab is not
    // held back.
    new QPushButton(&window);
    auto* catcherView = new KeyboardCatcherView(delivered.onKey(), delivered.onText(), &window);
    window.show();
    QApplication::setActiveWindow(&window);

    QMenu menu;
    menu.addAction(QStringLiteral("Entry"));
    // popup() returns at once, unlike exec(), so the test goes on while the menu is open.
    menu.popup(QPoint(10, 10));
    QKeyEvent down = press(Qt::Key_Down);
    QApplication::sendEvent(recorder, &down);
    QKeyEvent typed = press(Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(recorder, &typed);
    // Both the arrow and the letter reach the recorder, so the open menu suspends key and text
    // handling alike.
    EXPECT_EQ(recorder->keys, (std::vector<int> {Qt::Key_Down, Qt::Key_A}));
    EXPECT_TRUE(delivered.keys.empty());
    EXPECT_TRUE(delivered.texts.empty());

    // A key that reaches the catcher itself is still its own; Tab does not move on to the button.
    catcherView->setFocus();
    QKeyEvent tab = press(Qt::Key_Tab, Qt::NoModifier, "\t");
    QApplication::sendEvent(catcherView, &tab);
    EXPECT_EQ(delivered.keys.size(), 1u);
    // The emptiness check guards the index, since a failed EXPECT on the line before does not stop
    // the test.
    EXPECT_TRUE(!delivered.keys.empty() && delivered.keys[0].first == Key::tab);
    EXPECT_EQ(window.focusWidget(), catcherView);

    menu.hide();
    // With the menu gone the same key is taken again: the recorder stays at 2, and the delivered
    // keys are now Tab and Down.
    QApplication::sendEvent(recorder, &down);
    EXPECT_EQ(recorder->keys.size(), 2u);
    EXPECT_EQ(delivered.keys.size(), 2u);
}

TEST(KeyboardCatcherView, TakesKeysOfAnotherWindowOnlyWhileItsOwnWindowIsActive)
{
    Delivered delivered;
    QWidget window;
    new KeyboardCatcherView(delivered.onKey(), delivered.onText(), &window);
    // Declared after its parent so that it is destroyed first and detaches itself; in the other
    // order the window would try to delete an object on the stack.
    KeyRecorder ownRecorder(&window);
    KeyRecorder other;
    window.show();
    other.show();

    QApplication::setActiveWindow(&other);
    // The checks below only mean something if the activation really took effect, so the test stops
    // here otherwise.
    ASSERT_FALSE(window.isActiveWindow());
    QKeyEvent up = press(Qt::Key_Up);
    QApplication::sendEvent(&other, &up);
    EXPECT_EQ(other.keys, std::vector<int> {Qt::Key_Up});
    QApplication::sendEvent(&ownRecorder, &up);
    EXPECT_TRUE(ownRecorder.keys.empty()) << "its own window's keys are taken even while inactive";
    EXPECT_EQ(delivered.keys.size(), 1u);

    // The only change is which window is active; the same key to the same foreign widget is now
    // taken.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    QApplication::sendEvent(&other, &up);
    EXPECT_EQ(other.keys.size(), 1u);
    EXPECT_EQ(delivered.keys.size(), 2u);

    // Hiding the window hides the catcher in it, and the other window gets its keys back.
    window.hide();
    QApplication::sendEvent(&other, &up);
    EXPECT_EQ(other.keys.size(), 2u) << "a hidden catcher watches nothing";
}

#include "KeyboardCatcherTest.moc"
