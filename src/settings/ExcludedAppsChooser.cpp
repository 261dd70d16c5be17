/*
 * Fills a list with the given applications and lets the user narrow it by typing and accept one or
 * more. The filter only hides items, so a selection survives it; chosenIDs() therefore counts an
 * item only when it is both selected and visible. The Add button follows that same result, and is
 * updated after a selection change and after filtering. The caller reads chosenIDs() once the
 * dialog is accepted.
 */
#include "settings/ExcludedAppsChooser.h"

#include "providers/ApplicationEntry.h"
#include "runtime/Localization.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lumenfly {

namespace {

// Where each item keeps its application id, apart from the title it displays.
constexpr int idRole = Qt::UserRole;

} // namespace

ExcludedAppsChooser::ExcludedAppsChooser(const Localization& localization,
    const std::vector<DesktopApplications::Application>& applications, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(localization.localizedString(QStringLiteral("settings.clipboard.exclude.choose.title")));
    setModal(true);
    resize(420, 480);

    auto* layout = new QVBoxLayout(this);
    filter = new QLineEdit;
    filter->setPlaceholderText(localization.localizedString(QStringLiteral("settings.clipboard.exclude.choose.filter")));
    filter->setClearButtonEnabled(true);
    layout->addWidget(filter);

    list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setIconSize(QSize(24, 24));
    list->setUniformItemSizes(true);
    for (const auto& application : applications) {
        // Passing the list as parent appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(ApplicationEntry {application.path, application.entry}.title(), list);
        item->setData(idRole, application.id);
        item->setToolTip(application.id);
        if (const auto icon = ApplicationEntry {application.path, application.entry}.icon())
            item->setIcon(QIcon(QPixmap::fromImage(*icon)));
    }
    layout->addWidget(list);

    auto* buttons = new QDialogButtonBox;
    add = buttons->addButton(
        localization.localizedString(QStringLiteral("settings.clipboard.exclude.choose.add")), QDialogButtonBox::AcceptRole);
    buttons->addButton(localization.localizedString(QStringLiteral("common.cancel")), QDialogButtonBox::RejectRole);
    add->setDefault(true);
    // Nothing is selected yet, so there is nothing to add.
    add->setEnabled(false);
    layout->addWidget(buttons);

    connect(filter, &QLineEdit::textChanged, this, &ExcludedAppsChooser::applyFilter);
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { add->setEnabled(!chosenIDs().empty()); });
    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::vector<QString> ExcludedAppsChooser::chosenIDs() const
{
    std::vector<QString> ids;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        // A selection the filter hides is not what the user sees being added.
        if (item->isSelected() && !item->isHidden())
            ids.push_back(item->data(idRole).toString());
    }
    return ids;
}

void ExcludedAppsChooser::applyFilter(const QString& text)
{
    // Trimmed, so stray spaces do not hide everything: " edit " finds "Text Editor". A blank
    // filter shows all items again, and hidden selections count once more.
    const QString wanted = text.trimmed();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        const bool matches = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive)
            || item->data(idRole).toString().contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!matches);
    }
    // Hiding an item does not emit itemSelectionChanged, so Add is updated by hand: with the one
    // selected item filtered out it has to go dim.
    add->setEnabled(!chosenIDs().empty());
}

} // namespace lumenfly
