#pragma once

#include "PictureCaptures.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "clipboard/ClipboardEntry.h"
#include "platform/FileThumbnailer.h"
#include "platform/sim/SimDesktop.h"
#include "rowviews/PreviewPopover.h"
#include "runtime/ManualExecutor.h"
#include "services/AccessibilityClient.h"
#include "services/PreviewService.h"
#include "services/ThumbnailGenerator.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace lumenfly::gallery {

// File thumbnails come only when the gallery answers, so a preview can be caught still loading.
class HeldThumbnailer final : public FileThumbnailer {
public:
    void thumbnail(const QUrl& file, SizeF size, double scale, Completion completion) override;
    // Answers every request for `file`; false when none waits.
    bool answer(const QUrl& file, std::expected<QImage, QString> result);

private:
    std::multimap<QUrl, Completion> waiting;
};

class NoWindows final : public AccessibilityClient {
public:
    QCoro::Task<std::vector<WindowInfo>> allWindows(bool) override { co_return {}; }
    QCoro::Task<std::vector<WindowInfo>> windowsOfApplication(RunningApplication, std::optional<bool>) override { co_return {}; }
};

// A preview service on the simulated desktop and virtual time, with one application whose window
// can be captured, and a clipboard history the gallery fills.
class PreviewWorld {
public:
    PreviewWorld();
    ~PreviewWorld();

    // A captured window of that application, known to the preview service by its number.
    std::uint32_t addWindow(const QString& title);
    RowItem clipboardItem(std::shared_ptr<ClipboardEntry> entry);
    PreviewPopover::ClipboardLookup lookup();
    // Lets the loads run for a while of virtual time.
    void run();

    ManualExecutor executor;
    SimDesktop desktop;
    tools::PictureCaptures captures {desktop.windows()};
    Platform platform;
    glassmith::ModuleContext context;
    std::shared_ptr<glassmith::Glassmith> facade;
    NoWindows listing;
    ThumbnailGenerator generator;
    HeldThumbnailer thumbnailer;
    PreviewService previews;

private:
    std::int32_t pid = 0;
    std::map<std::uint32_t, WindowInfo> windows;
    std::map<QUuid, std::shared_ptr<ClipboardEntry>> entries;
};

} // namespace lumenfly::gallery
