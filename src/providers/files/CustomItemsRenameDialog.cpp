// Apart from the provider, so only what shows the dialog links the widgets.
#include "providers/files/CustomItemsProvider.h"

#include "ui/DialogPresenter.h"

#include <QtWidgets/QInputDialog>

namespace lumenfly {

const QString CustomItemsProvider::renameDialogKind = QStringLiteral("customItems.rename");

// Hands DialogPresenter::present two callbacks: one builds the dialog, the other turns its result
// into the new name or into nothing.
void CustomItemsProvider::presentRenameDialog(const QString& currentName, const Localization& localization, Queue& mainQueue,
    CancellationToken ending, std::function<void(std::optional<QString>)> completion)
{
    // Captures by reference, so it may run only while currentName and localization are still
    // alive.
    const std::function<std::unique_ptr<QInputDialog>()> make = [&] {
        auto dialog = std::make_unique<QInputDialog>();
        dialog->setInputMode(QInputDialog::TextInput);
        dialog->setLabelText(localization.localizedString(QStringLiteral("customItems.rename.title")));
        dialog->setOkButtonText(localization.localizedString(QStringLiteral("customItems.rename.ok")));
        dialog->setCancelButtonText(localization.localizedString(QStringLiteral("customItems.rename.cancel")));
        dialog->setTextValue(currentName);
        return dialog;
    };
    DialogPresenter::present<QInputDialog, QString>({renameDialogKind, mainQueue, std::move(ending)}, make,
        [](QInputDialog& dialog, int result) -> std::optional<QString> {
            // A cancelled dialog gives no value, while an accepted one gives the text as it
            // stands. An empty name confirmed with OK therefore arrives as an empty string, not as
            // a cancellation.
            if (result != QDialog::Accepted)
                return std::nullopt;
            return dialog.textValue();
        },
        std::move(completion));
}

} // namespace lumenfly
