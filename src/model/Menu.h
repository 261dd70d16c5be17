#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lumenfly {

struct MenuItem;

// A menu as data: the row views render it and run an entry's handler when it is chosen.
struct Menu {
    std::vector<MenuItem> items;
};

struct MenuItem {
    QString title;
    // One line saying more about the entry, shown when the pointer rests on it.
    QString subtitle;
    // The key combination that does the same, in Qt's portable text ("Ctrl+1"); only shown.
    QString shortcut;
    // Names the entry for automation and tests; empty when it has none.
    QString identifier;
    // A symbol shown before the title when the symbol catalogue has it; else `image`.
    std::optional<QString> iconName;
    std::optional<QImage> image;
    // The picture is a shape only: drawn in the menu's text colour, as symbols are.
    bool isTemplateImage = false;
    std::optional<QColor> titleColor;
    bool isEnabled = true;
    bool isSeparator = false;
    // Opens a group of entries with `title`; never chosen.
    bool isSectionHeader = false;
    // An entry that destroys something, drawn in red.
    bool isDestructive = false;
    bool isChecked = false;
    // Run when chosen; an entry with a submenu opens it instead.
    std::function<void()> handler;
    std::optional<Menu> submenu;

    static MenuItem separator()
    {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }

    static MenuItem sectionHeader(QString title, QString identifier = {})
    {
        MenuItem item;
        item.title = std::move(title);
        item.identifier = std::move(identifier);
        item.isSectionHeader = true;
        return item;
    }
};

} // namespace lumenfly
