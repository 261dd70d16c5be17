// Apart from the provider, so only what shows the chooser links the widgets.
#include "providers/files/FolderProvider.h"

#include "ui/DialogPresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QtWidgets/QFileDialog>

namespace lumenfly {

const QString FolderProvider::folderChooserKind = QStringLiteral("folder.chooser");

void FolderProvider::presentFolderChooser(const Localization& localization, Queue& mainQueue, CancellationToken ending,
    std::function<void(std::optional<QString>)> completion)
{
    const std::function<std::unique_ptr<QFileDialog>()> make = [&localization] {
        auto dialog = std::make_unique<QFileDialog>();
        // The prompt shows only on Qt's own dialog.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::Accept, localization.localizedString(QStringLiteral("folder.choose.prompt")));
        dialog->setDirectory(QDir::homePath());
        return dialog;
    };
    DialogPresenter::present<QFileDialog, QString>({folderChooserKind, mainQueue, std::move(ending)}, make,
        [](QFileDialog& dialog, int result) -> std::optional<QString> {
            if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            const QString chosen = dialog.selectedFiles().constFirst();
            const QString resolved = QFileInfo(chosen).canonicalFilePath();
            return resolved.isEmpty() ? chosen : resolved;
        },
        std::move(completion));
}

} // namespace lumenfly
