#pragma once

#include "model/Menu.h"

#include <QColor>
#include <QPalette>
#include <QPoint>

#include <memory>

class QMenu;
class QWidget;

// Every pop-up menu of the application is built as data and shown here, so the panel, the tray
// menu and settings look and behave alike: identifiers become object names, destructive entries
// and coloured titles are painted by the menu's style, and a handler runs once, when its entry is
// chosen. Main thread only.
namespace lumenfly::MenuPresenter {

// The action property marking an entry that deletes or removes something.
inline constexpr const char* destructiveProperty = "lumenfly.destructive";
// The action property holding a title colour of the entry's own.
inline constexpr const char* titleColorProperty = "lumenfly.titleColor";

// The system red, for light or dark menus.
QColor destructiveColor(const QPalette& palette);

// Adds the entries of `menu` to `target`, submenus included.
void fill(QMenu& target, const Menu& menu);

std::unique_ptr<QMenu> build(const Menu& menu);

// Shows the menu with its top-left corner at `globalPosition` (the pointer). The menu deletes
// itself once closed; the returned pointer is for reading it while it is open.
QMenu* popUp(const Menu& menu, QPoint globalPosition);

// Brings the anchor's window to the front and shows the menu 4 pixels below the anchor's lower
// edge, left edges aligned. Without an anchor on screen nothing is shown and null is returned.
QMenu* showFromAnchor(const Menu& menu, QWidget* anchor);

} // namespace lumenfly::MenuPresenter
