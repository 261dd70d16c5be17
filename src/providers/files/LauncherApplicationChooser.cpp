// Apart from the provider, so only what shows the chooser links the widgets.
#include "providers/files/LauncherProvider.h"

#include "providers/ApplicationChooser.h"
#include "runtime/Localization.h"
#include "ui/DialogPresenter.h"

namespace lumenfly {

const QString LauncherProvider::applicationChooserKind = QStringLiteral("launcher.applicationChooser");

void LauncherProvider::presentApplicationChooser(const Localization& localization, Queue& mainQueue, CancellationToken ending,
    std::function<void(QList<QUrl>)> completion)
{
    // The installed applications by name and icon, as the desktop's menus show them, not the file
    // names of their entries.
    const std::function<std::unique_ptr<ApplicationChooser>()> make = [&localization] {
        return std::make_unique<ApplicationChooser>(localization,
            ApplicationChooser::choosableApplications(DesktopApplications::standardFolders(), localization.languageCode()),
            QStringLiteral("launcher.addApp.prompt"));
    };
    DialogPresenter::present<ApplicationChooser, QList<QUrl>>({applicationChooserKind, mainQueue, std::move(ending)}, make,
        [](ApplicationChooser& dialog, int result) -> std::optional<QList<QUrl>> {
            if (result != QDialog::Accepted)
                return std::nullopt;
            QList<QUrl> chosen;
            for (const auto& application : dialog.chosen())
                chosen << QUrl::fromLocalFile(application.path);
            return chosen;
        },
        [completion = std::move(completion)](const std::optional<QList<QUrl>>& chosen) { completion(chosen.value_or(QList<QUrl>())); });
}

} // namespace lumenfly
