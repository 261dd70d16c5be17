/*
 * Fills a TileLoaders from the shared services, keeping plain pointers to them, and turns the
 * generator's frames into bare images for the tiles. The pictures and themeIcons pointers stay
 * null here, so a caller wanting either sets it afterwards.
 */
#include "rowviews/TileLoaders.h"

#include "services/ThumbnailGenerator.h"

namespace lumenfly {

namespace {

QCoro::Task<std::optional<QImage>> frameImage(ThumbnailGenerator* generator, WindowInfo window, SizeF size)
{
    auto pending = generator->fullSizeFrame(std::move(window), size);
    const std::optional<FullSizeFrame> frame = co_await std::move(pending);
    // A missing frame and a null image come out alike, as nothing.
    if (!frame || frame->image().isNull())
        co_return std::nullopt;
    co_return frame->image();
}

} // namespace

TileLoaders TileLoaders::over(Executor& executor, CaptureLimiter& limiter, ThumbnailGenerator& generator,
    FileThumbnailer& fileThumbnailer)
{
    TileLoaders loaders;
    loaders.executor = &executor;
    loaders.limiter = &limiter;
    // Not a coroutine itself: the task must not keep this callable's captures alive.
    loaders.fullSizeFrame = [generator = &generator](WindowInfo window, SizeF size) {
        return frameImage(generator, std::move(window), size);
    };
    loaders.fileThumbnailer = &fileThumbnailer;
    return loaders;
}

} // namespace lumenfly
