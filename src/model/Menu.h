#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

struct MenuItem;

// A menu as data: the row views render it and run an entry's handler when it is chosen.
struct Menu {
    std::vector<MenuItem> items;
};

struct MenuItem {
    QString title;
    // Names the entry for automation and tests; empty when it has none.
    QString identifier;
    // A symbol shown before the title when the symbol catalogue has it; else `image`.
    std::optional<QString> iconName;
    std::optional<QImage> image;
    std::optional<QColor> titleColor;
    bool isEnabled = true;
    bool isSeparator = false;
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
};

} // namespace lumenfly
