/*
 * Shows the active tab's rows in a list and turns what the user does there into calls on the
 * editor model. Drags, type picks, removals and additions go to the model, and a change it reports
 * comes back through showRows(). That method compares the row ids stored in the list items with
 * the model's order: a different order rebuilds the list, the same order only refreshes the
 * pickers. The ids have to be set on every item for this to work.
 */
#include "settings/TabRowsSettingsView.h"

#include "model/TabRow.h"
#include "runtime/Localization.h"
#include "settings/SettingsContext.h"
#include "ui/Symbols.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumenfly {

namespace {

constexpr int rowIDRole = Qt::UserRole;

QLabel* secondaryText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

TabRowsSettingsView::TabRowsSettingsView(const SettingsContext& context, const SettingsCallbacks& callbacks, QWidget* parent)
    : QWidget(parent)
    , context(context)
    , model(context, callbacks)
{
    const Localization& localization = context.localization;
    auto* layout = new QVBoxLayout(this);

    // Widgets here are made without a parent; adding them to the layout gives them to this view,
    // which then deletes them.
    activeTabLabel = secondaryText(model.activeTabText());
    activeTabLabel->setObjectName(QStringLiteral("activeTab"));
    layout->addWidget(activeTabLabel);
    auto* hint = secondaryText(localization.localizedString(QStringLiteral("settings.tabRows.dragHint")));
    hint->setObjectName(QStringLiteral("dragHint"));
    layout->addWidget(hint);

    list = new QListWidget;
    list->setObjectName(QStringLiteral("tabRows"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    layout->addWidget(list, 1);
    // The list moves its own item first; the store then holds the same order, so nothing is rebuilt.
    connect(list->model(), &QAbstractItemModel::rowsMoved, this,
        [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
            // Qt counts the destination in positions before the move, as the row the dragged ones
            // land in front of. Dragging the first of three rows to the end gives first = last = 0
            // and destination = 3, not 2.
            std::set<int> sources;
            for (int position = first; position <= last; ++position)
                sources.insert(position);
            model.moveRows(sources, destination);
        });

    auto* add = new QPushButton(Symbols::icon(QStringLiteral("plus")), localization.localizedString(QStringLiteral("settings.tabRows.add")));
    add->setObjectName(QStringLiteral("addTabRow"));
    connect(add, &QPushButton::clicked, this, [this] { model.addRow(); });
    layout->addWidget(add, 0, Qt::AlignLeft);

    showRows();
    editorChanged = model.observe([this] { showRows(); });
}

TabRowsSettingsView::~TabRowsSettingsView() = default;

void TabRowsSettingsView::showRows()
{
    activeTabLabel->setText(model.activeTabText());
    const auto rows = model.rows();
    // Counts are compared first, so the loop indexes rows only when both sides are equally long.
    // With A, B, C listed and A, C, B in the model, position 1 differs and the list is rebuilt;
    // after a drag the list already matches.
    bool isSameOrder = list->count() == static_cast<int>(rows.size());
    for (int position = 0; isSameOrder && position < list->count(); ++position)
        isSameOrder = list->item(position)->data(rowIDRole).toUuid() == rows[static_cast<std::size_t>(position)]->id;
    if (!isSameOrder) {
        // The item widgets go later, as their buttons may be what removed them.
        list->clear();
        for (const auto& row : rows) {
            auto* item = new QListWidgetItem(list);
            item->setData(rowIDRole, row->id);
            // Without the drop flag a row can't be dropped onto another, only between two.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            QWidget* view = rowView(row);
            // A list item doesn't take its size from its widget, so the hint is copied over.
            item->setSizeHint(view->sizeHint());
            list->setItemWidget(item, view);
        }
        return;
    }
    for (int position = 0; position < list->count(); ++position) {
        auto* picker = list->itemWidget(list->item(position))->findChild<QComboBox*>(QStringLiteral("rowType"));
        const auto type = rows[static_cast<std::size_t>(position)]->type.get();
        // Setting the index in code doesn't emit activated, so this refresh is not written back to
        // the model as a user's choice.
        picker->setCurrentIndex(picker->findData(static_cast<int>(type)));
    }
}

QWidget* TabRowsSettingsView::rowView(const std::shared_ptr<TabRow>& row)
{
    const Localization& localization = context.localization;
    auto* view = new QWidget;
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(6, 2, 6, 2);

    auto* handle = new QLabel;
    handle->setObjectName(QStringLiteral("dragHandle"));
    const QColor tertiary = palette().color(QPalette::PlaceholderText);
    handle->setPixmap(Symbols::pixmap(QStringLiteral("line.3.horizontal"), 14, tertiary, devicePixelRatioF()));
    layout->addWidget(handle);

    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("rowType"));
    // Each entry carries its enum value as data, so the lookups don't depend on the order of
    // entries or their translated text.
    for (const auto& [type, raw] : rawValueTable<TabRowType>)
        picker->addItem(localization.localizedString(localizationKey(type)), static_cast<int>(type));
    picker->setCurrentIndex(picker->findData(static_cast<int>(row->type.get())));
    // The row's id is captured, not its position, because a drag changes positions without
    // remaking these widgets.
    connect(picker, &QComboBox::activated, this, [this, picker, id = row->id](int index) {
        model.changeRowType(id, static_cast<TabRowType>(picker->itemData(index).toInt()));
    });
    layout->addWidget(picker);
    layout->addStretch();

    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("removeTabRow"));
    remove->setAutoRaise(true);
    remove->setIcon(Symbols::icon(QStringLiteral("trash"), QColor(0xFF, 0x3B, 0x30)));
    connect(remove, &QToolButton::clicked, this, [this, id = row->id] { model.removeRow(id); });
    layout->addWidget(remove);
    return view;
}

} // namespace lumenfly
