/*
 * Captures windows as thumbnails and full-size frames, moving slow work to executor pools and
 * keeping its own state on the main thread. thumbnail tries the cheapest source that fits and lets
 * concurrent requests wait on one entry of inFlight. fullSizeFrame branches on Stage Manager: when
 * it is off, it scales a thumbnail; when it is on, it compares a capture with the accessibility
 * size and either stores it or answers from the frame cache. Application activations feed that
 * same cache in the background through handleActivation.
 */
#include "services/ThumbnailGenerator.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/ScreenshotService.h"
#include "Glassmith/facade/Glassmith.h"
#include "platform/ScreenCaptureContent.h"
#include "platform/UserDefaults.h"
#include "platform/WindowServer.h"
#include "runtime/Awaitables.h"
#include "runtime/CompletionAwaiter.h"
#include "runtime/Concurrency.h"
#include "runtime/FittedImage.h"
#include "runtime/Observation.h"
#include "services/AXWindowFrame.h"
#include "services/AccessibilityClient.h"

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <vector>

namespace lumenfly {

// Filled once on the main thread; the requests waiting for it resume there.
struct ThumbnailGenerator::SharedCapture {
    // The outer optional tells whether the capture has finished, the inner one whether it gave a
    // picture, so a finished failure is not mistaken for one still running.
    std::optional<std::optional<QImage>> result;
    std::vector<std::coroutine_handle<>> waiters;
};

namespace {

// In points: a picture the window server scaled down on purpose keeps the window's size in them.
bool isTooSmall(const QImage& image, SizeF size)
{
    // One short side is enough. For an 800 by 600 window the limits are 240 and 180 points, so a
    // 200 by 400 picture is too small.
    const QSizeF points = image.deviceIndependentSize();
    return points.width() < ThumbnailGenerator::tooSmallRatio * size.width
        || points.height() < ThumbnailGenerator::tooSmallRatio * size.height;
}

bool isPositive(SizeF size)
{
    return size.width > 0 && size.height > 0;
}

std::optional<QImage> fullSizeCapture(WindowServer& windowServer, std::uint32_t windowID)
{
    // The null rectangle makes the window server use the window's own bounds, and ignoring the
    // framing leaves the shadow out, so the picture can be compared with the window's size.
    auto image = windowServer.createWindowListImage(RectF::null(), WindowListOption::includingWindow, windowID,
        WindowImageOption::boundsIgnoreFraming | WindowImageOption::nominalResolution);
    if (!image || image->isNull())
        return std::nullopt;
    return image;
}

} // namespace

// The parameter is moved into the member first, so the later initialisers must read this->facade.
// They also rely on facade being declared before context and cache.
ThumbnailGenerator::ThumbnailGenerator(std::shared_ptr<glassmith::Glassmith> facade, AccessibilityClient& accessibility)
    : facade(std::move(facade))
    , context(this->facade->context)
    , accessibility(accessibility)
    , cache(this->facade->windowEvents(), context.executor.clock())
{
    this->facade->setPreviewCacheDuration(cacheDuration);
    // An activation only matters under Stage Manager, which can never read as on here.
    if (context.platform.defaults.readsOtherDomains())
        observeActivations();
}

ThumbnailGenerator::~ThumbnailGenerator() = default;

bool ThumbnailGenerator::isStageManagerEnabled()
{
    assertOnMainThread();
    const Seconds now = context.executor.clock().continuous();
    // The age is measured on the continuous clock, so changes to the wall clock do not stretch or
    // cut the lifetime.
    if (stageManagerReading && now - stageManagerReading->second < stageManagerReadingLifetime)
        return stageManagerReading->first;
    if (!context.platform.defaults.readsOtherDomains())
        return false;
    bool isEnabled = false;
    if (const UserDefaults* suite = context.platform.defaults.suite(windowManagerSuite)) {
        // A missing key or a value that is no boolean reads as off, and that answer is kept for
        // the lifetime like any other.
        if (const auto value = suite->object(stageManagerKey))
            isEnabled = value->toBool().value_or(false);
    }
    stageManagerReading = {isEnabled, now};
    return isEnabled;
}

QCoro::Task<std::optional<QImage>> ThumbnailGenerator::capture(std::uint32_t windowID)
{
    // The work runs on the pool, so it takes the window number and what it needs of the context by
    // itself and touches none of the generator's main-thread members.
    auto work = [screenshots = glassmith::ScreenshotService(&context, false), &windowServer = context.platform.windowServer,
                    windowID]() -> std::optional<QImage> {
        if (auto image = screenshots.capture(windowID))
            return std::move(*image);
        return fullSizeCapture(windowServer, windowID);
    };
    auto pending = runOn(context.executor, context.executor.pool(), std::move(work));
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<QImage>> ThumbnailGenerator::captureWithScreenCaptureKit(std::uint32_t windowID)
{
    ScreenCaptureContent& service = context.platform.screenCapture;
    using Listing = std::optional<ShareableContent>;
    CompletionAwaiter<Listing> listing(context.executor, [&service](CompletionAwaiter<Listing>::Deliver deliver) {
        // Every Space's windows, not only those on screen.
        service.getShareableContent(false, false,
            [deliver](std::optional<ShareableContent> content, std::optional<QString> error) {
                // An error outweighs any content that came with it, and the awaiting coroutine
                // sees a plain empty listing.
                deliver(error ? Listing() : std::move(content));
            });
    });
    const Listing content = co_await listing;
    // The window may have closed or be hidden from the service, so its picture is requested only
    // once the listing has shown its number.
    if (!content || std::ranges::none_of(content->windows, [windowID](const auto& window) { return window.windowID == windowID; }))
        co_return std::nullopt;

    using Shot = std::optional<QImage>;
    CompletionAwaiter<Shot> shot(context.executor, [&service, windowID](CompletionAwaiter<Shot>::Deliver deliver) {
        service.captureWindowImage(windowID, [deliver](std::optional<QImage> image, std::optional<QString> error) {
            // A null image counts as a failure, so callers that get a picture can measure and
            // scale it.
            deliver(error || !image || image->isNull() ? Shot() : std::move(image));
        });
    });
    co_return co_await shot;
}

QCoro::Task<QImage> ThumbnailGenerator::fitted(QImage image, SizeF size)
{
    const QSize bound(int(std::lround(size.width)), int(std::lround(size.height)));
    // Pictures are never enlarged: 300 by 200 pixels within 400 by 300 come back as they are. A
    // size that rounds to zero on either side, such as 0.4, also leaves the picture unscaled.
    if (bound.isEmpty() || (image.width() <= bound.width() && image.height() <= bound.height()))
        co_return image;
    auto work = [image = std::move(image), bound]() mutable { return fittedImage(std::move(image), bound); };
    auto pending = runOn(context.executor, context.executor.pool(), std::move(work));
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<SizeF>> ThumbnailGenerator::logicalSize(WindowInfo window)
{
    // Without a captured window there is no accessibility element to ask, and callers treat the
    // missing size as unknown, not as zero.
    if (window.isMinimized || !window.capturedWindow)
        co_return std::nullopt;
    // The element is copied into the work, so the read does not depend on the coroutine's window
    // while it runs on the blocking pool.
    auto work = [element = window.capturedWindow->axElement]() -> std::optional<SizeF> {
        const auto frame = axWindowFrame(element);
        if (!frame || !isPositive(frame->size))
            return std::nullopt;
        return frame->size;
    };
    // An application that does not answer holds up the read for its messaging time-out.
    auto pending = runOn(context.executor, context.executor.blockingPool(), std::move(work));
    co_return co_await std::move(pending);
}

std::shared_ptr<ThumbnailGenerator::SharedCapture> ThumbnailGenerator::startCapture(std::uint32_t windowID)
{
    auto shared = std::make_shared<SharedCapture>();
    // Registered before the task starts, so a second request for this window finds the entry
    // instead of starting another capture.
    inFlight.insert_or_assign(windowID, shared);
    tasks.start([this, windowID, shared](CancellationToken cancellation) -> QCoro::Task<> {
        // Known before the wait: a generator gone meanwhile still lets its waiters go on.
        Queue& main = context.executor.main();
        auto pending = capture(windowID);
        auto image = co_await std::move(pending);
        // Once cancelled, the generator may be gone, so its map is left alone. What follows uses
        // just the shared state and the queue reference taken earlier.
        if (!cancellation.isCancelled())
            inFlight.erase(windowID);
        // The result must be set before a waiter resumes, because await_resume reads it without
        // checking.
        shared->result = std::move(image);
        // The list is emptied before the resumptions are queued, and each waiter runs as its own
        // main-queue item, not nested inside this loop.
        for (const auto waiter : std::exchange(shared->waiters, {}))
            main.post([waiter] { waiter.resume(); });
    });
    return shared;
}

QCoro::Task<std::optional<QImage>> ThumbnailGenerator::thumbnail(WindowInfo window)
{
    assertOnMainThread();
    // If this route gives nothing, the request goes on to the module's preview and then to the
    // shared capture, as for a window on a shown Space.
    if (window.isOnAnotherSpace) {
        auto viaCaptureKit = captureWithScreenCaptureKit(window.id);
        auto image = co_await std::move(viaCaptureKit);
        if (image)
            co_return image;
    }
    // A preview the module already holds answers at once, without any new capture.
    if (window.capturedWindow && window.capturedWindow->cachedPreview)
        co_return window.capturedWindow->cachedPreview;

    const auto running = inFlight.find(window.id);
    const std::shared_ptr<SharedCapture> shared = running != inFlight.end() ? running->second : startCapture(window.id);
    // Checking for a result and joining the waiters both happen on the main thread, where the
    // result is also set, so no completion can slip in between. The shared pointer keeps the
    // capture alive after it leaves inFlight.
    struct Wait {
        std::shared_ptr<SharedCapture> capture;
        bool await_ready() const { return capture->result.has_value(); }
        void await_suspend(std::coroutine_handle<> coroutine) { capture->waiters.push_back(coroutine); }
        std::optional<QImage> await_resume() const { return *capture->result; }
    };
    Wait wait {shared};
    co_return co_await wait;
}

QCoro::Task<std::optional<QImage>> ThumbnailGenerator::fullSizeImage(WindowInfo window)
{
    assertOnMainThread();
    // Other windows skip the direct attempt, and one that fails here still gets the thumbnail as a
    // second chance.
    if (!window.isMinimized && !window.isOnAnotherSpace) {
        auto work = [&windowServer = context.platform.windowServer, windowID = window.id] {
            return fullSizeCapture(windowServer, windowID);
        };
        auto pending = runOn(context.executor, context.executor.pool(), std::move(work));
        auto image = co_await std::move(pending);
        if (image)
            co_return image;
    }
    auto pending = thumbnail(std::move(window));
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<FullSizeFrame>> ThumbnailGenerator::fullSizeFrame(WindowInfo window, SizeF size)
{
    assertOnMainThread();
    if (!isStageManagerEnabled()) {
        auto pending = thumbnail(window);
        auto image = co_await std::move(pending);
        if (!image)
            co_return std::nullopt;
        // With Stage Manager off no stored frame stands in: a picture under the limit gives the
        // caller nothing.
        if (isPositive(window.frame.size) && isTooSmall(*image, window.frame.size))
            co_return std::nullopt;
        auto fitting = fitted(std::move(*image), size);
        QImage picture = co_await std::move(fitting);
        co_return FullSizeFrame::live(std::move(picture), size);
    }

    // A window on a shown Space is captured now, never served from the module's preview or another
    // request's capture: only a picture taken now tells whether Stage Manager squeezed it.
    auto pending = window.isOnAnotherSpace ? thumbnail(window) : capture(window.id);
    auto image = co_await std::move(pending);
    if (!image)
        co_return std::nullopt;
    auto measuring = logicalSize(window);
    const auto logical = co_await std::move(measuring);
    const FullSizeFrameCache::Key key {window.pid, window.id};
    // An unknown size cannot prove the picture squeezed, so it then passes as live but is not
    // stored below.
    if (logical && isPositive(*logical) && isTooSmall(*image, *logical)) {
        // The current accessibility size goes into the lookup along with the key, and with no
        // stored frame the caller gets nothing rather than the squeezed picture.
        const auto stored = cache.lookup(key, *logical);
        if (!stored)
            co_return std::nullopt;
        auto fitting = fitted(stored->image, size);
        QImage picture = co_await std::move(fitting);
        co_return FullSizeFrame::cached(std::move(picture), stored->logicalSize);
    }
    // A window on another Space is left out because its picture came through thumbnail, which may
    // have returned an older preview.
    if (logical && !window.isOnAnotherSpace)
        cache.insert(*image, key, *logical);
    auto fitting = fitted(std::move(*image), size);
    QImage picture = co_await std::move(fitting);
    co_return FullSizeFrame::live(std::move(picture), size);
}

void ThumbnailGenerator::observeActivations()
{
    activations = context.platform.workspace.notifications().subscribe([this](const WorkspaceEvent& event) {
        if (event.kind != WorkspaceEvent::Kind::didActivateApplication || !event.application)
            return;
        // The application is copied into the task, since the event reference need not last beyond
        // this callback.
        tasks.start([this, application = *event.application](CancellationToken cancellation) {
            return handleActivation(application, cancellation);
        });
    });
}

QCoro::Task<> ThumbnailGenerator::handleActivation(RunningApplication application, CancellationToken cancellation)
{
    // Checked before the delay, so with Stage Manager off an activation costs no wait, listing or
    // capture.
    if (!isStageManagerEnabled())
        co_return;
    auto settling = sleepFor(context.executor, activationDelay, cancellation);
    co_await std::move(settling);
    if (cancellation.isCancelled())
        co_return;
    auto listing = accessibility.windowsOfApplication(application);
    const auto windows = co_await std::move(listing);
    // The generator can go away during any await, so cancellation is tested after each one before
    // its members are used again.
    if (cancellation.isCancelled())
        co_return;
    for (const auto& window : windows) {
        if (window.isMinimized || window.isOnAnotherSpace)
            continue;
        // Windows are captured one after another, so an application with many windows occupies one
        // capture at a time. A failed capture skips just that window.
        auto capturing = capture(window.id);
        const auto image = co_await std::move(capturing);
        if (cancellation.isCancelled())
            co_return;
        if (!image)
            continue;
        auto measuring = logicalSize(window);
        const auto logical = co_await std::move(measuring);
        if (cancellation.isCancelled())
            co_return;
        // Squeezed pictures are kept out so they cannot replace a good frame. For a 1000 by 700
        // window the limits are 300 and 210, so a picture 250 wide is not stored.
        if (logical && !(isPositive(*logical) && isTooSmall(*image, *logical)))
            cache.insert(*image, {window.pid, window.id}, *logical);
    }
}

} // namespace lumenfly
