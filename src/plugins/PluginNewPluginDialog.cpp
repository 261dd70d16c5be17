// Apart from the rest, so only what shows the dialog links the widgets.
#include "plugins/PluginApproval.h"

#include <QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace lumenfly {

std::optional<NewPluginRequest> SystemPluginAlertPresenter::askForNewPlugin()
{
    const auto text = [this](const char* key) { return localization.localizedString(QString::fromLatin1(key)); };
    const QPointer<QWidget> keyWindow = QApplication::activeWindow();

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("plugins.newPlugin"));
    dialog.setWindowTitle(text("plugins.newPlugin.prompt"));
    auto* prompt = new QLabel(text("plugins.newPlugin.prompt"));
    QFont bold = prompt->font();
    bold.setBold(true);
    prompt->setFont(bold);
    auto* body = new QLabel(text("plugins.newPlugin.body"));
    body->setWordWrap(true);

    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(text("plugins.newPlugin.placeholder"));
    name->setFixedWidth(220);
    auto* interval = new QComboBox;
    interval->setObjectName(QStringLiteral("interval"));
    for (const NewPluginInterval& choice : newPluginIntervals)
        interval->addItem(text(choice.labelKey));
    interval->setCurrentIndex(preselectedNewPluginInterval);
    interval->setFixedWidth(220);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    auto* nameLabel = new QLabel(text("plugins.newPlugin.name"));
    auto* intervalLabel = new QLabel(text("plugins.newPlugin.updateEvery"));
    grid->addWidget(nameLabel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(name, 0, 1);
    grid->addWidget(intervalLabel, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(interval, 1, 1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* create = buttons->addButton(text("plugins.newPlugin.create"), QDialogButtonBox::AcceptRole);
    buttons->addButton(text("common.cancel"), QDialogButtonBox::RejectRole);
    create->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(prompt);
    layout->addWidget(body);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // The panel floats above ordinary windows; the dialog must not open behind it.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    name->setFocus();
    const bool created = dialog.exec() == QDialog::Accepted;
    if (keyWindow) {
        keyWindow->raise();
        keyWindow->activateWindow();
    }
    if (!created)
        return std::nullopt;
    return NewPluginRequest {name->text(), newPluginIntervalSuffix(interval->currentIndex())};
}

} // namespace lumenfly
