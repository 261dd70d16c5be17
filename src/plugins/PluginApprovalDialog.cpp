// Apart from the rest, so only what shows the question links the widgets.
#include "plugins/PluginApproval.h"

#include <QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace lumenfly {

SystemPluginAlertPresenter::SystemPluginAlertPresenter(Localization localization)
    : localization(std::move(localization))
{
}

bool SystemPluginAlertPresenter::confirmApproval(const QUrl& pluginFile)
{
    const QPointer<QWidget> keyWindow = QApplication::activeWindow();
    QMessageBox alert;
    alert.setObjectName(QStringLiteral("plugins.approve"));
    alert.setIcon(QMessageBox::Warning);
    alert.setText(localization.localizedString(QStringLiteral("plugins.approve.title")));
    alert.setInformativeText(localization.localizedString(QStringLiteral("plugins.approve.body"), pluginFile.toLocalFile()));
    // One role for both keeps them in this order whatever order the desktop gives accept and reject.
    QPushButton* cancel = alert.addButton(localization.localizedString(QStringLiteral("common.cancel")), QMessageBox::ActionRole);
    QPushButton* allow = alert.addButton(localization.localizedString(QStringLiteral("plugins.approve.allow")), QMessageBox::ActionRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    // The panel floats above ordinary windows; the question must not open behind it.
    alert.setWindowFlag(Qt::WindowStaysOnTopHint);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
    if (keyWindow) {
        keyWindow->raise();
        keyWindow->activateWindow();
    }
    return alert.clickedButton() == allow;
}

} // namespace lumenfly
