// Apart from the provider, so only what shows the chooser links the widgets.
#include "providers/files/LauncherProvider.h"

#include <QtWidgets/QFileDialog>

namespace lumenfly {

QList<QUrl> LauncherProvider::presentApplicationChooser(const Localization& localization)
{
    const QStringList folders = DesktopApplications::standardFolders();
    QFileDialog dialog;
    // The panel floats above ordinary windows; its chooser must not open behind it.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    // The prompt shows only on Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("*.desktop"));
    dialog.setLabelText(QFileDialog::Accept, localization.localizedString(QStringLiteral("launcher.addApp.prompt")));
    QList<QUrl> places;
    for (const QString& folder : folders)
        places << QUrl::fromLocalFile(folder);
    dialog.setSidebarUrls(places);
    if (!folders.isEmpty())
        dialog.setDirectory(folders.constFirst());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}

} // namespace lumenfly
