#pragma once

#include "clipboard/ModelContext.h"
#include "clipboard/PasteboardWatcher.h"
#include "model/RowProvider.h"
#include "runtime/Localization.h"
#include "runtime/Observable.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

// The clipboard row: one tile per history entry, pinned ones first, newest first within each
// group. Activating a tile writes its entry back to the pasteboard and may paste it into the
// application that was in front. The row follows the writes the context takes in while a panel
// shows it; while none does it waits until one does, as every opening shows a row made anew.
// Main thread only.
class ClipboardProvider final : public RowProvider {
public:
    using Lookup = QHash<QString, std::shared_ptr<ClipboardEntry>>;
    using PasteIntoApp = std::function<void(std::int32_t pid)>;

    static constexpr qsizetype maximumTitleLength = 80;

    // Without a writer of its own the row writes to the general pasteboard.
    ClipboardProvider(std::shared_ptr<ModelContext> context, std::function<std::optional<std::int32_t>()> targetPIDProvider,
        std::function<bool()> shouldPaste, PasteIntoApp pasteIntoApp, Pasteboard& general,
        std::unique_ptr<PasteboardWriting> pasteboardWriter = nullptr, Localization localization = Localization());

    TabRowType id() const override { return TabRowType::clipboard; }
    void refresh() override { refreshSync(); }
    void activate(const RowItem& item) override;
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::togglePin, RowAction::removeFromList}; }
    void perform(RowAction action, const RowItem& item) override;
    void overlayDidShow() override;
    void overlayDidHide() override { isShown = false; }

    // Tile id to entry, rebuilt by every successful refresh.
    const Lookup& lookup() const { return entries.get(); }
    [[nodiscard]] Subscription observeLookup(std::function<void(const Lookup&)> onChange) { return entries.observe(std::move(onChange)); }

    void refreshSync();

    static RowItem makeItem(const ClipboardEntry& entry, const Localization& localization = Localization());
    // An image or files entry is titled by its kind, in the interface language.
    static QString tileTitle(const ClipboardEntry& entry, const Localization& localization);

private:
    // Whether anything was written.
    bool copyToPasteboard(ClipboardEntry& entry);
    std::shared_ptr<ClipboardEntry> entryFor(const RowItem& item) const;

    std::shared_ptr<ModelContext> context;
    std::function<std::optional<std::int32_t>()> targetPIDProvider;
    std::function<bool()> shouldPaste;
    PasteIntoApp pasteIntoApp;
    std::unique_ptr<PasteboardWriting> pasteboardWriter;
    Localization localization;
    Observable<Lookup> entries;
    std::vector<std::shared_ptr<ClipboardEntry>> shownEntries;
    bool isShown = false;
    // A write was taken in since the last refresh.
    bool isStale = false;
    Subscription takenIn;
};

} // namespace lumenfly
