/*
 * Drives real dialogs with synthetic keys and clicks and checks the answers a callback collects. A
 * test presents an alert through the fixture, lets posted events run, finds the visible QDialog
 * among the top-level widgets and then inspects or answers it. The presenter is built on a child
 * of a shown window, so tests can destroy the window or the presenter on its own and see what
 * becomes of the dialog. Answers pile up in one vector, whose size tells whether the callback ran
 * once, more often or not at all.
 */
#include "panel/DialogAlertPresenter.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;

namespace {

// Has a text field and names button 1 as its cancel button, so Escape is expected to answer 1.
// "Old" is the text that comes back when nothing is typed.
PanelAlert renameAlert()
{
    PanelAlert alert;
    alert.identifier = QStringLiteral("panelTab.rename.title");
    alert.title = QStringLiteral("Rename");
    alert.informativeText = QStringLiteral("A new name");
    alert.field = PanelAlert::Field {QStringLiteral("Old"), QStringLiteral("Name")};
    alert.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
    alert.cancelButton = 1;
    return alert;
}

// Has no field and leaves cancelButton unset although its second button reads "Cancel". The label
// alone carries no meaning: Escape is expected to answer without a button.
PanelAlert deleteAlert()
{
    PanelAlert alert;
    alert.identifier = QStringLiteral("panelTab.delete.title");
    alert.title = QStringLiteral("Delete?");
    alert.style = PanelAlert::Style::warning;
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    return alert;
}

// A panel window with something inside it, as the presenter is given it, and the answers it got.
class DialogAlertPresenterTest : public testing::Test {
protected:
    // The presenter gets the inner widget, not the window, so the tests can check that the dialog
    // is parented to the window around it.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        content = new QWidget(window.get());
        window->show();
        settle();
        presenter = std::make_unique<DialogAlertPresenter>(content);
    }

    void TearDown() override
    {
        // topLevelWidgets() returns its list by value, so deleting dialogs does not disturb the
        // loop. A dialog owned by the window leaves its parent's child list when deleted, so
        // resetting the window later does not delete it twice. A dialog without a parent would
        // outlive the window and has to go here.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                delete dialog;
        }
        presenter.reset();
        window.reset();
        settle();
    }

    static void settle()
    {
        QCoreApplication::processEvents();
        // processEvents() does not carry out deleteLater() when no event loop is running, as in
        // these tests, so deferred deletions are flushed explicitly. Without this, closed dialogs
        // would linger as hidden top-level widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The callback captures the fixture, which therefore has to outlive any open dialog; TearDown
    // deletes the dialogs for that reason.
    void present(const PanelAlert& alert)
    {
        presenter->present(alert, [this](const PanelAlertAnswer& answer) { answers.push_back(answer); });
        settle();
    }

    // Skips hidden dialogs, so one that is closed but not yet deleted counts as gone. Null means
    // that no dialog is on screen.
    static QDialog* openDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // sendEvent() delivers at once and does not take ownership, so the events can live on the
    // stack. The text matters as well as the code: a QLineEdit inserts the event's text, not its
    // key code.
    static void key(QWidget* target, int code, const QString& text = {})
    {
        QKeyEvent pressEvent(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(target, &pressEvent);
        QKeyEvent releaseEvent(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(target, &releaseEvent);
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window, so this pointer dangles once a test resets the window.
    QWidget* content = nullptr;
    std::unique_ptr<DialogAlertPresenter> presenter;
    std::vector<PanelAlertAnswer> answers;
};

TEST_F(DialogAlertPresenterTest, ShowsTheAlertAboveThePanelWithoutBlocking)
{
    present(renameAlert());
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("panelTab.rename.title"));
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Reaching this line with the dialog still open and no answer given shows that present() did
    // not wait in a nested event loop.
    EXPECT_TRUE(answers.empty());

    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Old"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));
    EXPECT_EQ(field->width(), 240);
    EXPECT_EQ(QApplication::focusWidget(), field);

    auto* first = dialog->findChild<QPushButton*>(QStringLiteral("alert.button.0"));
    auto* second = dialog->findChild<QPushButton*>(QStringLiteral("alert.button.1"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text(), QStringLiteral("Rename"));
    EXPECT_TRUE(first->isDefault());
    EXPECT_FALSE(second->isDefault());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("alert.icon")), nullptr);
}

TEST_F(DialogAlertPresenterTest, TypingAndReturnAnswerTheFirstButtonWithTheTextOnce)
{
    present(renameAlert());
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // Makes the typed letters replace "Old" whether or not the field opens with its text selected;
    // otherwise the result could be "OldNew".
    field->selectAll();
    key(field, Qt::Key_N, QStringLiteral("N"));
    key(field, Qt::Key_E, QStringLiteral("e"));
    key(field, Qt::Key_W, QStringLiteral("w"));
    key(field, Qt::Key_Return, QStringLiteral("\r"));
    settle();

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].button, 0);
    EXPECT_EQ(answers[0].fieldText, QStringLiteral("New"));
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), window.get()) << "the panel has the keyboard again";
    // Closing again after the answer answers nothing more.
    settle();
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(DialogAlertPresenterTest, EscapeAnswersTheCancelButtonOrDismisses)
{
    // An empty expected value stands for an answer that arrives but names no button, which differs
    // from no answer at all.
    struct Case {
        const char* name;
        PanelAlert alert;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"with a cancel button", renameAlert(), 1},
        {"without one", deleteAlert(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        present(c.alert);
        QDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // With no focused widget the key goes to the dialog itself. Sent to a child that does not
        // accept it, Escape travels up the parents until the dialog handles it.
        key(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
        settle();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].button, c.expected);
        EXPECT_EQ(openDialog(), nullptr);
    }
}

