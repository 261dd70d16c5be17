// Apart from the provider, so only what shows the chooser links the widgets.
#include "providers/files/FolderProvider.h"

#include "ui/DialogPresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QtWidgets/QFileDialog>

namespace lumenfly {

const QString FolderProvider::folderChooserKind = QStringLiteral("folder.chooser");

// The chooser starts in the home folder. Its result passes through the callback below, which gives
// the completion either one folder path or nothing.
void FolderProvider::presentFolderChooser(const Localization& localization, Queue& mainQueue, CancellationToken ending,
    std::function<void(std::optional<QString>)> completion)
{
    const std::function<std::unique_ptr<QFileDialog>()> make = [&localization] {
        return DialogPresenter::makeFileChooser(
            QFileDialog::Directory, localization.localizedString(QStringLiteral("folder.choose.prompt")), QDir::homePath());
    };
    DialogPresenter::present<QFileDialog, QString>({folderChooserKind, mainQueue, std::move(ending)}, make,
        [](QFileDialog& dialog, int result) -> std::optional<QString> {
            // An accepted dialog with no selection counts as a cancellation, which also keeps
            // constFirst from running on an empty list.
            if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            const QString chosen = dialog.selectedFiles().constFirst();
            // Links are resolved, so choosing a link to "/data/docs" gives "/data/docs".
            // canonicalFilePath is empty for a path that does not exist, and the path then stays
            // as chosen.
            const QString resolved = QFileInfo(chosen).canonicalFilePath();
            return resolved.isEmpty() ? chosen : resolved;
        },
        std::move(completion));
}

} // namespace lumenfly
