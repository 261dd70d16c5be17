/*
 * Shows the stored clipboard entries as tiles and puts a chosen one back on the pasteboard,
 * pasting it if asked to. refreshSync fetches the entries, orders them and replaces the lookup,
 * the shown list and the items. activate and perform find the entry behind a tile through that
 * lookup, by the tile's id. Changes in the store rebuild the row at once while it is shown;
 * otherwise they mark it stale, and overlayDidShow catches up.
 */
#include "providers/clipboard/ClipboardProvider.h"

#include "clipboard/ClipboardStore.h"
#include "runtime/AppLog.h"
#include "runtime/Observation.h"
#include "runtime/TextRules.h"

#include <algorithm>

namespace lumenfly {

namespace {

const QString tilePrefix = QStringLiteral("clip-");

} // namespace

// A null pasteboardWriter is replaced by one that writes to general. The observer is registered
// through this->context because the parameter of that name has already been moved from.
ClipboardProvider::ClipboardProvider(std::shared_ptr<ModelContext> context, std::function<std::optional<std::int32_t>()> targetPIDProvider,
    std::function<bool()> shouldPaste, PasteIntoApp pasteIntoApp, Pasteboard& general, std::unique_ptr<PasteboardWriting> pasteboardWriter,
    Localization localization)
    : context(std::move(context))
    , targetPIDProvider(std::move(targetPIDProvider))
    , shouldPaste(std::move(shouldPaste))
    , pasteIntoApp(std::move(pasteIntoApp))
    , pasteboardWriter(pasteboardWriter ? std::move(pasteboardWriter) : std::make_unique<SystemPasteboardWriter>(general))
    , localization(std::move(localization))
{
    // Rebuilding a row of thousands of tiles for each copy nobody sees costs more than the copy.
    takenIn = this->context->observeTakenIn([this] {
        if (isShown)
            refreshSync();
        else
            isStale = true;
    });
}

void ClipboardProvider::overlayDidShow()
{
    isShown = true;
    if (isStale)
        refreshSync();
}

void ClipboardProvider::refreshSync()
{
    assertOnMainThread();
    isStale = false;
    // Large payloads stay unloaded here, which keeps a long history cheap to list;
    // copyToPasteboard loads them for the one entry that is chosen.
    auto fetched = context->fetch({.order = ClipboardFetch::Order::newestFirst, .defersLargePayloads = true});
    if (!fetched) {
        AppLog::providers().error("ClipboardProvider.refreshSync fetch failed: %{public}s | %{public}s",
            {fetched.error().localizedDescription, fetched.error().description});
        // Emptied together with the items, so the next successful fetch is not mistaken for a list
        // already on display.
        shownEntries.clear();
        setItems({});
        return;
    }
    // Fetched as A, B, C, D with B and D pinned, the list becomes B, D, A, C. The partition must
    // be stable, or the newest-first order within each group would be lost.
    auto& list = *fetched;
    // Pinned entries first; each group stays newest first.
    std::ranges::stable_partition(list, &ClipboardEntry::pinned);
    // The same entries in the same order make the same tiles and the same lookup.
    if (std::ranges::equal(list, shownEntries) && !items().empty())
        return;
    Lookup lookup;
    lookup.reserve(static_cast<qsizetype>(list.size()));
    std::vector<RowItem> items;
    items.reserve(list.size());
    for (const auto& entry : list) {
        // Tiles are made once per entry and kept on it, so later refreshes just copy them.
        if (!entry->tile)
            entry->tile = makeItem(*entry, localization);
        // The row gets a copy, so the title set below leaves the cached tile as it was.
        items.push_back(*entry->tile);
        // The entry's tile is kept across openings, and the language may have changed since.
        if (const auto kind = entry->kind(); kind == ClipboardEntry::Kind::image || kind == ClipboardEntry::Kind::files)
            items.back().title = tileTitle(*entry, localization);
        lookup.insert(items.back().id, entry);
    }
    // The lookup is replaced before setItems, so code that reacts to the new items can already
    // resolve them to entries.
    entries.set(std::move(lookup));
    shownEntries = std::move(list);
    setItems(std::move(items));
}

RowItem ClipboardProvider::makeItem(const ClipboardEntry& entry, const Localization& localization)
{
    const auto kind = entry.kind();
    const QString idText = ClipboardEntry::idText(entry.id);
    RowItem item;
    item.id = tilePrefix + idText;
    item.title = tileTitle(entry, localization);
    item.subtitle = entry.sourceBundleID;
    item.iconName = kind == ClipboardEntry::Kind::image ? QStringLiteral("photo")
        : kind == ClipboardEntry::Kind::files           ? QStringLiteral("doc.on.doc")
                                                        : QStringLiteral("doc.text");
    item.preview = PreviewSource::clipboard(entry.id);
    item.removable = true;
    item.userData = idText;
    return item;
}

QString ClipboardProvider::tileTitle(const ClipboardEntry& entry, const Localization& localization)
{
    switch (entry.kind()) {
    case ClipboardEntry::Kind::image:
        return localization.localizedString(QStringLiteral("clipboard.kind.image"));
    case ClipboardEntry::Kind::files:
        return localization.localizedString(QStringLiteral("clipboard.kind.files"));
    case ClipboardEntry::Kind::text:
    case ClipboardEntry::Kind::rtf:
        break;
    }
    // left() counts UTF-16 units and could split a character, so the position comes from
    // characterCutPosition. An entry without text gets an empty title.
    return entry.textPayload ? entry.textPayload->left(characterCutPosition(*entry.textPayload, maximumTitleLength)) : QString();
}

// Null when the id is not in the current lookup, as for a tile whose entry has since been removed;
// callers then do nothing.
std::shared_ptr<ClipboardEntry> ClipboardProvider::entryFor(const RowItem& item) const
{
    return lookup().value(item.id);
}

void ClipboardProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    const auto entry = entryFor(item);
    if (!entry)
        return;
    // Pasting when nothing was written would paste whatever was there before, perhaps a secret.
    if (!copyToPasteboard(*entry))
        return;
    // From here on the entry is already on the pasteboard, so each early exit still leaves the
    // user able to paste by hand. A missing callback means copying only.
    if (!shouldPaste || !shouldPaste())
        return;
    if (!pasteIntoApp)
        return;
    if (const auto pid = targetPIDProvider ? targetPIDProvider() : std::nullopt)
        pasteIntoApp(*pid);
    else
        AppLog::providers().error("Paste failed: no application was in front when the panel opened");
}