TEST_F(DialogAlertPresenterTest, WarningShowsTheWarningIconAndAClickedButtonAnswersIt)
{
    present(deleteAlert());
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto* icon = dialog->findChild<QLabel*>(QStringLiteral("alert.icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(dialog->findChild<QLineEdit*>(), nullptr);

    dialog->findChild<QPushButton*>(QStringLiteral("alert.button.1"))->click();
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].button, 1);
    EXPECT_TRUE(answers[0].fieldText.isEmpty());
}

TEST_F(DialogAlertPresenterTest, AnAnswerAfterThePresenterIsGoneStillArrivesOnce)
{
    present(renameAlert());
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog has to survive its presenter: the same pointer must still be the open dialog, and
    // its button must still reach the callback.
    presenter.reset();
    settle();
    ASSERT_EQ(openDialog(), dialog);

    dialog->findChild<QPushButton*>(QStringLiteral("alert.button.0"))->click();
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].button, 0);
    EXPECT_EQ(answers[0].fieldText, QStringLiteral("Old"));
}

TEST_F(DialogAlertPresenterTest, AnAnswerThatClosesThePanelLeavesNothingBehind)
{
    // Calls the presenter directly because this callback does more than record: it destroys the
    // window, the dialog's parent, while the button's click is still being handled.
    presenter->present(deleteAlert(), [this](const PanelAlertAnswer& answer) {
        answers.push_back(answer);
        window.reset();
    });
    settle();
    // A QPointer turns null on destruction, so the last check tells a deleted dialog from one that
    // is merely hidden, which openDialog() could not.
    QPointer<QDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton*>(QStringLiteral("alert.button.0"))->click();
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].button, 0);
    EXPECT_FALSE(dialog);
}

TEST_F(DialogAlertPresenterTest, ThePanelWindowGoneMidDialogTakesTheDialogWithIt)
{
    present(deleteAlert());
    ASSERT_NE(openDialog(), nullptr);
    // The dialog is a child of the window and goes with it. That is not an answer, so the callback
    // stays uncalled.
    window.reset();
    settle();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_TRUE(answers.empty());

    // A presenter whose panel is gone shows the next alert modal to the whole application.
    present(deleteAlert());
    // With no window left to attach to, the dialog has a null parent. Window modality would then
    // have nothing to block, hence the application-wide kind.
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
}

} // namespace
