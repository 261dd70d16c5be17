/*
 * Shows a list of applications to pick from and reports which are selected. Each row stores an
 * index into the dialog's own copy of the applications, and chosen uses it to get from rows back
 * to entries. The filter hides rows without removing or deselecting them, so chosen must skip
 * hidden ones. The accept button depends on both selection and filter, and is updated when either
 * changes.
 */
#include "providers/ApplicationChooser.h"

#include "providers/ApplicationEntry.h"
#include "runtime/Localization.h"

#include <QCollator>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace lumenfly {

namespace {

// The application's place in the list the chooser was given.
constexpr int indexRole = Qt::UserRole;

} // namespace

ApplicationChooser::ApplicationChooser(const Localization& localization,
    const std::vector<DesktopApplications::Application>& applications, const QString& acceptKey, QWidget* parent)
    : QDialog(parent)
    , applications(applications)
{
    setWindowTitle(localization.localizedString(QStringLiteral("settings.clipboard.exclude.choose.title")));
    setModal(true);
    resize(420, 480);

    auto* layout = new QVBoxLayout(this);
    // Made without a parent: adding a widget to the dialog's layout hands it to the dialog, which
    // then deletes it.
    filter = new QLineEdit;
    filter->setPlaceholderText(localization.localizedString(QStringLiteral("settings.clipboard.exclude.choose.filter")));
    filter->setClearButtonEnabled(true);
    layout->addWidget(filter);

    list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setIconSize(QSize(24, 24));
    list->setUniformItemSizes(true);
    // Here `applications` is the parameter, not the member copied from it; both have the same
    // order, so the index fits either.
    for (std::size_t index = 0; index < applications.size(); ++index) {
        const auto& application = applications[index];
        // Passing the list to the constructor appends the item and gives the list ownership.
        auto* item = new QListWidgetItem(ApplicationEntry {application.path, application.entry}.title(), list);
        // Stored as std::size_t, the type that chosen and applyFilter read back.
        item->setData(indexRole, QVariant::fromValue(index));
        item->setToolTip(application.id);
        if (const auto icon = ApplicationEntry {application.path, application.entry}.icon())
            item->setIcon(QIcon(QPixmap::fromImage(*icon)));
    }
    layout->addWidget(list);

    auto* buttons = new QDialogButtonBox;
    add = buttons->addButton(localization.localizedString(acceptKey), QDialogButtonBox::AcceptRole);
    buttons->addButton(localization.localizedString(QStringLiteral("common.cancel")), QDialogButtonBox::RejectRole);
    add->setDefault(true);
    // Nothing is selected yet; the selection handler below enables it.
    add->setEnabled(false);
    layout->addWidget(buttons);

    connect(filter, &QLineEdit::textChanged, this, &ApplicationChooser::applyFilter);
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { add->setEnabled(!chosenIDs().empty()); });
    // Accepts the dialog directly, without going through the add button.
    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::vector<DesktopApplications::Application> ApplicationChooser::choosableApplications(const QStringList& folders,
    const QString& languageCode)
{
    auto found = DesktopApplications(folders).all(languageCode);
    std::erase_if(found, [](const auto& application) { return !application.entry.isShownApplication(); });
    // Numeric mode puts "Tool 2" before "Tool 10". Titles that differ only in case compare equal,
    // and the stable sort keeps those in the order they were found.
    QCollator collator {QLocale(languageCode)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::ranges::stable_sort(found, [&](const auto& left, const auto& right) {
        // Compares titles rather than entry names, so that an entry without a name is sorted by
        // the file name its row shows.
        return collator.compare(ApplicationEntry {left.path, left.entry}.title(), ApplicationEntry {right.path, right.entry}.title()) < 0;
    });
    return found;
}

std::vector<DesktopApplications::Application> ApplicationChooser::chosen() const
{
    std::vector<DesktopApplications::Application> picked;
    // Walks the rows from the top, so the result does not depend on the order in which they were
    // clicked.
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        // A selection the filter hides is not what the user sees being added.
        const auto index = item->data(indexRole).value<std::size_t>();
        if (item->isSelected() && !item->isHidden() && index < applications.size())
            picked.push_back(applications[index]);
    }
    return picked;
}

std::vector<QString> ApplicationChooser::chosenIDs() const
{
    std::vector<QString> ids;
    for (const auto& application : chosen())
        ids.push_back(application.id);
    return ids;
}

void ApplicationChooser::applyFilter(const QString& text)
{
    const QString wanted = text.trimmed();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        const auto index = item->data(indexRole).value<std::size_t>();
        // Typing " edit " finds "Text Editor" by its title, and also a row whose id contains
        // "edit" though its title does not. Blank input shows every row.
        const bool matches = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive)
            || (index < applications.size() && applications[index].id.contains(wanted, Qt::CaseInsensitive));
        // A hidden row keeps its selection and counts again once the filter lets it through.
        item->setHidden(!matches);
    }
    // Hiding a row does not change the selection, so the selection handler would not run; without
    // this the button could stay enabled with nothing visible to add.
    add->setEnabled(!chosenIDs().empty());
}

} // namespace lumenfly
