#pragma once

#include "model/PreviewSource.h"

#include <QHashFunctions>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace lumenfly {

// One formatted line drawn in place of a tile's plain title (plugin and widget tiles).
struct RowItemTitleLine {
    QString text;
    std::optional<QString> iconName;
    std::optional<QImage> iconImage;
    std::optional<QString> tintColorHex;
    std::optional<QString> fontName;
    std::optional<double> fontSize;
};

// One tile of a row. Its identity is its id alone: a provider that changes a tile's title or
// image but keeps its id makes an item equal to the old one, and the panel keeps its selection.
struct RowItem {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    // A system symbol used as the tile's image.
    std::optional<QString> iconName;
    std::optional<QImage> iconImage;
    // An icon of the desktop's theme, or a picture by its absolute path, that the tile loads
    // itself off the main thread while it has no iconImage.
    std::optional<QString> themeIconName;
    std::optional<PreviewSource> preview;
    bool removable = false;
    // The provider's own payload, parsed back when the item is activated.
    std::optional<QString> userData;
    std::optional<QString> tintColorHex;
    std::vector<RowItemTitleLine> titleLines;
    bool isRunning = false;
    // What the tile stands for cannot be found now (a hand-picked file gone from its place): the
    // tile is drawn dimmed.
    bool isMissing = false;

    bool operator==(const RowItem& other) const { return id == other.id; }
};

} // namespace lumenfly

template <>
struct std::hash<lumenfly::RowItem> {
    std::size_t operator()(const lumenfly::RowItem& item) const { return qHash(item.id); }
};
