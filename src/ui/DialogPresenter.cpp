/*
 * Shows dialogs without blocking and turns each way they can end into one posted answer. present()
 * puts a shared session behind the dialog's signals and the caller's cancellation; finishing,
 * destruction and cancellation all meet in conclude(), where the first wins. A table of open
 * dialogs by kind makes a second request raise the existing one. Requests that show nothing new
 * still post their empty answer, so callers never get it from inside present().
 */
#include "ui/DialogPresenter.h"

#include "runtime/Executor.h"
#include "runtime/Subscription.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QPointer>

namespace lumenfly::DialogPresenter {

namespace {

// Weak pointers: a destroyed dialog leaves a null entry, which openDialog() removes when it next
// looks up that kind.
QHash<QString, QPointer<QDialog>>& openDialogs()
{
    static QHash<QString, QPointer<QDialog>> dialogs;
    return dialogs;
}

// One shown dialog, from show to delivery.
struct Session {
    Session(QString kind, Queue& mainQueue) : kind(std::move(kind)), mainQueue(mainQueue) {}

    QString kind;
    Queue& mainQueue;
    QPointer<QDialog> dialog;
    QPointer<QWidget> keyWindow;
    Finish finish;
    std::function<void()> answerNothing;
    Subscription ending;
    bool isOver = false;
};

// Ends the session once: the kind is free again at once, the answer waits for a later turn.
void conclude(Session& session, std::function<void()> deliver)
{
    if (session.isOver)
        return;
    session.isOver = true;
    auto& open = openDialogs();
    // Compared with the session's own dialog, so that a newer one entered under the same kind
    // keeps its place.
    if (const auto found = open.find(session.kind); found != open.end() && found.value() == session.dialog)
        open.erase(found);
    session.ending.cancel();
    // Drops the callbacks and what they capture now; the dialog's connections hold the session
    // until the dialog is destroyed.
    session.finish = nullptr;
    session.answerNothing = nullptr;
    session.mainQueue.post([keyWindow = session.keyWindow, deliver = std::move(deliver)] {
        // Before the answer, which may open the next dialog: that one must end up in front.
        if (keyWindow && keyWindow->isVisible()) {
            keyWindow->raise();
            keyWindow->activateWindow();
        }
        if (deliver)
            deliver();
    });
}

void bringForward(QDialog& dialog)
{
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace

void present(const Request& request, const std::function<std::unique_ptr<QDialog>()>& make, Finish finish, std::function<void()> answerNothing)
{
    if (request.ending.isCancelled()) {
        request.mainQueue.post(std::move(answerNothing));
        return;
    }
    if (QDialog* open = openDialog(request.kind)) {
        bringForward(*open);
        request.mainQueue.post(std::move(answerNothing));
        return;
    }
    std::unique_ptr<QDialog> made = make ? make() : nullptr;
    if (!made) {
        request.mainQueue.post(std::move(answerNothing));
        return;
    }

    QDialog* dialog = made.release();
    dialog->setObjectName(request.kind);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setWindowModality(Qt::ApplicationModal);

    auto session = std::make_shared<Session>(request.kind, request.mainQueue);
    session->dialog = dialog;
    // Read before the dialog is shown, as activating it would change the answer. Null when no
    // window of the application is active, and then none is raised afterwards.
    session->keyWindow = QApplication::activeWindow();
    session->finish = std::move(finish);
    session->answerNothing = std::move(answerNothing);

    QObject::connect(dialog, &QDialog::finished, dialog, [session](int result) {
        // A cancelled dialog stands until its deferred deletion, so the user may still close it
        // after the session is over.
        if (session->isOver || !session->dialog)
            return;
        // The answer is read first: conclude() clears finish, and closing deletes the dialog. The
        // destruction that follows finds the session over and adds no second answer.
        auto deliver = session->finish(*session->dialog, result);
        conclude(*session, std::move(deliver));
    });
    // Whoever destroys it (the application quitting, say) leaves an answer of nothing.
    QObject::connect(dialog, &QObject::destroyed, [session] { conclude(*session, session->answerNothing); });
    // Often called from inside the asker's destructor: the dialog goes on a later turn, and only
    // the session's own state is touched now.
    session->ending = request.ending.onCancel([weak = std::weak_ptr(session)] {
        // Held weakly, so the cancellation handler, which the session itself owns, does not keep
        // the session alive.
        const auto held = weak.lock();
        if (!held || held->isOver)
            return;
        const QPointer<QDialog> dialog = held->dialog;
        conclude(*held, held->answerNothing);
        if (dialog)
            dialog->deleteLater();
    });

    // Entered before showing, so a request of the same kind arriving meanwhile finds it.
    openDialogs().insert(request.kind, dialog);
    bringForward(*dialog);
}

QDialog* openDialog(const QString& kind)
{
    auto& open = openDialogs();
    const auto found = open.constFind(kind);
    if (found == open.constEnd())
        return nullptr;
    if (!found.value()) {
        open.erase(found);
        return nullptr;
    }
    return found.value();
}

std::unique_ptr<QFileDialog> makeFileChooser(QFileDialog::FileMode mode, const QString& prompt, const QString& folder)
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    if (!folder.isEmpty())
        dialog->setDirectory(folder);
    return dialog;
}

} // namespace lumenfly::DialogPresenter
