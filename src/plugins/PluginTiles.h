#pragma once

#include "model/RowItem.h"
#include "plugins/PluginOutput.h"
#include "plugins/PluginState.h"

#include <QImage>
#include <QString>

#include <optional>

namespace lumenfly {

class Localization;

// How a plugins row draws one plugin file as a tile.
namespace PluginTiles {

RowItem tileItem(const QString& file, const PluginState& state, const Localization& localization);
RowItemTitleLine makeTitleLine(const PluginItem& item);
// The file name without its interval part and extension: "cpu.10s.sh" is "cpu".
QString pluginDisplayName(const QString& file);

// The item's text as tiles and menus show it: trimmed unless trim is off, cut to `length`.
QString displayText(const PluginItem& item);
// A picture from the item's image data, else from its template image data.
std::optional<QImage> picture(const PluginItem& item);

// A picture to be drawn as a monochrome template; the mark travels with the image.
void markAsTemplate(QImage& image);
bool isTemplate(const QImage& image);

} // namespace PluginTiles
} // namespace lumenfly
