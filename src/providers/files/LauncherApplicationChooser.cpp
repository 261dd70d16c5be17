// Apart from the provider, so only what shows the chooser links the widgets.
#include "providers/files/LauncherProvider.h"

#include "ui/DialogPresenter.h"

#include <QtWidgets/QFileDialog>

namespace lumenfly {

const QString LauncherProvider::applicationChooserKind = QStringLiteral("launcher.applicationChooser");

void LauncherProvider::presentApplicationChooser(const Localization& localization, Queue& mainQueue, CancellationToken ending,
    std::function<void(QList<QUrl>)> completion)
{
    const std::function<std::unique_ptr<QFileDialog>()> make = [&localization] {
        const QStringList folders = DesktopApplications::standardFolders();
        auto dialog = DialogPresenter::makeFileChooser(QFileDialog::ExistingFiles,
            localization.localizedString(QStringLiteral("launcher.addApp.prompt")), folders.isEmpty() ? QString() : folders.constFirst());
        dialog->setNameFilter(QStringLiteral("*.desktop"));
        QList<QUrl> places;
        for (const QString& folder : folders)
            places << QUrl::fromLocalFile(folder);
        dialog->setSidebarUrls(places);
        return dialog;
    };
    DialogPresenter::present<QFileDialog, QList<QUrl>>({applicationChooserKind, mainQueue, std::move(ending)}, make,
        [](QFileDialog& dialog, int result) -> std::optional<QList<QUrl>> {
            if (result != QDialog::Accepted)
                return std::nullopt;
            return dialog.selectedUrls();
        },
        [completion = std::move(completion)](const std::optional<QList<QUrl>>& chosen) { completion(chosen.value_or(QList<QUrl>())); });
}

} // namespace lumenfly
