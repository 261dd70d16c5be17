/*
 * Shows an alert as a dialog without blocking the caller and reports the choice through a
 * completion. present() creates a dialog that deletes itself once closed. A button click or a
 * dismissal stores the chosen index, then QDialog's finished signal leads to deliver(), which
 * gives the panel window the focus back and runs the completion at most once. Since the answer
 * hangs on that signal, the index must be stored before the dialog is told to close.
 */
#include "panel/DialogAlertPresenter.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace lumenfly {

namespace {

constexpr int fieldWidth = 240;
constexpr int iconSize = 48;

class AlertDialog final : public QDialog {
public:
    AlertDialog(const PanelAlert& alert, PanelAlertPresenter::Completion completion, QWidget* panelWindow)
        : QDialog(panelWindow, Qt::Dialog | Qt::WindowStaysOnTopHint)
        , cancelButton(alert.cancelButton)
        , completion(std::move(completion))
        , panelWindow(panelWindow)
    {
        setObjectName(alert.identifier);
        setWindowTitle(alert.title);
        setAttribute(Qt::WA_DeleteOnClose);

        auto* columns = new QHBoxLayout(this);
        if (alert.style == PanelAlert::Style::warning) {
            auto* icon = new QLabel(this);
            icon->setObjectName(QStringLiteral("alert.icon"));
            icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
            icon->setAlignment(Qt::AlignTop);
            columns->addWidget(icon, 0, Qt::AlignTop);
        }
        auto* column = new QVBoxLayout;
        columns->addLayout(column, 1);

        auto* title = new QLabel(alert.title, this);
        title->setObjectName(QStringLiteral("alert.title"));
        title->setWordWrap(true);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        column->addWidget(title);

        if (!alert.informativeText.isEmpty()) {
            auto* informative = new QLabel(alert.informativeText, this);
            informative->setObjectName(QStringLiteral("alert.informativeText"));
            informative->setWordWrap(true);
            column->addWidget(informative);
        }

        if (alert.field) {
            field = new QLineEdit(alert.field->text, this);
            field->setObjectName(QStringLiteral("alert.field"));
            field->setPlaceholderText(alert.field->placeholder);
            field->setFixedWidth(fieldWidth);
            column->addWidget(field);
        }

        // The default button stands at the trailing end, the others before it in reverse order.
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        column->addLayout(buttons);
        // Negative when no button is the default; the rest then simply run in reverse. With three
        // buttons and default 0 the order is 2, 1, 0; with default 1 it is 2, 0, 1.
        const int defaultIndex = alert.defaultButton();
        std::vector<int> order;
        for (int index = int(alert.buttons.size()) - 1; index >= 0; --index)
            if (index != defaultIndex)
                order.push_back(index);
        if (defaultIndex >= 0)
            order.push_back(defaultIndex);
        for (const int index : order) {
            auto* button = new QPushButton(alert.buttons[std::size_t(index)], this);
            // Named by the index in the alert, not by the place on screen: of two buttons with
            // default 0, the leading one is alert.button.1.
            button->setObjectName(QStringLiteral("alert.button.") + QString::number(index));
            // A push button in a dialog is auto-default unless told otherwise, and would take
            // Return from the real default button once it had the focus.
            button->setAutoDefault(false);
            button->setDefault(index == defaultIndex);
            connect(button, &QPushButton::clicked, this, [this, index] { answer(index); });
            buttons->addWidget(button);
        }

        // Both accept() and reject() end in finished, so one connection covers each way of
        // closing. Plain destruction does not emit it.
        connect(this, &QDialog::finished, this, [this] { deliver(); });
    }

    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        if (field)
            field->setFocus();
    }

    // Escape, the window's close button and QDialog's own reject all land here.
    void reject() override
    {
        // Stored first, because QDialog::reject() emits finished and deliver() reads the choice
        // there. An alert without a cancel button is answered with no index.
        chosen = cancelButton;
        QDialog::reject();
    }

private:
    void answer(int index)
    {
        chosen = index;
        accept();
    }

    // Runs while the dialog still exists, so the field's text can be read; without a field the
    // text is empty.
    void deliver()
    {
        if (!completion)
            return;
        const PanelAlertAnswer result {chosen, field ? field->text() : QString()};
        // Emptied before the call, so a second finished finds nothing to run. The local copy also
        // means that no member is needed once the answer has started.
        auto run = std::exchange(completion, {});
        // Before the answer, which may ask the next question: that one must end up in front.
        if (panelWindow) {
            panelWindow->activateWindow();
            panelWindow->raise();
        }
        run(result);
    }

    std::optional<int> cancelButton;
    std::optional<int> chosen;
    PanelAlertPresenter::Completion completion;
    QPointer<QWidget> panelWindow;
    QLineEdit* field = nullptr;
};

} // namespace

DialogAlertPresenter::DialogAlertPresenter(QWidget* panel) : panel(panel) {}

void DialogAlertPresenter::present(const PanelAlert& alert, Completion completion)
{
    // The given widget may be gone by now; the dialog then has no parent and is treated as if
    // there had never been a panel.
    QWidget* panelWindow = panel ? panel->window() : nullptr;
    auto* dialog = new AlertDialog(alert, std::move(completion), panelWindow);
    if (panelWindow) {
        // open() makes the dialog modal to its parent window and returns at once, so the answer
        // arrives after present() has ended.
        dialog->open();
        return;
    }
    // Modal to a window means nothing without one.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

} // namespace lumenfly
