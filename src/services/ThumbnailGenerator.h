#pragma once

#include "platform/Workspace.h"
#include "runtime/Geometry.h"
#include "runtime/Subscription.h"
#include "runtime/TaskGroup.h"
#include "services/FullSizeFrameCache.h"
#include "services/WindowInfo.h"

#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace glassmith {
class Glassmith;
class ModuleContext;
} // namespace glassmith

namespace lumenfly {

class AccessibilityClient;

// A frame for a window tile.
class FullSizeFrame {
public:
    // Captured now, scaled down to fit within `size`, the pixels the tile asked for.
    struct Live {
        QImage image;
        SizeF size;
    };
    // The last good frame stored for the window, scaled down to fit within the pixels asked for.
    // logicalSize is the window's accessibility size when the frame was stored.
    struct Cached {
        QImage image;
        SizeF logicalSize;
    };

    static FullSizeFrame live(QImage image, SizeF size) { return FullSizeFrame(Live {std::move(image), size}); }
    static FullSizeFrame cached(QImage image, SizeF logicalSize) { return FullSizeFrame(Cached {std::move(image), logicalSize}); }

    const Live* asLive() const { return std::get_if<Live>(&value); }
    const Cached* asCached() const { return std::get_if<Cached>(&value); }
    const QImage& image() const
    {
        return std::visit([](const auto& frame) -> const QImage& { return frame.image; }, value);
    }

private:
    explicit FullSizeFrame(std::variant<Live, Cached> value) : value(std::move(value)) {}

    std::variant<Live, Cached> value;
};

// Pictures of other applications' windows: thumbnails for previews and full-size frames for the
// window tiles. Under Stage Manager a fresh capture can come back far smaller than the window, so
// the last good frame of each window is kept and handed out instead.
//
// Main thread only. Captures and accessibility reads run on the executor's pools and are awaited.
// The facade, the listing and everything they reach outlive the generator, and so does every
// request the generator answers; the work it starts itself ends with it.
class ThumbnailGenerator {
public:
    // Seconds the window module keeps a window's preview.
    static constexpr double cacheDuration = 5.0;
    // A Stage Manager reading younger than this is used again.
    static constexpr Seconds stageManagerReadingLifetime {2.0};
    // A capture narrower or lower than this share of the window's size was squeezed.
    static constexpr double tooSmallRatio = 0.3;
    // How long an activated application gets to lay out its windows before they are captured.
    static constexpr Seconds activationDelay {0.4};
    static inline const QString windowManagerSuite = QStringLiteral("com.apple.WindowManager");
    static inline const QString stageManagerKey = QStringLiteral("GloballyEnabled");

    // Makes the frame cache on the module's window events, sets the module's preview cache
    // duration and starts following application activations.
    ThumbnailGenerator(std::shared_ptr<glassmith::Glassmith> facade, AccessibilityClient& accessibility);
    ~ThumbnailGenerator();
    ThumbnailGenerator(const ThumbnailGenerator&) = delete;
    ThumbnailGenerator& operator=(const ThumbnailGenerator&) = delete;

    // Two requests for one window while its capture runs share that capture.
    QCoro::Task<std::optional<QImage>> thumbnail(WindowInfo window);
    // The window at its full pixel size, captured now; the thumbnail when it cannot be captured
    // now (minimised, on another Space).
    QCoro::Task<std::optional<QImage>> fullSizeImage(WindowInfo window);
    // `size` is the caller's drawn size in pixels; the picture fits within it, scaled down off the
    // main thread, so a tile never holds more than it draws. A live frame carries it as its size.
    QCoro::Task<std::optional<FullSizeFrame>> fullSizeFrame(WindowInfo window, SizeF size);
    bool isStageManagerEnabled();

    FullSizeFrameCache& frameCache() { return cache; }

private:
    struct SharedCapture;

    // The window server's single-window picture, else its window-list image.
    QCoro::Task<std::optional<QImage>> capture(std::uint32_t windowID);
    // Also reaches windows on Spaces not shown; nothing when the service fails or lists no such window.
    QCoro::Task<std::optional<QImage>> captureWithScreenCaptureKit(std::uint32_t windowID);
    // The image scaled down on the pool to fit within `size` pixels; the full-size one is dropped there.
    QCoro::Task<QImage> fitted(QImage image, SizeF size);
    // The window's accessibility size; nothing for a minimised window or a failed read.
    QCoro::Task<std::optional<SizeF>> logicalSize(WindowInfo window);
    std::shared_ptr<SharedCapture> startCapture(std::uint32_t windowID);
    QCoro::Task<> handleActivation(RunningApplication application, CancellationToken cancellation);
    void observeActivations();

    std::shared_ptr<glassmith::Glassmith> facade;
    glassmith::ModuleContext& context;
    AccessibilityClient& accessibility;
    FullSizeFrameCache cache;
    // The one capture under way per window for thumbnail.
    std::map<std::uint32_t, std::shared_ptr<SharedCapture>> inFlight;
    // Whether Stage Manager was on, and when that was read (continuous time).
    std::optional<std::pair<bool, Seconds>> stageManagerReading;
    Subscription activations;
    TaskGroup tasks;
};

} // namespace lumenfly
