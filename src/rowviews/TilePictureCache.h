#pragma once

#include "rowviews/RowItemView.h"

#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include <optional>

namespace lumenfly {

// Finished tile pictures kept from one opening of the panel to the next: every opening makes its
// rows afresh, mostly with the tiles the last one drew. A picture is given back only for the same
// content, thumbnail, colours, language and pixel ratio. Holds only what the last opening and this
// one drew, one picture per tile, so it never outgrows what the panel shows. Main thread only.
class TilePictureCache {
public:
    // What a tile's content picture was drawn from.
    struct Source {
        const RowItemView& view;
        const std::optional<QImage>& thumbnail;
        const QPalette& palette;
        QString languageCode;
        qreal devicePixelRatio;
    };

    // The picture drawn from the same source, if one is kept.
    std::optional<QPixmap> content(const Source& source);
    void keepContent(const Source& source, QPixmap picture);

    // A tile's shadow depends only on its size, colour and pixel ratio: tiles alike share one.
    std::optional<QPixmap> shadow(QSizeF size, QRgb color, qreal devicePixelRatio);
    void keepShadow(QSizeF size, QRgb color, qreal devicePixelRatio, QPixmap picture);

    // A new opening: what no tile asked for since the last call goes.
    void age();

    int contentCount() const { return int(contents.size()); }

private:
    struct Kept {
        RowItemView view;
        std::optional<QImage> thumbnail;
        QPalette palette;
        QString languageCode;
        qreal devicePixelRatio = 1;
        QPixmap picture;
        bool isUsed = true;
    };
    struct TileKey {
        QString itemID;
        RowItemView::Style style;
        qreal scale;
        qreal chrome;
        bool operator==(const TileKey&) const = default;
        friend size_t qHash(const TileKey& key, size_t seed) { return qHashMulti(seed, key.itemID, int(key.style), key.scale, key.chrome); }
    };
    struct ShadowKey {
        qreal width;
        qreal height;
        QRgb color;
        qreal devicePixelRatio;
        bool operator==(const ShadowKey&) const = default;
        friend size_t qHash(const ShadowKey& key, size_t seed) { return qHashMulti(seed, key.width, key.height, key.color, key.devicePixelRatio); }
    };
    struct KeptShadow {
        QPixmap picture;
        bool isUsed = true;
    };

    static TileKey keyOf(const RowItemView& view);

    QHash<TileKey, Kept> contents;
    QHash<ShadowKey, KeptShadow> shadows;
};

} // namespace lumenfly
