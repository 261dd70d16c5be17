#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The application's bundled symbols, named as the rest of the code names them ("folder",
// "plus.circle.fill"). One consistent set; a name the set lacks draws nothing. Main thread only.
namespace lumenfly::Symbols {

bool exists(const QString& name);

// The symbol filling a square of `size` points in `color`, sharp at `devicePixelRatio`; a null
// pixmap when the set lacks it. Drawn once per name, size, colour and ratio.
QPixmap pixmap(const QString& name, qreal size, const QColor& color, qreal devicePixelRatio = 1.0);

// For widgets and menus: drawn in the palette's text colour, or in `color` when it is valid.
QIcon icon(const QString& name, const QColor& color = {});

} // namespace lumenfly::Symbols
