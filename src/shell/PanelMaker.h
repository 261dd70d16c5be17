#pragma once

#include "panel/OverlayController.h"
#include "panel/OverlayPanel.h"

#include <memory>

namespace lumenfly {

class CaptureLimiter;
class FileThumbnailer;
class OverlayPanelWindow;
class PanelWindow;
class PreviewService;
class ThemeIconReader;
class ThumbnailGenerator;
class TilePictureCache;

// Makes the open panel: a new panel, its view and its window, around the coordinator's callbacks.
// Every opening's panel is shown in one window, made at the first. Main thread only.
class PanelMaker {
public:
    // All of which outlive the maker.
    struct Services {
        OverlayPanel::Services panel;
        PreviewService& previews;
        CaptureLimiter& limiter;
        ThumbnailGenerator& thumbnails;
        FileThumbnailer& fileThumbnailer;
        // Outlives the panel, whose tiles draw from it.
        TilePictureCache& pictures;
        ThemeIconReader& themeIcons;
    };

    explicit PanelMaker(Services services);
    ~PanelMaker();
    PanelMaker(const PanelMaker&) = delete;
    PanelMaker& operator=(const PanelMaker&) = delete;

    std::unique_ptr<PanelWindow> make(OverlayController::Callbacks callbacks);

private:
    const Services services;
    std::shared_ptr<OverlayPanelWindow> panelWindow;
};

} // namespace lumenfly
