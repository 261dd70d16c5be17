/*
 * Turns a row's current settings and its provider's commands into a menu. The path runs from
 * `make`, which walks the enum tables and the command list in a fixed order, through
 * `presentation` for each command's title key and symbol, to the small builders that fill one
 * `MenuItem`. Titles are localized while the menu is built, and handlers hold copies of what they
 * need, so the finished menu refers back to neither the `Choices` nor the `Localization` passed
 * in. The check marks are fixed at that moment too: after a change the menu has to be made again.
 */
#include "rowviews/RowMenu.h"

#include "runtime/RawValue.h"

#include <memory>

namespace lumenfly::RowMenu {
namespace {

// The identifier and the check mark are optional because provider commands carry no identifier and
// most entries no mark.
MenuItem entry(const QString& title, std::function<void()> handler, QString identifier = {}, bool isChecked = false)
{
    MenuItem item;
    item.title = title;
    item.handler = std::move(handler);
    item.identifier = std::move(identifier);
    item.isChecked = isChecked;
    return item;
}

} // namespace

// The title is a localization key, not text to show; `make` looks it up. Both pointers refer to
// string literals, so they stay valid for the whole run.
CommandPresentation presentation(const RowMenuAction& action)
{
    using Kind = RowMenuAction::Kind;
    switch (action.kind()) {
    case Kind::sortFolder:
        switch (action.sort()) {
        case FolderSort::dateAdded:
            return {"folder.sort.dateAdded", ""};
        case FolderSort::dateModified:
            return {"folder.sort.dateModified", ""};
        case FolderSort::name:
            return {"folder.sort.name", ""};
        case FolderSort::kind:
            return {"folder.sort.kind", ""};
        }
        // Reached only by a sort value outside the four cases, which then falls to the empty
        // presentation at the end.
        break;
    case Kind::chooseFolder:
        return {"folder.chooseFolder", "folder"};
    case Kind::clearShelf:
        return {"shelf.clear", "trash"};
    case Kind::openPluginsFolder:
        return {"plugins.openFolder", "folder"};
    case Kind::getMorePlugins:
        return {"plugins.getMore", "arrow.down.circle"};
    case Kind::writingPlugins:
        return {"plugins.writing", "doc.text"};
    case Kind::newPlugin:
        return {"plugins.newPlugin", "plus"};
    case Kind::addPlugin:
        return {"plugins.addPlugin", "square.and.arrow.down"};
    case Kind::howPluginsWork:
        return {"plugins.howItWorks", "questionmark.circle"};
    case Kind::newWidget:
        return {"widgets.newWidget", "plus"};
    case Kind::addWidget:
        return {"widgets.addWidget", "square.and.arrow.down"};
    case Kind::openWidgetsFolder:
        return {"widgets.openFolder", "folder"};
    case Kind::getWidgets:
        return {"widgets.getMore", "arrow.down.circle"};
    case Kind::howWidgetsWork:
        return {"widgets.howItWorks", "questionmark.circle"};
    case Kind::addApp:
        return {"launcher.addApp", "plus"};
    }
    return {"", ""};
}

std::vector<TabRowType> kindsInMenuOrder()
{
    std::vector<TabRowType> kinds;
    // The folder kind is skipped here and appended after the loop, so its place in the table does
    // not matter: a table of windows, folder, clipboard gives windows, clipboard, folder.
    for (const auto& [kind, name] : rawValueTable<TabRowType>) {
        if (kind != TabRowType::folder)
            kinds.push_back(kind);
    }
    kinds.push_back(TabRowType::folder);
    return kinds;
}

namespace {

// A group of entries opened from one entry of its own, which carries the group's identifier.
MenuItem group(const QString& title, QString identifier, Menu entries)
{
    MenuItem item;
    item.title = title;
    item.identifier = std::move(identifier);
    item.submenu = std::move(entries);
    return item;
}

} // namespace

// The callbacks that take an argument must be set before their entries are chosen. Each is wrapped
// in a lambda, so the entry's handler is never empty itself, and calling an empty `std::function`
// throws.
Menu make(const Choices& choices, const Localization& localization)
{
    // Captures by reference, which holds because it is called only while this function runs; no
    // handler captures it.
    const auto text = [&](const QString& key) { return localization.localizedString(key); };
    // One copy of the callbacks, shared by every entry.
    const auto chosen = std::make_shared<const Choices>(choices);
    Menu menu;
    auto& items = menu.items;

    // The kinds and the tints are long lists: each in a submenu of its own, as is the size, so the
    // menu stays short enough for any screen.
    Menu kinds;
    for (const TabRowType kind : kindsInMenuOrder()) {
        // `currentType` is optional: with no value it equals no kind, and the submenu shows no
        // check mark.
        kinds.items.push_back(entry(text(localizationKey(kind)), [chosen, kind] { chosen->onChangeType(kind); },
            QStringLiteral("row.menu.type.") + rawValue(kind), choices.currentType == kind));
    }
    items.push_back(group(text(QStringLiteral("tabRow.menu.type")), QStringLiteral("row.menu.type"), std::move(kinds)));

    // The commands bring their own leading separator. Without any, the menu has six items: type,
    // separator, size, tint, separator, delete. Two commands make it nine, and no two separators
    // ever meet.
    if (!choices.rowMenuActions.empty()) {
        items.push_back(MenuItem::separator());
        for (const RowMenuAction& action : choices.rowMenuActions) {
            const CommandPresentation shown = presentation(action);
            const bool isSort = action.kind() == RowMenuAction::Kind::sortFolder;
            // The handler keeps its own copy of the action, since the loop variable refers into
            // the caller's list. A selected action is checked only when it is a sort.
            MenuItem command = entry(text(QString::fromLatin1(shown.titleKey)), [chosen, action] { chosen->onRowMenuAction(action); }, {},
                isSort && action.selected());
            if (!isSort)
                command.iconName = QString::fromLatin1(shown.symbol);
            command.isDestructive = action.kind() == RowMenuAction::Kind::clearShelf;
            items.push_back(std::move(command));
        }
    }
    items.push_back(MenuItem::separator());

    Menu sizes;
    // The table's raw name builds both the title key and the identifier, so renaming a raw value
    // changes the localization key looked up and the identifier at once.
    for (const auto& [size, name] : rawValueTable<TileSize>) {
        sizes.items.push_back(entry(text(QStringLiteral("tileSize.") + QString::fromLatin1(name)),
            [chosen, size] { chosen->onChangeTileSize(size); }, QStringLiteral("row.menu.size.") + QString::fromLatin1(name),
            choices.tileSize == size));
    }
    items.push_back(group(text(QStringLiteral("tabRow.menu.size")), QStringLiteral("row.menu.size"), std::move(sizes)));

    Menu tints;
    for (const auto& [tint, name] : rawValueTable<RowTint>) {
        tints.items.push_back(entry(text(QStringLiteral("rowTint.") + QString::fromLatin1(name)), [chosen, tint] { chosen->onChangeTint(tint); },
            QStringLiteral("row.menu.tint.") + QString::fromLatin1(name), choices.tint == tint));
    }
    if (choices.onApplyTintToAll) {
        tints.items.push_back(MenuItem::separator());
        // Takes no argument, so the callback is copied in directly instead of through the shared
        // choices.
        tints.items.push_back(entry(text(QStringLiteral("tabRow.menu.tint.applyToAll")), choices.onApplyTintToAll,
            QStringLiteral("row.menu.tint.applyToAll")));
    }
    items.push_back(group(text(QStringLiteral("tabRow.menu.tint")), QStringLiteral("row.menu.tint"), std::move(tints)));

    items.push_back(MenuItem::separator());
    MenuItem remove = entry(text(QStringLiteral("tabRow.menu.delete")), choices.onDeleteRequested, QStringLiteral("row.menu.delete"));
    remove.isDestructive = true;
    items.push_back(std::move(remove));
    return menu;
}

QString rowName(const std::optional<QString>& nameOverride, const QString& displayNameKey, const Localization& localization)
{
    // An empty override counts as none. Nothing is trimmed, so a name of one space is returned as
    // it is.
    if (nameOverride && !nameOverride->isEmpty())
        return *nameOverride;
    return localization.localizedString(displayNameKey);
}

} // namespace lumenfly::RowMenu
