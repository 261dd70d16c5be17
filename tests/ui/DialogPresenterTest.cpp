#include "ui/DialogPresenter.h"

#include "model/Menu.h"
#include "runtime/ManualExecutor.h"
#include "ui/MenuPresenter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;

namespace {

const QString nameKind = QStringLiteral("test.name");

// A dialog with one field, answering its text when accepted.
std::unique_ptr<QDialog> nameDialog()
{
    auto dialog = std::make_unique<QDialog>();
    auto* field = new QLineEdit(dialog.get());
    field->setObjectName(QStringLiteral("field"));
    return dialog;
}

std::optional<QString> readName(QDialog& dialog, int result)
{
    if (result != QDialog::Accepted)
        return std::nullopt;
    return dialog.findChild<QLineEdit*>(QStringLiteral("field"))->text();
}

void settleDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What asks for a dialog: a row that can hide (ending its dialog) or be destroyed, and whose
// completion holds it weakly, as the providers' do.
class Asker {
public:
    ~Asker() { dialogs.cancel(); }

    void ask(ManualExecutor& executor, const QString& kind = nameKind)
    {
        const std::function<std::unique_ptr<QDialog>()> make = [this] {
            ++made;
            return nameDialog();
        };
        DialogPresenter::present<QDialog, QString>({kind, executor.main(), dialogs.token()}, make, readName,
            [weak = std::weak_ptr(self), delivered = delivered](std::optional<QString> answer) {
                delivered->push_back(answer);
                if (const auto held = weak.lock())
                    (*held)->received.push_back(answer);
            });
    }
    void hide()
    {
        dialogs.cancel();
        dialogs = CancellationSource();
    }

    // Outlives the asker, so the test can see what was delivered after it went.
    std::shared_ptr<std::vector<std::optional<QString>>> delivered = std::make_shared<std::vector<std::optional<QString>>>();
    std::vector<std::optional<QString>> received;
    int made = 0;

private:
    CancellationSource dialogs;
    std::shared_ptr<Asker*> self = std::make_shared<Asker*>(this);
};

QDialog* openNameDialog()
{
    return DialogPresenter::openDialog(nameKind);
}

void type(QDialog& dialog, const QString& text)
{
    dialog.findChild<QLineEdit*>(QStringLiteral("field"))->setText(text);
}

} // namespace

// Shown at once, modal and above other windows; the answer only on a later turn of the main
// queue, once the dialog has closed, and the kind free again.
TEST(DialogPresenter, ShowsAtOnceAndAnswersOnALaterTurnAfterTheDialogClosed)
{
    struct Case {
        const char* label;
        bool accepts;
        std::optional<QString> expected;
    };
    const Case cases[] = {{"accepted", true, QStringLiteral("Scans")}, {"rejected", false, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ManualExecutor executor;
        Asker asker;
        asker.ask(executor);
        QPointer<QDialog> dialog = openNameDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->objectName(), nameKind);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog.data());
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);

        type(*dialog, QStringLiteral("Scans"));
        if (c.accepts)
            dialog->accept();
        else
            dialog->reject();
        EXPECT_TRUE(asker.delivered->empty()) << "not inside the dialog's own handling";
        EXPECT_EQ(openNameDialog(), nullptr) << "the kind is free once the dialog finished";
        settleDeletions();
        EXPECT_EQ(dialog, nullptr);
        executor.runUntilIdle();
        EXPECT_EQ(*asker.delivered, std::vector {c.expected});
        EXPECT_EQ(asker.received, std::vector {c.expected});
    }
}

