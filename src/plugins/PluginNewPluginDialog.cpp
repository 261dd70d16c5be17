// Apart from the rest, so only what shows the dialog links the widgets.
#include "plugins/PluginApproval.h"

#include "ui/DialogPresenter.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace lumenfly {

const QString SystemPluginAlertPresenter::newPluginKind = QStringLiteral("plugins.newPlugin");

// Gives the presenter two functions: one builds the dialog, the other turns the closed dialog into
// a request. They share no variables, so the second finds the fields by object name.
void SystemPluginAlertPresenter::askForNewPlugin(CancellationToken ending, std::function<void(std::optional<NewPluginRequest>)> completion)
{
    // Captures this for the localized texts, so the presenter object must still exist whenever the
    // function is called.
    const std::function<std::unique_ptr<QDialog>()> make = [this] {
        const auto text = [this](const char* key) { return localization.localizedString(QString::fromLatin1(key)); };
        auto dialog = std::make_unique<QDialog>();
        dialog->setWindowTitle(text("plugins.newPlugin.prompt"));
        auto* prompt = new QLabel(text("plugins.newPlugin.prompt"));
        QFont bold = prompt->font();
        bold.setBold(true);
        prompt->setFont(bold);
        auto* body = new QLabel(text("plugins.newPlugin.body"));
        body->setWordWrap(true);

        auto* name = new QLineEdit;
        // Must stay equal to the name looked up after the dialog closes; otherwise even an
        // accepted dialog yields no request.
        name->setObjectName(QStringLiteral("name"));
        name->setPlaceholderText(text("plugins.newPlugin.placeholder"));
        name->setFixedWidth(220);
        auto* interval = new QComboBox;
        interval->setObjectName(QStringLiteral("interval"));
        // Items keep the order of newPluginIntervals, since the chosen index, not the translated
        // label, is later turned into the file name suffix. Sorting or filtering the box would
        // break that match.
        for (const NewPluginInterval& choice : newPluginIntervals)
            interval->addItem(text(choice.labelKey));
        interval->setCurrentIndex(preselectedNewPluginInterval);
        interval->setFixedWidth(220);

        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        auto* nameLabel = new QLabel(text("plugins.newPlugin.name"));
        auto* intervalLabel = new QLabel(text("plugins.newPlugin.updateEvery"));
        grid->addWidget(nameLabel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(name, 0, 1);
        grid->addWidget(intervalLabel, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(interval, 1, 1);

        auto* buttons = new QDialogButtonBox;
        QPushButton* create = buttons->addButton(text("plugins.newPlugin.create"), QDialogButtonBox::AcceptRole);
        buttons->addButton(text("common.cancel"), QDialogButtonBox::RejectRole);
        create->setDefault(true);
        // accept() sets the result to QDialog::Accepted, the one value the reading function takes
        // as consent.
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);

        // Installed on the dialog, this layout makes the dialog the parent of every widget added
        // to it, those in the nested grid included. Until then the widgets made with new have no
        // owner.
        auto* layout = new QVBoxLayout(dialog.get());
        layout->addWidget(prompt);
        layout->addWidget(body);
        layout->addLayout(grid);
        layout->addWidget(buttons);
        // Comes after the layout, when the field already belongs to the dialog's window.
        name->setFocus();
        return dialog;
    };
    DialogPresenter::present<QDialog, NewPluginRequest>({newPluginKind, mainQueue, std::move(ending)}, make,
        [](QDialog& dialog, int result) -> std::optional<NewPluginRequest> {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
            auto* interval = dialog.findChild<QComboBox*>(QStringLiteral("interval"));
            if (result != QDialog::Accepted || !name || !interval)
                return std::nullopt;
            // The name is passed on exactly as typed, even when empty; nothing here validates it.
            return NewPluginRequest {name->text(), newPluginIntervalSuffix(interval->currentIndex())};
        },
        std::move(completion));
}

} // namespace lumenfly
