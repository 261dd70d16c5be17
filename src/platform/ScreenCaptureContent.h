#pragma once

#include "runtime/Geometry.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

struct ShareableApplication {
    QString applicationName;
    std::int32_t processID = 0;
    QString bundleIdentifier;
    bool operator==(const ShareableApplication&) const = default;
};

// One window the screen-capture service may capture; the frame is in the window server's
// coordinates.
struct ShareableWindow {
    std::uint32_t windowID = 0;
    RectF frame;
    std::optional<QString> title;
    std::int64_t windowLayer = 0;
    bool isOnScreen = false;
    std::optional<ShareableApplication> owningApplication;
    bool operator==(const ShareableWindow&) const = default;
};

struct ShareableContent {
    std::vector<ShareableWindow> windows;
};

// The screen-capture service. Completions may run later, on a thread of the service.
class ScreenCaptureContent {
public:
    // Content, or the error's description.
    using ContentCompletion = std::function<void(std::optional<ShareableContent> content, std::optional<QString> error)>;
    using ImageCompletion = std::function<void(std::optional<QImage> image, std::optional<QString> error)>;

    virtual ~ScreenCaptureContent() = default;

    virtual void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ContentCompletion completion) = 0;
    virtual void captureWindowImage(std::uint32_t windowID, ImageCompletion completion) = 0;
};

} // namespace lumenfly