// Answers whether the pasteboard was written, which activate relies on before pasting. Rich text
// goes out as its plain text payload.
bool ClipboardProvider::copyToPasteboard(ClipboardEntry& entry)
{
    switch (entry.kind()) {
    case ClipboardEntry::Kind::text:
    case ClipboardEntry::Kind::rtf:
        if (!entry.textPayload)
            return false;
        return pasteboardWriter->writeString(*entry.textPayload);
    case ClipboardEntry::Kind::image:
    case ClipboardEntry::Kind::files:
        break;
    }
    // Image and file entries may have come from the deferred fetch, so their payloads must be
    // loaded before they are read below.
    if (!context->loadPayloads(entry))
        return false;
    if (entry.kind() == ClipboardEntry::Kind::image) {
        if (!entry.imagePayload)
            return false;
        return pasteboardWriter->writePNG(*entry.imagePayload);
    }
    // Paths that cannot be decoded leave the pasteboard untouched.
    const auto paths = ClipboardEntry::decodeFilePaths(entry.filePathsJSON);
    if (!paths)
        return false;
    return pasteboardWriter->writeFilePaths(*paths);
}

void ClipboardProvider::perform(RowAction action, const RowItem& item)
{
    assertOnMainThread();
    const auto entry = entryFor(item);
    if (!entry)
        return;
    switch (action) {
    case RowAction::removeFromList:
        context->remove(entry);
        break;
    case RowAction::togglePin:
        entry->pinned = !entry->pinned;
        break;
    default:
        // Returns rather than breaks, so an unsupported action neither saves nor refreshes.
        return;
    }
    // Both actions change the model first, then save, then rebuild. Pinning the newest entry when
    // nothing else is pinned leaves the order as it was, and refreshSync then keeps the existing
    // tiles.
    ClipboardStore::saveModelContext(*context);
    refreshSync();
}

} // namespace lumenfly
