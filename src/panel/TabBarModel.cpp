/*
 * Holds the list of tabs a bar shows together with its pending rename, hover and symbol pick, and
 * turns user commands into callbacks. Changes of this state end in changed(), which tells the bar
 * to read everything again. Callbacks can re-enter the model or destroy it, so they are copied
 * before they are called, and code that has to go on afterwards checks the lifetime token first.
 * Tabs are addressed by index for display but by id in state and callbacks, since an index can
 * mean another tab after the next setTabs().
 */
#include "panel/TabBarModel.h"

#include "model/PanelTab.h"
#include "rowviews/TabSymbolPicker.h"
#include "runtime/Executor.h"

namespace lumenfly {

// The model alone keeps a lasting reference to the lifetime token, so weak copies of it expire
// when the model is destroyed.
TabBarModel::TabBarModel(Callbacks callbacks, Localization localization, Executor& executor)
    : callbacks(std::move(callbacks))
    , localization(std::move(localization))
    , executor(executor)
    , lifetime(std::make_shared<TabBarModel*>(this))
{
}

TabBarModel::~TabBarModel() = default;

void TabBarModel::setTabs(std::vector<std::shared_ptr<PanelTab>> tabs, QUuid activeID)
{
    shownTabs = std::move(tabs);
    active = activeID;
    // A rename or a new symbol reaches the store's tab, not this list: watch the tabs themselves.
    tabSubscriptions.clear();
    for (const auto& tab : shownTabs) {
        if (!tab)
            continue;
        tabSubscriptions.push_back(tab->name.observe([this](const QString&) { changed(); }));
        tabSubscriptions.push_back(tab->symbol.observe([this](const std::optional<QString>&) { changed(); }));
    }
    changed();
}

int TabBarModel::indexOf(QUuid id) const
{
    for (int index = 0; index < count(); ++index) {
        if (shownTabs[std::size_t(index)] && shownTabs[std::size_t(index)]->id == id)
            return index;
    }
    return -1;
}

std::optional<QUuid> TabBarModel::idAt(int index) const
{
    if (index < 0 || index >= count() || !shownTabs[std::size_t(index)])
        return std::nullopt;
    return shownTabs[std::size_t(index)]->id;
}

bool TabBarModel::isActive(int index) const
{
    // An index without a tab yields an empty optional, which never equals an id, not even a null
    // active id.
    return idAt(index) == active;
}

QString tabTitle(const PanelTab& tab, int position, const Localization& localization)
{
    const QString& name = tab.name.get();
    // Positions count from 0 and the shown number from 1, so an unnamed tab at position 2 is
    // numbered 3. A name of spaces is not empty and is shown as it is.
    return name.isEmpty() ? localization.localizedString(QStringLiteral("panelTab.untitled %lld"), position + 1) : name;
}

QString TabBarModel::title(int index) const
{
    if (index < 0 || index >= count() || !shownTabs[std::size_t(index)])
        return {};
    return tabTitle(*shownTabs[std::size_t(index)], index, localization);
}

QString TabBarModel::symbol(int index) const
{
    if (index < 0 || index >= count() || !shownTabs[std::size_t(index)])
        return {};
    return displaySymbol(*shownTabs[std::size_t(index)]);
}

QString TabBarModel::objectName(int index)
{
    return QStringLiteral("tab.") + QString::number(index);
}

QString TabBarModel::helpText(int index) const
{
    const int number = index + 1;
    // Ctrl with a digit reaches only the first nine.
    if (number <= tabLimit)
        return localization.localizedString(QStringLiteral("panelTab.switch.hint %lld"), number);
    return localization.localizedString(QStringLiteral("panelTab.rename.hint"));
}

Menu TabBarModel::contextMenu(int index)
{
    const std::optional<QUuid> id = idAt(index);
    if (!id)
        return {};
    // The menu may outlive the bar; its entries reach the model only while it lives.
    const std::weak_ptr<TabBarModel*> alive = lifetime;

    Menu menu;
    MenuItem rename;
    rename.title = localization.localizedString(QStringLiteral("panelTab.rename"));
    rename.identifier = QStringLiteral("tab.menu.rename");
    rename.handler = [alive, id = *id] {
        if (const auto model = alive.lock())
            (*model)->beginRename(id);
    };
    menu.items.push_back(std::move(rename));

    MenuItem icon;
    icon.title = localization.localizedString(QStringLiteral("panelTab.icon"));
    icon.identifier = QStringLiteral("tab.menu.icon");
    icon.handler = [alive, id = *id] {
        if (const auto model = alive.lock())
            (*model)->openSymbolPicker(id);
    };
    menu.items.push_back(std::move(icon));

    // The last remaining tab gets no delete entry.
    if (count() > 1) {
        menu.items.push_back(MenuItem::separator());
        MenuItem remove;
        remove.title = localization.localizedString(QStringLiteral("panelTab.delete"));
        remove.identifier = QStringLiteral("tab.menu.delete");
        remove.isDestructive = true;
        // Holds its own copy of the callback instead of the lifetime token, so this entry does not
        // need the model at all when it is chosen.
        remove.handler = [onDelete = callbacks.onDelete, id = *id] {
            if (onDelete)
                onDelete(id);
        };
        menu.items.push_back(std::move(remove));
    }
    return menu;
}

bool TabBarModel::isAddEnabled() const
{
    return count() < tabLimit;
}

void TabBarModel::select(int index)
{
    // An index of -1 from a cell that is no longer listed gives no id, and the selection is left
    // alone.
    const std::optional<QUuid> id = idAt(index);
    // A copy: the panel may rebuild the bar from inside.
    if (const auto onSelect = callbacks.onSelect; id && onSelect)
        onSelect(*id);
}

void TabBarModel::add()
{
    // Checked here as well as through the button's enabled state, so the limit holds for every
    // caller of add().
    if (!isAddEnabled())
        return;
    if (const auto onAdd = callbacks.onAdd)
        onAdd();
}

void TabBarModel::beginRename(QUuid id)
{
    const std::shared_ptr<PanelTab> tab = tabWithID(id);
    if (!tab)
        return;
    // The stored name, not the untitled title: an untitled tab starts from an empty field.
    draft = tab->name.get();
    // Shares ownership of the tab, so a pending rename outlasts a setTabs() that drops the tab
    // from the list.
    renaming = tab;
    changed();
}

std::optional<QUuid> TabBarModel::renamingID() const
{
    if (!renaming)
        return std::nullopt;
    return renaming->id;
}

void TabBarModel::setDraftName(QString text)
{
    draft = std::move(text);
}

PanelAlert TabBarModel::renameAlert() const
{
    PanelAlert alert;
    alert.identifier = QStringLiteral("panelTab.rename");
    alert.title = localization.localizedString(QStringLiteral("panelTab.rename"));
    alert.field = PanelAlert::Field {draft, localization.localizedString(QStringLiteral("panelTab.name"))};
    // The order matters: cancelButton and okButton are indexes into this list, and answerRename()
    // compares the answer with them.
    alert.buttons = {localization.localizedString(QStringLiteral("common.cancel")),
        localization.localizedString(QStringLiteral("common.ok"))};
    alert.cancelButton = cancelButton;
    return alert;
}

void TabBarModel::confirmRename()
{
    // Taken out before anyone is notified, so listeners see no pending rename and a second confirm
    // finds no tab and sends nothing. The draft stays, because onRename still needs it.
    const std::shared_ptr<PanelTab> tab = std::exchange(renaming, nullptr);
    changed();
    if (const auto onRename = callbacks.onRename; tab && onRename)
        onRename(tab->id, draft);
}

void TabBarModel::cancelRename()
{
    if (!renaming)
        return;
    renaming = nullptr;
    changed();
}

void TabBarModel::answerRename(const PanelAlertAnswer& answer)
{
    // Stored first, since confirmRename() sends the draft and not the answer.
    draft = answer.fieldText;
    if (answer.button == okButton)
        confirmRename();
    else
        cancelRename();
}

void TabBarModel::pointerEntered(QUuid id)
{
    // Entering the same tab again causes no notification and so no needless new layout.
    if (hovered == id)
        return;
    hovered = id;
    changed();
}

void TabBarModel::pointerExited(QUuid id)
{
    if (hovered != id)
        return;
    hovered.reset();
    changed();
}

bool TabBarModel::showsHoverFill(int index) const
{
    const std::optional<QUuid> id = idAt(index);
    // The check of id comes first for a reason: with no tab at the index and nothing hovered, both
    // optionals are empty and would compare equal.
    return id && hovered == id && *id != active;
}

void TabBarModel::openSymbolPicker(QUuid id)
{
    // The queued task holds only the weak token, so it does nothing if the model is destroyed
    // before its turn.
    executor.main().post([alive = std::weak_ptr<TabBarModel*>(lifetime), id] {
        const auto model = alive.lock();
        if (!model)
            return;
        (*model)->picking = id;
        (*model)->changed();
    });
}

void TabBarModel::pickSymbol(const std::optional<QString>& symbol)
{
    if (!picking)
        return;
    // Copied because the callback can change or clear picking; the comparison afterwards needs the
    // tab this pick was made for.
    const QUuid id = *picking;
    const std::weak_ptr<TabBarModel*> alive = lifetime;
    // Called while picking is still set, so the picker is closed only after the new symbol has
    // been handed over.
    if (const auto onSetSymbol = callbacks.onSetSymbol)
        onSetSymbol(id, symbol);
    // The panel may have rebuilt the bar from inside, or opened another picker.
    if (!alive.expired() && picking == id) {
        picking.reset();
        changed();
    }
}

void TabBarModel::symbolPickerClosed(QUuid id)
{
    // A report about a tab that is no longer the current pick is ignored, which also makes a
    // repeated report harmless.
    if (picking != id)
        return;
    picking.reset();
    changed();
}

void TabBarModel::changed()
{
    // The copy keeps the listener alive while it runs, even if it replaces onChange or destroys
    // the model.
    if (const auto notify = onChange)
        notify();
}

std::shared_ptr<PanelTab> TabBarModel::tabWithID(QUuid id) const
{
    // Returns shared ownership, so the caller's tab stays valid if the list is replaced meanwhile.
    for (const auto& tab : shownTabs) {
        if (tab && tab->id == id)
            return tab;
    }
    return nullptr;
}

} // namespace lumenfly
