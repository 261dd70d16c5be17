#pragma once

#include "panel/PanelAlert.h"

#include <QPointer>
#include <QWidget>

namespace lumenfly {

// Shows the panel's alerts as dialogs above the panel window and hands the keyboard back to the
// panel once they close. A dialog lives on its own: it answers even when the presenter is gone
// before it, so the completion must guard against its owner being gone. A dialog torn down with
// the panel window before it was answered gives no answer.
class DialogAlertPresenter final : public PanelAlertPresenter {
public:
    // `panel` is any widget in the panel window; null shows the dialogs modal to the application.
    explicit DialogAlertPresenter(QWidget* panel);

    void present(const PanelAlert& alert, Completion completion) override;

private:
    QPointer<QWidget> panel;
};

} // namespace lumenfly
