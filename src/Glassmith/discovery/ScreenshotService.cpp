/*
 * Captures windows as images, one at a time or many on the executor's pool. capture checks the
 * permission and headless flags, asks the window server bridge for one window and returns the
 * first picture. captureAll runs capture for each id, with a bounded number at once, and gathers
 * the successes in a map by window id.
 */
#include "Glassmith/discovery/ScreenshotService.h"

#include "Glassmith/discovery/WindowServerBridge.h"
#include "runtime/Concurrency.h"

namespace glassmith {

std::expected<QImage, ScreenshotError> ScreenshotService::capture(std::uint32_t windowID) const
{
    if (!context || headless || context->moduleHeadless() || !context->screenCaptureAllowed())
        return std::unexpected(ScreenshotError::permissionDenied);
    const WindowServerBridge bridge(*context);
    const auto images = bridge.captureWindowImages(bridge.mainConnectionID(), {windowID},
        CaptureOptions::of({CaptureOptions::option800, CaptureOptions::option200}));
    if (!images || images->empty() || images->front().isNull())
        return std::unexpected(ScreenshotError::captureFailure);
    return images->front();
}

QCoro::Task<std::map<std::uint32_t, QImage>> ScreenshotService::captureAll(std::vector<std::uint32_t> windowIDs, int maximum) const
{
    std::map<std::uint32_t, QImage> images;
    if (!context || headless || context->moduleHeadless() || !context->screenCaptureAllowed())
        co_return images;
    using Captured = std::pair<std::uint32_t, QImage>;
    // A copy, so the pool work does not refer to this object; its headless flag keeps the value it
    // had here, while the context's checks are made again for each window.
    const ScreenshotService service = *this;
    lumenfly::Executor& executor = context->executor;
    std::function<QCoro::Task<std::optional<Captured>>(std::uint32_t)> step
        = [service, &executor](std::uint32_t windowID) -> QCoro::Task<std::optional<Captured>> {
        auto work = [service, windowID]() -> std::optional<Captured> {
            auto image = service.capture(windowID);
            if (!image)
                return std::nullopt;
            return Captured {windowID, std::move(*image)};
        };
        auto pending = lumenfly::runOn(executor, executor.pool(), std::move(work));
        co_return co_await std::move(pending);
    };
    const lumenfly::CancellationToken never;
    // A maximum of 0 or -3 is raised to 1, so at least one capture may run.
    auto pending = lumenfly::boundedConcurrently<std::uint32_t, Captured>(
        executor, std::move(windowIDs), std::max(maximum, 1), step, never);
    const auto captured = co_await std::move(pending);
    // If an id was passed twice, the later result replaces the earlier one.
    for (const auto& [windowID, image] : captured)
        images.insert_or_assign(windowID, image);
    co_return images;
}

} // namespace glassmith
