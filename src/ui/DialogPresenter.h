#pragma once

#include "runtime/CancellationToken.h"

#include <QString>
#include <QtWidgets/QFileDialog>

#include <functional>
#include <memory>
#include <optional>

class QDialog;

namespace lumenfly {

class Queue;

// The application's own dialogs (choosers, questions, names), shown without a nested event loop:
// presenting one shows it and returns at once, and its answer comes through a completion. A
// nested loop would run inside whatever asked, often a menu's mouse handling, and that menu, the
// panel or the row could be destroyed under it.
// - One dialog of a kind is open at a time in the whole application: asking for another brings
//   the open one to the front, and the second asker is answered nothing.
// - The completion runs exactly once, on a later turn of the main queue, once the dialog has
//   closed (and with it the menu that opened it): with the answer, or with nothing when the
//   dialog was dismissed, refused or ended. So a coroutine may await it.
// - `ending` ends the dialog while it is open: its asker hid or went away. An answer the user
//   gave before still arrives, so the completion holds its asker weakly.
// - The dialog is modal to the application and stays above other windows, the panel included;
//   the window that had the keyboard before gets it back before the answer is delivered.
// Main thread only.
namespace DialogPresenter {

struct Request {
    // Also the dialog's object name.
    QString kind;
    // Where the answer is delivered; must outlive the dialog.
    Queue& mainQueue;
    CancellationToken ending;
};

// Reads the answer as the dialog finishes, while its widgets stand, and gives back the call that
// delivers it.
using Finish = std::function<std::function<void()>(QDialog& dialog, int result)>;

// `make` runs only when the dialog is to be shown.
void present(const Request& request, const std::function<std::unique_ptr<QDialog>()>& make, Finish finish,
    std::function<void()> answerNothing);

// `read` gives the answer of a finished dialog, nothing for a cancelled one.
template <typename Dialog, typename Answer>
void present(const Request& request, const std::function<std::unique_ptr<Dialog>()>& make,
    std::function<std::optional<Answer>(Dialog& dialog, int result)> read, std::function<void(std::optional<Answer>)> completion)
{
    auto deliver = std::make_shared<std::function<void(std::optional<Answer>)>>(std::move(completion));
    present(
        request, [&make]() -> std::unique_ptr<QDialog> { return make(); },
        [read = std::move(read), deliver](QDialog& dialog, int result) -> std::function<void()> {
            return [answer = read(static_cast<Dialog&>(dialog), result), deliver] { (*deliver)(answer); };
        },
        [deliver] { (*deliver)(std::nullopt); });
}

// Qt's own file chooser, since the prompt on its accept button shows only there, opened in `folder`.
std::unique_ptr<QFileDialog> makeFileChooser(QFileDialog::FileMode mode, const QString& prompt, const QString& folder);

// The dialog of the kind that is open now, if any.
QDialog* openDialog(const QString& kind);

} // namespace DialogPresenter
} // namespace lumenfly
