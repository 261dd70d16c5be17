/*
 * Looks up and stores finished pixmaps for tile contents and shadows, each entry carrying a flag
 * that says whether it was wanted lately. A miss returns nothing, and the caller then hands its
 * own drawing to the matching keep call. age() removes the entries whose flag is down and lowers
 * it on the others, so a picture drawn at opening 1 and not asked for at opening 2 goes when
 * opening 3 calls age().
 */
#include "rowviews/TilePictureCache.h"

#include <utility>

namespace lumenfly {

namespace {

// Cheapest tests first: equal cache keys mean the same image data, and only otherwise are pixels
// compared.
bool sameThumbnail(const std::optional<QImage>& a, const std::optional<QImage>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->cacheKey() == b->cacheKey() || *a == *b;
}

// What no tile asked for since the last call goes; the rest waits for the next.
template <typename Hash>
void dropUnused(Hash& hash)
{
    hash.removeIf([](typename Hash::iterator kept) { return !std::exchange(kept->isUsed, false); });
}

} // namespace

TilePictureCache::TileKey TilePictureCache::keyOf(const RowItemView& view)
{
    return {view.item.id, view.style, view.scale, view.chrome};
}

std::optional<QPixmap> TilePictureCache::content(const Source& source)
{
    const auto found = contents.find(keyOf(source.view));
    if (found == contents.end())
        return std::nullopt;
    // A mismatch does not raise the flag, and keepContent() can then replace the entry under the
    // same key.
    Kept& kept = found.value();
    // The pixels of the thumbnail last: a capture is a new image with the same pixels.
    if (kept.devicePixelRatio != source.devicePixelRatio || kept.palette != source.palette
        || kept.palette.resolveMask() != source.palette.resolveMask() || kept.languageCode != source.languageCode
        || !kept.view.hasSameContent(source.view) || !sameThumbnail(kept.thumbnail, source.thumbnail))
        return std::nullopt;
    kept.isUsed = true;
    return kept.picture;
}

void TilePictureCache::keepContent(const Source& source, QPixmap picture)
{
    contents.insert(keyOf(source.view),
        Kept {source.view, source.thumbnail, source.palette, source.languageCode, source.devicePixelRatio, std::move(picture)});
}

std::optional<QPixmap> TilePictureCache::shadow(QSizeF size, QRgb color, qreal devicePixelRatio)
{
    const auto found = shadows.find(ShadowKey {size.width(), size.height(), color, devicePixelRatio});
    if (found == shadows.end())
        return std::nullopt;
    found->isUsed = true;
    return found->picture;
}

void TilePictureCache::keepShadow(QSizeF size, QRgb color, qreal devicePixelRatio, QPixmap picture)
{
    shadows.insert(ShadowKey {size.width(), size.height(), color, devicePixelRatio}, KeptShadow {std::move(picture)});
}

void TilePictureCache::age()
{
    dropUnused(contents);
    dropUnused(shadows);
}

} // namespace lumenfly
