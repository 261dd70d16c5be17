#pragma once

#include "panel/PanelChange.h"

#include <QUrl>

#include <optional>
#include <vector>

namespace lumenfly {

class PanelSelection;
class QuickLookController;
class RowProvider;

// Space on a tile: the row's own preview, and Quick Look on the files of the selected row, opened
// at the selected one. While it shows, it follows the selection.
class PanelQuickLook {
public:
    PanelQuickLook(const PanelSelection& selection, QuickLookController& quickLook, PanelChanged changed);

    // Counts the Space presses on a tile: the row holding it shows or hides its preview.
    int togglePreviewSignal() const { return previewSignal; }
    void toggle();
    bool isVisible() const;
    void close();

    std::vector<QUrl> urls(const RowProvider& provider) const;
    std::vector<QUrl> urlsOfSelection() const;
    std::optional<QUrl> selectedPreviewSource() const;
    void refresh();
    // After every change: moves Quick Look only when what it follows changed.
    void follow();

private:
    const PanelSelection& selection;
    QuickLookController& quickLook;
    PanelChanged changed;
    int previewSignal = 0;
    std::vector<QUrl> followedURLs;
    std::optional<QUrl> followedSource;
};

} // namespace lumenfly
