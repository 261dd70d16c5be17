// Apart from the provider, so only what shows the chooser links the widgets.
#include "providers/files/FolderProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QtWidgets/QFileDialog>

namespace lumenfly {

std::optional<QString> FolderProvider::presentFolderChooser(const Localization& localization)
{
    QFileDialog dialog;
    // The panel floats above ordinary windows; its chooser must not open behind it.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    // The prompt shows only on Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, localization.localizedString(QStringLiteral("folder.choose.prompt")));
    dialog.setDirectory(QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    const QString resolved = QFileInfo(chosen).canonicalFilePath();
    return resolved.isEmpty() ? chosen : resolved;
}

} // namespace lumenfly
