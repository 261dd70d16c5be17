/*
 * Opens Quick Look on the files of the selected row and keeps it in step with the selection.
 * Opening builds the file list afresh from the row's provider, while follow compares the current
 * list and selected file with the pair it remembered and calls refresh when either differs.
 * Refresh then moves the visible preview or closes it.
 */
#include "panel/PanelQuickLook.h"

#include "model/RowProvider.h"
#include "panel/PanelSelection.h"
#include "services/QuickLookController.h"

#include <algorithm>

namespace lumenfly {

PanelQuickLook::PanelQuickLook(const PanelSelection& selection, QuickLookController& quickLook, PanelChanged changed)
    : selection(selection), quickLook(quickLook), changed(std::move(changed))
{
    // What it follows starts where it is: only later changes move it.
    followedURLs = urlsOfSelection();
    followedSource = selectedPreviewSource();
}

void PanelQuickLook::toggle()
{
    const auto current = selection.selected();
    if (!current.item)
        return;
    // Counted before the change is reported, so a listener can read the new value, and before the
    // file check, so an item without a file still signals its row.
    ++previewSignal;
    // The preview opens from the tile: its row must be in sight.
    changed(PanelChange::previewToggle | PanelChange::revealSelection);
    const auto* file = current.item->preview ? current.item->preview->asFile() : nullptr;
    if (!file)
        return;
    const auto list = urls(*current.provider);
    const auto found = std::ranges::find(list, file->url);
    // The index counts files, not items: in a row of file, non-file, file, the last item opens at
    // 1. A file that isn't found opens the list at its start.
    quickLook.toggle(list, found == list.end() ? 0 : static_cast<int>(found - list.begin()));
}

bool PanelQuickLook::isVisible() const
{
    return quickLook.isVisible();
}

void PanelQuickLook::close()
{
    quickLook.close();
}

std::vector<QUrl> PanelQuickLook::urls(const RowProvider& provider) const
{
    std::vector<QUrl> list;
    for (const auto& item : provider.items())
        if (item.preview)
            if (const auto* file = item.preview->asFile())
                list.push_back(file->url);
    return list;
}

std::vector<QUrl> PanelQuickLook::urlsOfSelection() const
{
    const auto current = selection.selected();
    return current.provider ? urls(*current.provider) : std::vector<QUrl> {};
}

// Empty when nothing is selected, when the item has no preview, or when its preview isn't a file;
// refresh takes all three as a reason to close.
std::optional<QUrl> PanelQuickLook::selectedPreviewSource() const
{
    const auto current = selection.selected();
    if (!current.item || !current.item->preview)
        return std::nullopt;
    const auto* file = current.item->preview->asFile();
    return file ? std::optional(file->url) : std::nullopt;
}

void PanelQuickLook::refresh()
{
    if (!quickLook.isVisible())
        return;
    if (const auto source = selectedPreviewSource()) {
        const auto list = urlsOfSelection();
        const auto found = std::ranges::find(list, *source);
        quickLook.update(list, found == list.end() ? 0 : static_cast<int>(found - list.begin()));
    } else {
        quickLook.close();
    }
}

void PanelQuickLook::follow()
{
    auto list = urlsOfSelection();
    auto source = selectedPreviewSource();
    // Both are compared because moving along a row changes the file but not the list, while a row
    // gaining files changes the list but not the file. The pair is remembered even while Quick
    // Look is hidden.
    if (list != followedURLs || source != followedSource) {
        followedURLs = std::move(list);
        followedSource = std::move(source);
        refresh();
    }
}

} // namespace lumenfly
