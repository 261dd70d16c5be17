#pragma once

#include <QImage>
#include <QUrl>

#include <optional>

namespace lumenfly {

// The icon the desktop shows for an application: its desktop entry's icon, or for any other file
// the icon of the file's type. Nothing without a GUI application, whose icon theme draws it.
std::optional<QImage> applicationIcon(const std::optional<QUrl>& bundleURL);

} // namespace lumenfly
