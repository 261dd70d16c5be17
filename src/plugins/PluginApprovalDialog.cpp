// Apart from the rest, so only what shows the question links the widgets.
#include "plugins/PluginApproval.h"

#include "ui/DialogPresenter.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace lumenfly {

namespace {

const QString allowButton = QStringLiteral("allow");

} // namespace

const QString SystemPluginAlertPresenter::approvalKind = QStringLiteral("plugins.approve");

SystemPluginAlertPresenter::SystemPluginAlertPresenter(Localization localization, Queue& mainQueue)
    : localization(std::move(localization))
    , mainQueue(mainQueue)
{
}

void SystemPluginAlertPresenter::confirmApproval(const QUrl& pluginFile, CancellationToken ending, std::function<void(bool allowed)> completion)
{
    const std::function<std::unique_ptr<QMessageBox>()> make = [this, &pluginFile] {
        auto alert = std::make_unique<QMessageBox>();
        alert->setIcon(QMessageBox::Warning);
        alert->setText(localization.localizedString(QStringLiteral("plugins.approve.title")));
        alert->setInformativeText(localization.localizedString(QStringLiteral("plugins.approve.body"), pluginFile.toLocalFile()));
        // One role for both keeps them in this order whatever order the desktop gives accept and reject.
        QPushButton* cancel = alert->addButton(localization.localizedString(QStringLiteral("common.cancel")), QMessageBox::ActionRole);
        QPushButton* allow = alert->addButton(localization.localizedString(QStringLiteral("plugins.approve.allow")), QMessageBox::ActionRole);
        allow->setObjectName(allowButton);
        alert->setDefaultButton(cancel);
        alert->setEscapeButton(cancel);
        return alert;
    };
    DialogPresenter::present<QMessageBox, bool>({approvalKind, mainQueue, std::move(ending)}, make,
        [](QMessageBox& alert, int) -> std::optional<bool> {
            const QAbstractButton* clicked = alert.clickedButton();
            return clicked && clicked->objectName() == allowButton;
        },
        [completion = std::move(completion)](std::optional<bool> allowed) { completion(allowed.value_or(false)); });
}

} // namespace lumenfly
