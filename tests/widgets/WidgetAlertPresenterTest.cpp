/*
 * Opens the question for a new widget's name and answers it by button, key or cancellation,
 * checking what the callback gets and when. The answer is never given inside the click or key
 * press: it waits in the ManualExecutor until runUntilIdle. The dialog is found by its kind
 * through DialogPresenter, and the tests flush its deferred deletion by hand, as no event loop
 * runs here.
 */
#include "widgets/WidgetAlertPresenter.h"

#include "runtime/ManualExecutor.h"
#include "ui/DialogPresenter.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace lumenfly {
namespace {

// Only Create (or Return) answers, with the name exactly as typed, blanks and all.
TEST(SystemWidgetAlertPresenter, AskForNewWidgetAnswersWithTheNameAsTyped)
{
    struct Case {
        const char* name;
        QString typed;
        enum { create, returnKey, cancel, escape } how;
        // An empty string is still an answer, as after Return with nothing typed; nullopt says
        // that the question was turned down.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"create", QStringLiteral("  My/Clock "), Case::create, QStringLiteral("  My/Clock ")},
        {"return with nothing typed", QString(), Case::returnKey, QString()},
        {"cancel", QStringLiteral("Clock"), Case::cancel, std::nullopt},
        {"escape", QStringLiteral("Clock"), Case::escape, std::nullopt},
    };
    ManualExecutor executor;
    SystemWidgetAlertPresenter presenter {Localization(), executor.main()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two layers: the outer one tells whether the callback has run, the inner one whether it
        // brought a name. A cancel sets the outer and leaves the inner empty, which differs from
        // no answer yet.
        std::optional<std::optional<QString>> answered;
        presenter.askForNewWidget({}, [&](std::optional<QString> name) { answered = std::move(name); });
        auto* dialog = DialogPresenter::openDialog(SystemWidgetAlertPresenter::newWidgetKind);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->placeholderText(), QStringLiteral("Clock"));
        EXPECT_EQ(dialog->focusWidget(), name) << "typing starts in the name field";
        name->setText(c.typed);
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
            // Buttons are told apart by their visible text, so this depends on the wording a
            // default Localization gives. In the two key cases neither condition holds and nothing
            // is clicked.
            if ((c.how == Case::create && button->text() == u"Create") || (c.how == Case::cancel && button->text() == u"Cancel"))
                button->click();
        }
        if (c.how == Case::returnKey || c.how == Case::escape) {
            QKeyEvent press(QEvent::KeyPress, c.how == Case::returnKey ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            // Sent to the name field, as it has the focus; Qt offers a key the field does not
            // accept to its parents, up to the dialog.
            QApplication::sendEvent(name, &press);
        }
        EXPECT_FALSE(answered) << "answered on a later turn";
        executor.runUntilIdle();
        EXPECT_EQ(answered, std::optional<std::optional<QString>>(c.expected));
        // Destroys the closed dialog before the next case looks one up by the same kind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The panel hid while the question was open: it closes unanswered.
TEST(SystemWidgetAlertPresenter, AnEndedQuestionAnswersNothing)
{
    ManualExecutor executor;
    SystemWidgetAlertPresenter presenter {Localization(), executor.main()};
    CancellationSource ending;
    std::optional<std::optional<QString>> answered;
    presenter.askForNewWidget(ending.token(), [&](std::optional<QString> name) { answered = std::move(name); });
    auto* dialog = DialogPresenter::openDialog(SystemWidgetAlertPresenter::newWidgetKind);
    ASSERT_NE(dialog, nullptr);
    // With a name already typed, the empty answer below shows that ending the question discards
    // the text.
    dialog->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Clock"));

    ending.cancel();
    executor.runUntilIdle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The callback does run, but without a name: the outer optional is set and the inner one is
    // empty, so a caller waiting for the answer is not left hanging.
    EXPECT_EQ(answered, std::optional<std::optional<QString>>(std::optional<QString>()));
    EXPECT_EQ(DialogPresenter::openDialog(SystemWidgetAlertPresenter::newWidgetKind), nullptr);
}

} // namespace
} // namespace lumenfly
