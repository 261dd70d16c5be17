#pragma once

#include "Pictures.h"

#include "clipboard/ClipboardEntry.h"
#include "model/Preferences.h"
#include "model/RowItem.h"
#include "model/TileSize.h"
#include "rowviews/RowItemView.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>

// The made-up items the gallery shows: nothing is read from the user's machine, so every run
// draws the same pictures.
namespace lumenfly::gallery::fixtures {

using tools::appIcon;
using tools::pngOf;
using tools::windowPicture;

// A tile for `item` in a row of that size on a panel of that size.
RowItemView tile(RowItem item, RowItemView::Style style, TileSize size = TileSize::medium,
    Preferences::PanelSize panel = Preferences::PanelSize::medium, bool isSelected = false);

RowItem applicationItem(bool isRunning = false);
RowItem symbolItem();
RowItem tintedSymbolItem();
RowItem missingSymbolItem();
RowItem longTitleItem();
RowItem pluginItem();
RowItem searchHitItem();
// Its highlighted characters, for searchHitItem.
std::vector<int> searchHighlights();

// A file's tile with the icon of its type from this machine's icon theme (the one exception to
// the rule above: the theme is what the picture shows), else the document symbol. `name` ending
// in "/" is a folder.
RowItem fileItem(const QString& name);

// A window card's value; the picture comes separately, as a capture would.
RowItemView windowTile(TileSize size = TileSize::medium, Preferences::PanelSize panel = Preferences::PanelSize::medium,
    bool isSelected = false, bool isRunning = false);

// One clipboard entry of each kind the card tells apart, named for the sheet.
struct NamedEntry {
    QString name;
    std::shared_ptr<ClipboardEntry> entry;
};
std::vector<NamedEntry> clipboardEntries();
RowItemView clipboardTile(const std::shared_ptr<ClipboardEntry>& entry, TileSize size = TileSize::medium,
    Preferences::PanelSize panel = Preferences::PanelSize::medium, bool isSelected = false);

} // namespace lumenfly::gallery::fixtures