// The asker hides (ending its dialog) or is destroyed while the dialog is open, or after the
// user answered but before the answer arrived. The completion runs exactly once and never
// reaches a destroyed asker; an answer the user gave still arrives.
TEST(DialogPresenter, AnAskerThatEndsWhileItsDialogIsOpenOrAnsweredIsLeftAlone)
{
    struct Case {
        const char* label;
        bool answeredFirst;
        bool destroys;
        std::optional<QString> delivered;
    };
    const QString typed = QStringLiteral("Downloads");
    const Case cases[] = {
        {"destroyed while it is open", false, true, std::nullopt},
        {"destroyed after the answer", true, true, typed},
        {"hidden while it is open", false, false, std::nullopt},
        {"hidden after the answer", true, false, typed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ManualExecutor executor;
        auto asker = std::make_unique<Asker>();
        const auto delivered = asker->delivered;
        const auto end = [&] {
            if (c.destroys)
                asker.reset();
            else
                asker->hide();
        };

        asker->ask(executor);
        QPointer<QDialog> dialog = openNameDialog();
        ASSERT_NE(dialog, nullptr);
        type(*dialog, typed);
        if (c.answeredFirst) {
            dialog->accept();
            end();
        } else {
            end();
            EXPECT_EQ(openNameDialog(), nullptr) << "an ended dialog no longer counts as open";
            // Still on screen until the next turn of the event loop: an answer now is no answer.
            ASSERT_NE(dialog, nullptr);
            dialog->accept();
        }
        settleDeletions();
        EXPECT_EQ(dialog, nullptr) << "the dialog is gone";
        executor.runUntilIdle();
        EXPECT_EQ(*delivered, std::vector {c.delivered}) << "exactly once";
        if (asker) {
            EXPECT_EQ(asker->received, std::vector {c.delivered});
        }
    }
}

// A request whose asker ended before it could be shown (a link handled as the row went, say)
// opens nothing and is answered nothing, once.
TEST(DialogPresenter, AnAskerThatEndedBeforeTheDialogOpenedGetsNothing)
{
    ManualExecutor executor;
    CancellationSource ended;
    ended.cancel();
    int made = 0;
    std::vector<std::optional<QString>> delivered;
    DialogPresenter::present<QDialog, QString>({nameKind, executor.main(), ended.token()},
        [&] {
            ++made;
            return nameDialog();
        },
        readName, [&](std::optional<QString> answer) { delivered.push_back(answer); });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(openNameDialog(), nullptr);
    EXPECT_TRUE(delivered.empty());
    executor.runUntilIdle();
    EXPECT_EQ(delivered, std::vector<std::optional<QString>> {std::nullopt});
}

// A second request for a kind that is open brings the open dialog forward and is answered
// nothing; it builds no dialog. Another kind opens beside it, and the kind opens again once free.
TEST(DialogPresenter, OneDialogOfAKindAtATime)
{
    ManualExecutor executor;
    Asker first;
    Asker second;
    Asker other;
    first.ask(executor);
    QPointer<QDialog> open = openNameDialog();
    ASSERT_NE(open, nullptr);

    for (int repeat = 0; repeat < 50; ++repeat)
        second.ask(executor);
    EXPECT_EQ(second.made, 0) << "no dialog is built for a request that is refused";
    EXPECT_EQ(openNameDialog(), open.data());
    EXPECT_TRUE(open->isVisible());
    int visibleDialogs = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        visibleDialogs += qobject_cast<QDialog*>(window) && window->isVisible();
    EXPECT_EQ(visibleDialogs, 1);
    executor.runUntilIdle();
    EXPECT_EQ(*second.delivered, std::vector<std::optional<QString>>(50, std::nullopt));

    other.ask(executor, QStringLiteral("test.other"));
    QPointer<QDialog> otherDialog = DialogPresenter::openDialog(QStringLiteral("test.other"));
    ASSERT_NE(otherDialog, nullptr);
    EXPECT_NE(otherDialog.data(), open.data());
    otherDialog->reject();

    type(*open, QStringLiteral("first"));
    open->accept();
    settleDeletions();
    executor.runUntilIdle();
    EXPECT_EQ(first.received, std::vector<std::optional<QString>> {QStringLiteral("first")});

    second.ask(executor);
    EXPECT_EQ(second.made, 1) << "free again";
    ASSERT_NE(openNameDialog(), nullptr);
    openNameDialog()->reject();
    settleDeletions();
    executor.runUntilIdle();
}

// Asked from a menu entry, the dialog opens and the entry's handler returns at once, so the menu
// closes and goes while the dialog is open; the answer arrives afterwards.
TEST(DialogPresenter, AMenuEntryReturnsAtOnceAndTheMenuGoesBeforeTheAnswer)
{
    ManualExecutor executor;
    Asker asker;
    Menu menu;
    MenuItem choose;
    choose.title = QStringLiteral("Choose…");
    choose.identifier = QStringLiteral("choose");
    bool handlerReturned = false;
    choose.handler = [&] {
        asker.ask(executor);
        handlerReturned = true;
    };
    menu.items.push_back(choose);
    QPointer<QMenu> shown = MenuPresenter::popUp(menu, QPoint(10, 10));
    ASSERT_NE(shown, nullptr);
    QAction* entry = shown->findChild<QAction*>(QStringLiteral("choose"));
    ASSERT_NE(entry, nullptr);

    entry->trigger();
    EXPECT_TRUE(handlerReturned);
    QPointer<QDialog> dialog = openNameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible()) << "open, not run in a loop of its own";
    shown->close();
    settleDeletions();
    EXPECT_EQ(shown, nullptr) << "the menu is gone while the dialog is open";

    type(*dialog, QStringLiteral("chosen"));
    dialog->accept();
    settleDeletions();
    executor.runUntilIdle();
    EXPECT_EQ(asker.received, std::vector<std::optional<QString>> {QStringLiteral("chosen")});
}

// The window that had the keyboard before the dialog gets it back; a window hidden meanwhile
// stays hidden.
TEST(DialogPresenter, TheWindowThatHadTheKeyboardGetsItBack)
{
    for (const bool hiddenMeanwhile : {false, true}) {
        SCOPED_TRACE(hiddenMeanwhile ? "hidden meanwhile" : "still shown");
        ManualExecutor executor;
        QWidget panel;
        panel.resize(200, 100);
        panel.show();
        QApplication::setActiveWindow(&panel);
        ASSERT_EQ(QApplication::activeWindow(), &panel);

        Asker asker;
        asker.ask(executor);
        QPointer<QDialog> dialog = openNameDialog();
        ASSERT_NE(dialog, nullptr);
        QApplication::setActiveWindow(dialog);
        dialog->reject();
        if (hiddenMeanwhile)
            panel.hide();
        QApplication::setActiveWindow(nullptr);
        settleDeletions();
        executor.runUntilIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(asker.received.size(), 1u);
        EXPECT_EQ(panel.isVisible(), !hiddenMeanwhile);
        EXPECT_EQ(QApplication::activeWindow() == &panel, !hiddenMeanwhile);
    }
}
