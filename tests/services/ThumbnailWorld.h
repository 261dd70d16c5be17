#pragma once

#include "ForwardingWindowServer.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"
#include "services/AccessibilityClient.h"
#include "services/ThumbnailGenerator.h"

#include "support/StoredResult.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace lumenfly::test {

// The simulated window server, except that a window's picture may have a size of its own (two
// tones, so the frame cache does not take it for blank) and the single-window screenshot may fail.
class SizedCaptures final : public ForwardingWindowServer {
public:
    using ForwardingWindowServer::ForwardingWindowServer;

    std::map<std::uint32_t, QSize> pictureSizes;
    std::set<std::uint32_t> failingScreenshots;
    std::set<std::uint32_t> failingListImages;
    // Per window: the screenshots and window-list images asked for.
    std::map<std::uint32_t, int> screenshots;
    std::map<std::uint32_t, int> listImages;

    static QImage picture(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        for (int row = 0; row < size.height(); ++row) {
            auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(row));
            std::fill(pixels, pixels + size.width() / 2, qRgb(255, 255, 255));
        }
        return image;
    }

    std::optional<std::vector<QImage>> hardwareCaptureWindowList(std::int32_t connection,
        const std::vector<std::uint32_t>& windows, std::uint32_t options) override
    {
        std::vector<QImage> images;
        for (const auto window : windows) {
            ++screenshots[window];
            if (failingScreenshots.contains(window))
                continue;
            if (const auto size = pictureSizes.find(window); size != pictureSizes.end())
                images.push_back(sharedPicture(size->second));
            else if (const auto own = target.hardwareCaptureWindowList(connection, {window}, options))
                images.insert(images.end(), own->begin(), own->end());
        }
        return images;
    }
    std::optional<QImage> createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
        std::uint32_t window, std::uint32_t imageOption) override
    {
        ++listImages[window];
        if (failingListImages.contains(window))
            return std::nullopt;
        if (const auto size = pictureSizes.find(window); size != pictureSizes.end())
            return sharedPicture(size->second);
        return target.createWindowListImage(screenBounds, listOption, window, imageOption);
    }

private:
    // One picture per size, handed out shared: a capture then costs no fresh pixels.
    QImage sharedPicture(QSize size)
    {
        std::lock_guard lock(mutex);
        auto& image = pictures[{size.width(), size.height()}];
        if (image.isNull())
            image = picture(size);
        return image;
    }

    std::mutex mutex;
    std::map<std::pair<int, int>, QImage> pictures;
};

// The window listing the test sets, whatever application is asked for.
class FixedListing final : public AccessibilityClient {
public:
    std::vector<WindowInfo> windows;
    std::vector<RunningApplication> asked;

    QCoro::Task<std::vector<WindowInfo>> allWindows(bool) override { co_return windows; }
    QCoro::Task<std::vector<WindowInfo>> windowsOfApplication(RunningApplication app, std::optional<bool>) override
    {
        asked.push_back(app);
        co_return windows;
    }
};

// A thumbnail generator over the simulated desktop on virtual time, with one application whose
// windows the test makes.
class ThumbnailWorld {
public:
    // otherDomainsReadable false: a desktop where other applications' settings cannot be read.
    explicit ThumbnailWorld(bool otherDomainsReadable = true)
        : generator(generatorOn(otherDomainsReadable))
    {
        desktop.windows().attachExecutor(&executor);
        desktop.windows().setCallLogEnabled(false);
        SimDesktop::LaunchSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.Draw");
        spec.localizedName = QStringLiteral("Draw");
        pid = desktop.launchApp(spec);
    }
    ~ThumbnailWorld() { executor.advance(Seconds(60)); }

    // A window of that size in points; its picture has the pixel size given, else the simulated
    // desktop's own.
    WindowInfo window(SizeF size, std::optional<QSize> picture = std::nullopt)
    {
        SimDesktop::WindowSpec spec;
        spec.pid = pid;
        spec.frame = {100, 100, size.width, size.height};
        const auto id = desktop.createWindow(spec);
        if (picture)
            captures.pictureSizes[id] = *picture;
        glassmith::CapturedWindow captured;
        captured.id = id;
        captured.ownerPID = pid;
        captured.bounds = spec.frame;
        captured.axElement = glassmith::AXUIElement(&desktop.windows(), *desktop.windows().windowElement(id));
        WindowInfo info;
        info.id = id;
        info.title = QStringLiteral("Untitled");
        info.frame = spec.frame;
        info.pid = pid;
        info.capturedWindow = captured;
        return info;
    }

    // Absent: the domain does not exist.
    void setStageManager(std::optional<PValue> value)
    {
        auto& suite = desktop.defaults().addSuite(ThumbnailGenerator::windowManagerSuite);
        if (value)
            suite.set(ThumbnailGenerator::stageManagerKey, *value);
        else
            suite.remove(ThumbnailGenerator::stageManagerKey);
    }

    template <typename T>
    std::optional<T> run(QCoro::Task<T> task)
    {
        const auto result = store(std::move(task));
        executor.runUntil([&result] { return result->has_value(); }, Seconds(60));
        return *result;
    }

    ManualExecutor executor;
    SimDesktop desktop;
    SizedCaptures captures {desktop.windows()};
    Platform platform = withWindowServer(desktop.platform(), captures);
    glassmith::ModuleContext context {platform, executor};
    std::shared_ptr<glassmith::Glassmith> facade = glassmith::Glassmith::create(context);
    FixedListing listing;
    ThumbnailGenerator generator;
    std::int32_t pid = 0;

private:
    ThumbnailGenerator generatorOn(bool otherDomainsReadable)
    {
        desktop.defaults().setOtherDomainsReadable(otherDomainsReadable);
        return {facade, listing};
    }
};

} // namespace lumenfly::test
