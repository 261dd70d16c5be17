// Apart from the provider, so only what shows the dialog links the widgets.
#include "providers/files/CustomItemsProvider.h"

#include <QtWidgets/QInputDialog>

namespace lumenfly {

std::optional<QString> CustomItemsProvider::presentRenameDialog(const QString& currentName, const Localization& localization)
{
    QInputDialog dialog;
    // The panel floats above ordinary windows; its dialog must not open behind it.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(localization.localizedString(QStringLiteral("customItems.rename.title")));
    dialog.setOkButtonText(localization.localizedString(QStringLiteral("customItems.rename.ok")));
    dialog.setCancelButtonText(localization.localizedString(QStringLiteral("customItems.rename.cancel")));
    dialog.setTextValue(currentName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace lumenfly
