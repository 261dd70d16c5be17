#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace lumenfly {

// Icons are drawn through the GUI application's style and icon theme: false without one.
bool canDrawIcons();

// The icon the desktop shows for the file's type, from the icon theme. Nothing outside a GUI
// application or when the theme has none.
std::optional<QImage> fileIcon(const QString& path);

// The picture a desktop entry's Icon value names: an icon of the theme, or an image file by its
// absolute path. Nothing outside a GUI application or when neither gives one.
std::optional<QImage> desktopEntryIcon(const QString& iconValue);

} // namespace lumenfly
