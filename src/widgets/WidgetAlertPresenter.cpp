/*
 * Builds the question for a new widget's name and hands it to DialogPresenter in three parts: a
 * function that makes the dialog, one that reads the answer from it, and the caller's completion.
 * The maker and the reader share no variable; they meet only through the name field's object name.
 */
#include "widgets/WidgetAlertPresenter.h"

#include "ui/DialogPresenter.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace lumenfly {

const QString SystemWidgetAlertPresenter::newWidgetKind = QStringLiteral("widgets.newWidget");

SystemWidgetAlertPresenter::SystemWidgetAlertPresenter(Localization localization, Queue& mainQueue)
    : localization(std::move(localization))
    , mainQueue(mainQueue)
{
}

void SystemWidgetAlertPresenter::askForNewWidget(CancellationToken ending, std::function<void(std::optional<QString>)> completion)
{
    // The closure reaches the localization through `this`, so it may only run while the presenter
    // exists.
    const std::function<std::unique_ptr<QDialog>()> make = [this] {
        const auto text = [this](const char* key) { return localization.localizedString(QString::fromLatin1(key)); };
        auto dialog = std::make_unique<QDialog>();
        dialog->setWindowTitle(text("widgets.newWidget.prompt"));
        auto* prompt = new QLabel(text("widgets.newWidget.prompt"));
        QFont bold = prompt->font();
        bold.setBold(true);
        prompt->setFont(bold);
        auto* body = new QLabel(text("widgets.newWidget.body"));
        body->setWordWrap(true);

        auto* name = new QLineEdit;
        // The reader below looks the field up by this name; if the two differed, an accepted
        // answer would read as cancelled.
        name->setObjectName(QStringLiteral("name"));
        name->setPlaceholderText(text("widgets.newWidget.placeholder"));
        name->setFixedWidth(260);

        auto* buttons = new QDialogButtonBox;
        QPushButton* create = buttons->addButton(text("widgets.newWidget.create"), QDialogButtonBox::AcceptRole);
        buttons->addButton(text("common.cancel"), QDialogButtonBox::RejectRole);
        create->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);

        // The labels, field and buttons were made without a parent; adding them to the dialog's
        // layout makes the dialog their owner.
        auto* layout = new QVBoxLayout(dialog.get());
        layout->addWidget(prompt);
        layout->addWidget(body);
        layout->addWidget(name);
        layout->addWidget(buttons);
        // Asked for once the field belongs to the dialog, which then gives it the keyboard when it
        // is shown.
        name->setFocus();
        return dialog;
    };
    DialogPresenter::present<QDialog, QString>({newWidgetKind, mainQueue, std::move(ending)}, make,
        [](QDialog& dialog, int result) -> std::optional<QString> {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
            // Closing the window counts as cancelling too, since only Accepted passes.
            if (result != QDialog::Accepted || !name)
                return std::nullopt;
            return name->text();
        },
        std::move(completion));
}

} // namespace lumenfly
