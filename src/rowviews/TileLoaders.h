#pragma once

#include "runtime/Geometry.h"
#include "services/WindowInfo.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace lumenfly {

class CaptureLimiter;
class Executor;
class FileThumbnailer;
class ThemeIconReader;
class ThumbnailGenerator;
class TilePictureCache;

// What a tile's loading tasks reach: the application's shared services, or fakes in tests. Each
// outlives every tile.
struct TileLoaders {
    using FrameSource = std::function<QCoro::Task<std::optional<QImage>>(WindowInfo window, SizeF size)>;

    Executor* executor = nullptr;
    CaptureLimiter* limiter = nullptr;
    // A window's picture fitted within `size`, the pixels the tile draws it at; nothing when the
    // capture failed.
    FrameSource fullSizeFrame;
    FileThumbnailer* fileThumbnailer = nullptr;
    // Pictures drawn at one opening of the panel, for the tiles of the next; none: each tile draws its own.
    TilePictureCache* pictures = nullptr;
    // The icons items name by their theme's name; none: such tiles show no icon.
    ThemeIconReader* themeIcons = nullptr;

    static TileLoaders over(Executor& executor, CaptureLimiter& limiter, ThumbnailGenerator& generator,
        FileThumbnailer& fileThumbnailer);
};

} // namespace lumenfly
